// The now-playing notifier's small providers: whether the venue is playing,
// the queue view, the sign-out halt and the unpair reset.
#include <memory>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_session_controller.h"

namespace yosk::player {

// Only the intent: the state changes every second while playing, and a copy
// of it (with the whole queue) is not made for that.
const di::Provider<bool> venuePlaybackActiveProvider("venuePlaybackActiveProvider", [](di::Ref ref) {
  return ref.watch(nowPlayingNotifierProvider.select([](const NowPlayingAsyncValue& state) {
    const auto* value = state.value();
    // A state that holds no value yet counts as not playing.
    return value && value->intent == PlaybackIntent::playing;
  }));
});

const di::Provider<PlayerQueueView> nowPlayingQueueProvider("nowPlayingQueueProvider", [](di::Ref ref) {
  const auto state = ref.watch(nowPlayingNotifierProvider);
  PlayerQueueView view;
  // Without a value the view keeps its defaults. A queue with no current track still fills the
  // list and leaves currentTrackId as it was constructed.
  if (const auto* value = state.value()) {
    view.queue = value->queue.tracks;
    if (value->track) view.currentTrackId = value->track->id;
  }
  return view;
});

// Halts playback first, then ends the session, waiting at most three seconds for it. A failure in
// either step is logged and not passed on, so a sign-out that awaits this can go on.
async::Future<void> haltPlaybackAndReleaseSlot(di::Ref ref) {
  auto logger = ref.read(logging::deviceRuntimeLoggerProvider);
  auto halting = async::attempt([&]() -> async::Future<void> {
    // The exists check keeps sign-out from building a notifier only to halt it.
    if (ref.exists(nowPlayingNotifierProvider)) ref.read(nowPlayingNotifierProvider.notifier())->halt();
    auto session = ref.read(playbackSessionControllerProvider);
    auto ending = session->end().timeout(std::chrono::seconds(3));
    co_await ending;
  });
  auto halted = co_await halting;
  if (halted.failed()) logger.warn("device.logout", "playback slot was not released before sign-out", halted.error());
}

const di::Provider<bool> stopPlaybackOnUnpairProvider("stopPlaybackOnUnpairProvider", [](di::Ref ref) {
  auto logger = ref.read(logging::deviceRuntimeLoggerProvider);
  // Remembers that pairing and token were both present, so a start without them resets nothing. It
  // is shared because the copies of the callbacks must see the same flag.
  auto wasSet = std::make_shared<bool>(false);
  auto reset = [ref, logger]() {
    auto hooks = ref.read(unpairResetHooksProvider);
    auto steps = async::futureOf([ref, logger, hooks]() -> async::Future<void> {
      // Each step catches its own failure, so a station that cannot be cleared does not keep
      // playback or the issue display from being reset. An empty hook is skipped.
      if (hooks.clearStation) {
        auto clearing = async::attempt([&] { return hooks.clearStation(ref); });
        auto cleared = co_await clearing;
        if (cleared.failed()) logger.warn(NowPlayingNotifier::kLogTag, "clearing the station failed", cleared.error());
      }
      if (ref.exists(nowPlayingNotifierProvider)) {
        auto resetting = async::attempt([&] { return ref.read(nowPlayingNotifierProvider.notifier())->resetForUnpair(); });
        auto done = co_await resetting;
        if (done.failed()) logger.warn(NowPlayingNotifier::kLogTag, "resetting playback failed", done.error());
      }
      if (hooks.resetIssueDisplay) {
        try {
          hooks.resetIssueDisplay(ref);
        } catch (...) {
          logger.warn(NowPlayingNotifier::kLogTag, "resetting the issue display failed", std::current_exception());
        }
      }
    });
    // The listener that triggers the reset cannot await it, so the steps run on their own.
    async::detach(steps);
  };
  // Resets once per loss: with both present, losing the token calls reset and clears the flag, and
  // losing the pairing afterwards finds it false and does nothing.
  auto follow = [wasSet, reset](bool present) {
    if (present) {
      *wasSet = true;
    } else if (*wasSet) {
      *wasSet = false;
      reset();
    }
  };
  auto pairedNow = std::make_shared<bool>(false);
  auto tokenNow = std::make_shared<bool>(false);
  auto update = [pairedNow, tokenNow, follow] { follow(*pairedNow && *tokenNow); };
  ref.listen(
      network::pairedDeviceControllerProvider,
      [pairedNow, update](const auto&, const auto& next) {
        // Loading leaves the flag as it was, so a refresh is not taken for an unpairing.
        if (next.isLoading()) return;
        const auto* value = next.value();
        *pairedNow = value && value->has_value();
        update();
      },
      {.fireImmediately = true});
  ref.listen(
      network::deviceTokenControllerProvider,
      [tokenNow, update](const auto&, const auto& next) {
        // As above, a token being reloaded still counts as it last did.
        if (next.isLoading()) return;
        const auto* value = next.value();
        *tokenNow = value && value->has_value();
        update();
      },
      {.fireImmediately = true});
  // The value is constant; building this provider matters for the two listeners it registers.
  return true;
});

}  // namespace yosk::player
