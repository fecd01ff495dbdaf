/*
 * Holds at most one playback slot and moves it between channels. ensureSlot and end queue on
 * lock_, so the check of held_, the release and the acquire of one call finish before the next
 * call looks at held_. Both give a slot up through releaseHeld, which must therefore run inside
 * the lock, and differ in whether its failures reach the caller.
 */
#include "features/player/application/playback_session_controller.h"

#include <utility>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/http/transport_failure.h"
#include "core/network/rpc/service_providers.h"

namespace yosk::player {

PlaybackSessionController::PlaybackSessionController(music::v1::PlaybackServiceClient client,
                                                     logging::ScopedAppLogger logger)
    : client_(std::move(client)), logger_(std::move(logger)) {}

std::optional<std::string> PlaybackSessionController::currentSessionId() const {
  if (!held_) return std::nullopt;
  return held_->sessionId;
}

async::Future<void> PlaybackSessionController::releaseHeld(bool passOnFailures) {
  if (!held_) co_return;
  // Forgotten before the call: a slot the service may still count lapses
  // there on its own, and holding on to it here would block the next acquire.
  const auto slot = *std::exchange(held_, std::nullopt);
  music::v1::ReleasePlaybackSlotRequest request;
  request.set_session_id(slot.sessionId);
  auto releasing = async::attempt(client_.releasePlaybackSlot(request));
  auto released = co_await releasing;
  if (!released.failed()) co_return;
  const auto error = released.error();
  // With passOnFailures false everything is logged and swallowed; with it true, retryable failures
  // still are, and the rest is rethrown.
  if (!passOnFailures || network::isRetryableTransportError(error)) {
    logger_.warn(kLogTag, "playback slot release failed for " + slot.channelId, error);
    co_return;
  }
  std::rethrow_exception(error);
}

async::Future<PlaybackSlotAdmission> PlaybackSessionController::ensureSlot(std::string channelId) {
  return lock_.run([this, channelId = std::move(channelId)]() -> async::Future<PlaybackSlotAdmission> {
    if (channelId.empty()) {
      auto releasing = releaseHeld(false);
      co_await releasing;
      co_return PlaybackSlotChannelLess{};
    }
    // Checked inside the lock, so a second call for the same channel waits for the first acquire
    // and then shares its slot without a request.
    if (held_ && held_->channelId == channelId) co_return *held_;
    if (held_) {
      auto releasing = releaseHeld(false);
      co_await releasing;
    }
    music::v1::AcquirePlaybackSlotRequest request;
    request.set_channel_id(channelId);
    rpc::CallOptions options;
    options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kAcquireDeadline);
    // The limit is given to the call and also put on the future, so the lock is freed after three
    // seconds even if the transport never completes the call.
    auto acquiring = async::attempt(client_.acquirePlaybackSlot(request, std::move(options)).timeout(kAcquireDeadline));
    auto acquired = co_await acquiring;
    if (acquired.failed()) {
      const auto error = acquired.error();
      if (network::isRetryableTransportError(error)) co_return PlaybackSlotTransientFailure{error};
      co_return PlaybackSlotAuthoritativeDenied{error};
    }
    // Set on success alone: after a failed acquire nothing is held, and the next ensureSlot asks
    // the service again.
    held_ = PlaybackSlotAcquired{acquired.value().session_id(), channelId};
    co_return *held_;
  });
}

async::Future<void> PlaybackSessionController::end() {
  return lock_.run([this]() -> async::Future<void> {
    auto releasing = releaseHeld(true);
    co_await releasing;
  });
}

const di::Provider<std::shared_ptr<PlaybackSessionController>> playbackSessionControllerProvider(
    "playbackSessionControllerProvider", [](di::Ref ref) {
      return std::make_shared<PlaybackSessionController>(
          music::v1::PlaybackServiceClient(ref.watch(network::playbackServiceClientProvider)),
          ref.watch(logging::deviceRuntimeLoggerProvider));
    });

}  // namespace yosk::player
