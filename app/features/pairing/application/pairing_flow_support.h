#pragma once
// What both onboarding flows (the code and the sign-in) do with errors: the
// text a screen shows, and a warning for a step left to finish on its own.
#include <exception>
#include <string>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "features/pairing/application/pairing_controller.h"

namespace yosk::pairing {

inline std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error";
  }
}

// Logs "<step> failed" under the pairing tag when the future fails.
inline void detach(async::Future<void> future, const char* step) {
  future.onComplete([step](const async::Future<void>& done) {
    if (done.hasError()) logging::Log::warn(kPairingLogTag, std::string(step) + " failed");
  });
}

}  // namespace yosk::pairing
