/*
 * Recovers the type of a captured exception by rethrowing it, and reduces it to a failure cause
 * with an optional TLS category. The evidence builder runs that mapping first, then joins its
 * result with the caller's stage and byte domain.
 */
#include "features/player/data/audio/remote_source_errors.h"

#include "core/network/http/transport_errors.h"
#include "core/utils/errors.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::player {

RemoteFailureCause remoteFailureCause(const std::exception_ptr& error) {
  // Answered first because `std::rethrow_exception` must not be given a null pointer; the result
  // is unknown with no category.
  if (!error) return {};
  try {
    // The handlers are tried from top to bottom, so a more derived type has to stand above its
    // base to be matched.
    std::rethrow_exception(error);
  } catch (const cache::AudioTlsFailure& e) {
    return {AudioFailureCause::tls, e.category()};
  } catch (const cache::AudioHttpFailure&) {
    return {AudioFailureCause::httpStatus, std::nullopt};
  } catch (const cache::AudioFetchAborted&) {
    return {AudioFailureCause::cancelled, std::nullopt};
  } catch (const cache::EncryptedContainerWriteAborted&) {
    return {AudioFailureCause::cancelled, std::nullopt};
  } catch (const DownloadThroughCanceled&) {
    return {AudioFailureCause::cancelled, std::nullopt};
  } catch (const TimeoutError&) {
    return {AudioFailureCause::timeout, std::nullopt};
  } catch (const cache::InvalidAudioRangeException&) {
    return {AudioFailureCause::truncatedBody, std::nullopt};
  } catch (const network::HttpProtocolError&) {
    return {AudioFailureCause::truncatedBody, std::nullopt};
  } catch (const network::SocketError&) {
    return {AudioFailureCause::truncatedBody, std::nullopt};
  } catch (...) {
  }
  // Reached only from the catch-all: an unlisted type is swallowed here and reads as unknown.
  return {};
}

AudioSourceFailureEvidence remoteFailureEvidence(const std::exception_ptr& error, AudioFailureStage stage,
                                                 AudioByteDomain domain) {
  const RemoteFailureCause cause = remoteFailureCause(error);
  AudioSourceFailureEvidence evidence;
  evidence.stage = stage;
  evidence.cause = cause.cause;
  evidence.tlsCategory = cause.tlsCategory;
  evidence.byteDomain = domain;
  // The original exception stays beside its cause, so an unknown cause still leaves the error
  // itself to inspect.
  evidence.error = error;
  return evidence;
}

}  // namespace yosk::player
