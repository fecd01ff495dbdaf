/*
 * Asks the host over one method channel and folds each reply into an enum or a bool, so that
 * callers never look at channel values. Both calls take the same path: then() maps a reply that
 * arrived, and catchError() maps the two channel failures it knows.
 */
#include "core/platform/audio_output_platform.h"

#include "core/platform/platform_channels.h"

namespace yosk::platform {

using channels::EncodableValue;

async::Future<AudioOutputStatus> MethodChannelAudioOutputPlatform::queryStatus() {
  return invokeMethod(kAudioOutputChannel, "queryStatus")
      .then([](const EncodableValue& reply) {
        // getIf gives null for a reply of another type, so a null or numeric reply ends as
        // unknown, just like an unfamiliar word.
        const auto* text = reply.getIf<std::string>();
        if (text && *text == "available") return AudioOutputStatus::available;
        if (text && *text == "unavailable") return AudioOutputStatus::unavailable;
        return AudioOutputStatus::unknown;
      })
      .catchError([](std::exception_ptr error) {
        try {
          // Rethrowing allows a branch on the type behind the pointer; an exception that neither
          // catch matches leaves the lambda again.
          std::rethrow_exception(error);
        } catch (const MissingHandlerError&) {
          return AudioOutputStatus::unsupported;
        } catch (const PlatformError&) {
          return AudioOutputStatus::unknown;
        }
      });
}

async::Future<bool> MethodChannelAudioOutputPlatform::showPicker() {
  return invokeMethod(kAudioOutputChannel, "showPicker")
      .then([](const EncodableValue& reply) {
        const bool* opened = reply.getIf<bool>();
        // A reply that is not a bool counts as not opened.
        return opened && *opened;
      })
      .catchError([](std::exception_ptr error) {
        try {
          std::rethrow_exception(error);
        } catch (const MissingHandlerError&) {
          return false;
        } catch (const PlatformError&) {
          return false;
        }
      });
}

std::shared_ptr<AudioOutputPlatform> methodChannelAudioOutputPlatform() {
  static const auto platform = std::make_shared<MethodChannelAudioOutputPlatform>();
  return platform;
}

}  // namespace yosk::platform
