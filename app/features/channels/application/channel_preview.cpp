/*
 * Plays a playlist's tracks in turn on the preview output, driven by toggles and by the output's
 * events. A toggle loads the playlist's detail, keeps its tracks and plays the first; a completed
 * track leads to advance, which plays the next or stops. Each start takes a new epoch and passes
 * it along, and code that resumes after an await compares it with the current one before touching
 * the state.
 */
#include "features/channels/application/channel_preview.h"

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/utils/errors.h"
#include "features/channels/application/playlist_detail_state.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/domain/player_errors.h"

namespace yosk::channels {

ChannelPreviewState ChannelPreviewController::build() {
  auto r = ref();
  output_ = r.watch(channelPreviewOutputProvider);
  tracks_.clear();
  index_ = 0;
  // Weak, so the two listeners don't keep the controller alive; each locks it for one call.
  std::weak_ptr<ChannelPreviewController> weak = weak_from_this();
  auto events = std::make_shared<async::Subscription>(
      output_->events().listen([weak](const player::ChannelPreviewOutputEvent& event) {
        auto self = weak.lock();
        if (!self || !self->mounted() || !self->state().channelId) return;
        if (event == player::ChannelPreviewOutputEvent::trackCompleted) {
          self->advance(self->epoch_);
        } else {
          self->fail(self->epoch_, std::make_exception_ptr(std::runtime_error("the preview track failed to play")));
        }
      }));
  // Copied, so disposal stops the output this build used even if output_ has since changed.
  auto output = output_;
  r.onDispose([this, events, output] {
    ++epoch_;
    events->cancel();
    tracks_.clear();
    async::detach(output->stop().catchError([](std::exception_ptr) {}));
  });
  r.listen(player::venuePlaybackActiveProvider, [weak](const std::optional<bool>&, const bool& active) {
    if (auto self = weak.lock(); self && active) self->stop();
  });
  return {};
}

async::Future<void> ChannelPreviewController::toggle(std::string channelId) {
  auto self = shared_from_this();  // the frame keeps the controller
  if (!mounted()) co_return;
  if (state().isActive(channelId)) {
    stop();
    co_return;
  }
  if (ref().read(player::venuePlaybackActiveProvider)) co_return;
  const auto epoch = ++epoch_;
  setState({channelId, ChannelPreviewStatus::loading});
  // Held by this build, so the detail is not dropped while it loads.
  ref().listen(playlistDetailProvider(channelId), [](const auto&, const auto&) {});
  auto loading = async::attempt(ref().read(playlistDetailProvider(channelId).future()));
  auto loaded = co_await loading;
  // With the epoch at 0, a first toggle takes 1; a stop during the load makes it 2, so the answer
  // finds 1 != 2 and ends here.
  if (epoch != epoch_ || !mounted()) co_return;
  if (loaded.failed()) {
    fail(epoch, loaded.error());
    co_return;
  }
  if (loaded.value().tracks.empty()) {
    fail(epoch, std::make_exception_ptr(player::ChannelHasNoTracks(channelId)));
    co_return;
  }
  tracks_ = loaded.value().tracks;
  index_ = 0;
  co_await playCurrent(epoch);
}

async::Future<void> ChannelPreviewController::playCurrent(std::uint64_t epoch) {
  auto self = shared_from_this();
  // Needs index_ to be inside tracks_; toggle turns an empty playlist away before it gets here.
  auto playing = async::attempt(output_->play(tracks_.at(index_).id));
  auto played = co_await playing;
  if (epoch != epoch_ || !mounted()) co_return;
  if (played.failed()) {
    fail(epoch, played.error());
    co_return;
  }
  setState({state().channelId, ChannelPreviewStatus::playing});
}

void ChannelPreviewController::advance(std::uint64_t epoch) {
  if (epoch != epoch_) return;
  // With two tracks, index 0 gives 1 < 2 and plays the second; index 1 gives 2 < 2, which is
  // false, and the preview stops.
  if (index_ + 1 < tracks_.size()) {
    ++index_;
    async::detach(playCurrent(epoch));
    return;
  }
  stop();
}

void ChannelPreviewController::fail(std::uint64_t epoch, std::exception_ptr error) {
  if (epoch != epoch_ || !mounted()) return;
  ref().read(logging::deviceRuntimeLoggerProvider).warn(kLogTag, "channel preview failed", error);
  // Moved on so that work still waiting under the failed epoch ends quietly; the channel id stays
  // in the state, so the failure shows on that playlist.
  ++epoch_;
  tracks_.clear();
  setState({state().channelId, ChannelPreviewStatus::failed});
  stopOutput();
}

void ChannelPreviewController::stop() {
  if (!mounted()) return;
  ++epoch_;
  tracks_.clear();
  setState({});
  stopOutput();
}

void ChannelPreviewController::stopOutput() {
  // Captured by value below because the stop may fail after the controller is gone; both callers
  // check mounted() before ref() is used here.
  auto logger = ref().read(logging::deviceRuntimeLoggerProvider);
  async::detach(output_->stop().catchError([logger](std::exception_ptr error) mutable {
    logger.warn(ChannelPreviewController::kLogTag, "stopping the preview failed", error);
  }));
}

const di::NotifierProvider<ChannelPreviewController> channelPreviewControllerProvider(
    "channelPreviewControllerProvider", di::Disposal::autoDispose);

}  // namespace yosk::channels
