// The support session's playback commands, one at a time on the notifier's support chain.
#include <variant>

#include "core/async/attempt.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/domain/player_errors.h"

namespace yosk::player {

// Readiness is tested here and again when the queued turn starts, because commands ahead on the
// chain can take long enough for the player to stop being ready. Both tests answer rejected with
// unavailable.
async::Future<SupportPlaybackApplicationOutcome> NowPlayingNotifier::applySupportPlaybackCommand(
    SupportPlaybackCommand command) {
  using Reason = SupportPlaybackApplicationReason;
  if (!ready()) return async::Future<SupportPlaybackApplicationOutcome>::value(
      SupportPlaybackApplicationOutcome::rejected(Reason::unavailable));
  std::weak_ptr<NowPlayingNotifier> weak = weak_from_this();
  // The closure holds a weak pointer, so a waiting command does not keep the notifier alive; the
  // command is held by value because it runs after this call has returned.
  return supportChain_.run([weak, command]() -> async::Future<SupportPlaybackApplicationOutcome> {
    auto self = weak.lock();
    if (!self || !self->ready()) co_return SupportPlaybackApplicationOutcome::rejected(Reason::unavailable);
    // attempt turns an exception from the command into a failed result, so the caller gets the
    // failed outcome and not an exception.
    auto running = async::attempt([&] { return self->runSupportCommand(command); });
    auto ran = co_await running;
    if (ran.failed()) co_return SupportPlaybackApplicationOutcome::failed();
    co_return ran.value();
  });
}

async::Future<SupportPlaybackApplicationOutcome> NowPlayingNotifier::runSupportCommand(SupportPlaybackCommand command) {
  using Outcome = SupportPlaybackApplicationOutcome;
  using Reason = SupportPlaybackApplicationReason;
  // Held in the coroutine frame so that the notifier outlives the awaits below.
  auto self = shared_from_this();
  if (std::holds_alternative<SupportPlaybackPause>(command)) {
    pause();
    co_return Outcome::applied();
  }
  if (std::holds_alternative<SupportPlaybackPlay>(command) || std::holds_alternative<SupportPlaybackSkip>(command)) {
    const bool skip = std::holds_alternative<SupportPlaybackSkip>(command);
    if (!currentTrack()) co_return Outcome::rejected(Reason::sourceUnavailable);
    if (!admissionOpen_) co_return Outcome::rejected(Reason::unavailable);
    if (refusedForOutput(skip ? "support skip" : "support play")) co_return Outcome::rejected(Reason::unavailable);
    if (skip) {
      // No index here means the loop mode leaves nothing to skip to, so the skip is rejected
      // before next() runs.
      if (!nextIndex(*order_.currentIndex, order_.effective.size(), options().loopMode)) {
        co_return Outcome::rejected(Reason::sourceUnavailable);
      }
      next();
    } else {
      resume();
    }
    co_return Outcome::applied();
  }
  if (const auto* mode = std::get_if<SupportPlaybackSetMode>(&command)) {
    // At least one of the two settings must be present. With both, the loop mode is finished
    // first, and if it throws the shuffle switch stays untouched.
    if (!mode->loopMode && !mode->shuffle) co_return Outcome::rejected(Reason::invalidArgument);
    if (mode->loopMode) {
      auto setting = setLoopMode(*mode->loopMode);
      co_await setting;
    }
    if (mode->shuffle) {
      auto setting = setShuffle(*mode->shuffle);
      co_await setting;
    }
    co_return Outcome::applied();
  }
  if (const auto* volume = std::get_if<SupportPlaybackSetVolume>(&command)) {
    // Both ends are valid: 0 and 100 are applied, -1 and 101 are rejected.
    if (volume->percent < 0 || volume->percent > 100) co_return Outcome::rejected(Reason::invalidArgument);
    setVolume(volume->percent);
    co_return Outcome::applied();
  }
  const auto channelId = std::get<SupportPlaybackSetChannel>(command).channelId;
  if (channelId.empty()) co_return Outcome::rejected(Reason::invalidArgument);
  if (channelId == currentChannelId()) co_return Outcome::applied();
  // Remembered across the load: a different serial afterwards means another context took over, and
  // this one must not replace it.
  const auto contextSerial = contextSerial_;
  auto repository = ref().read(playerRepositoryProvider);
  auto loading = async::attempt(repository->loadContext(channelId));
  auto loaded = co_await loading;
  if (!mounted()) co_return Outcome::rejected(Reason::unavailable);
  if (loaded.failed()) {
    try {
      // An empty channel becomes a rejection; other exceptions leave the coroutine and end as
      // failed in applySupportPlaybackCommand.
      std::rethrow_exception(loaded.error());
    } catch (const ChannelHasNoTracks&) {
      co_return Outcome::rejected(Reason::sourceUnavailable);
    }
  }
  if (contextSerial != contextSerial_) co_return Outcome::rejected(Reason::superseded);
  if (loaded.value().tracks.empty()) co_return Outcome::rejected(Reason::sourceUnavailable);
  // Player state changes from here on, after the last check, so a rejected or superseded load
  // leaves intent, error and context as they were.
  setIntent(PlaybackIntent::playing, true);
  error_ = nullptr;
  applyContext(std::move(loaded.value()), 0);
  markManualChannelSource();
  auto starting = startSelected(std::nullopt);
  auto started = co_await starting;
  if (started.denial) co_return Outcome::rejected(Reason::sourceUnavailable);
  co_return Outcome::applied();
}

}  // namespace yosk::player
