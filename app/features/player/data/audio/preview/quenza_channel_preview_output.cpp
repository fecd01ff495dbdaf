/*
 * Plays one track at a time by running each play as a coroutine that takes a token from
 * generation_ and compares it again after its awaits. A newer play, a stop or a dispose advances
 * the generation, which makes the older coroutine return at its next check. The source in use sits
 * in current_, and whoever overtakes a play releases it from there through releaseCurrent. One
 * audio player serves all plays, and its streams feed the completed and failed events until
 * dispose cancels them.
 */
#include "features/player/data/audio/preview/quenza_channel_preview_output.h"

#include "core/async/attempt.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/playback_audio_deck.h"
#include "features/player/data/audio/quenza_deck.h"

namespace yosk::player {

using quenza::ProcessingState;

namespace {
const char* kDisposed = "the preview output was disposed";
const char* kSessionRefused = "the audio session was not granted for the preview";
}  // namespace

QuenzaChannelPreviewOutput::QuenzaChannelPreviewOutput(std::shared_ptr<ChannelPreviewSourceFactory> sourceFactory,
                                                       RouteAdapterReader routeAdapter,
                                                       MasterVolumeReader masterVolume,
                                                       logging::ScopedAppLogger logger)
    : sourceFactory_(std::move(sourceFactory)),
      routeAdapter_(std::move(routeAdapter)),
      masterVolume_(std::move(masterVolume)),
      logger_(std::move(logger)) {}

std::shared_ptr<QuenzaChannelPreviewOutput> QuenzaChannelPreviewOutput::create(
    std::shared_ptr<ChannelPreviewSourceFactory> sourceFactory, RouteAdapterReader routeAdapter,
    MasterVolumeReader masterVolume, logging::ScopedAppLogger logger) {
  return std::shared_ptr<QuenzaChannelPreviewOutput>(new QuenzaChannelPreviewOutput(
      std::move(sourceFactory), std::move(routeAdapter), std::move(masterVolume), std::move(logger)));
}

QuenzaChannelPreviewOutput::~QuenzaChannelPreviewOutput() = default;

async::Future<void> QuenzaChannelPreviewOutput::play(std::string trackId) {
  // Reported through the future, like the other failures of play, so a caller has one place to
  // handle them.
  if (disposed_) return async::Future<void>::error(StateError(kDisposed));
  return runPlay(std::move(trackId));
}

async::Future<void> QuenzaChannelPreviewOutput::runPlay(std::string trackId) {
  auto self = shared_from_this();
  // Taken before the first await: of two overlapping plays the later call wins, however long
  // either one's release or build lasts.
  const auto request = generation_.next();
  auto releasing = releaseCurrent();
  co_await releasing;

  auto building = async::futureOf([&] { return sourceFactory_->build(trackId); });
  PreparedPreviewSource prepared = co_await building;
  // The source is not in current_ yet, so the call that overtook this play cannot see it and it
  // must be drained here. Once it is stored below, the overtaking call releases it, and the later
  // checks simply return.
  if (!generation_.isCurrent(request)) {
    auto cancelling = prepared.cancelAndDrain();
    co_await cancelling;
    co_return;
  }

  // Stored before the next await, so that a stop or newer play arriving during the load finds it.
  // If the load or the session fails, it stays held until the next play, stop or dispose.
  current_ = prepared;
  auto player = previewPlayer();
  // The volume goes first: after a completed track the player still counts as
  // playing, so the next source sounds as soon as it is loaded.
  auto setting = player->setVolume(cubeRootVolumeCurve(masterVolume_()));
  co_await setting;
  if (!generation_.isCurrent(request)) co_return;
  // Read at each play, so a route adapter that has appeared or changed since the last track is
  // used from this one on.
  auto adapter = routeAdapter_ ? routeAdapter_() : nullptr;
  auto loading = async::futureOf([&] {
    return adapter ? adapter->setSource(player, prepared.source, playback_host::WindowsRouteRole::diagnostic)
                   : player->setAudioSource(prepared.source);
  });
  co_await loading;
  if (!generation_.isCurrent(request)) co_return;

  auto activating = activateSharedSession();
  const bool granted = co_await activating;
  if (!granted) throw StateError(kSessionRefused);
  if (!generation_.isCurrent(request)) co_return;

  // Not awaited: the player's play lasts as long as the track does.
  auto playing = player->play();
  // The callback may wait for the whole track. A weak reference keeps it from holding the output
  // alive that long, and the token lets reportFailure drop an error that belongs to an overtaken
  // play.
  std::weak_ptr<QuenzaChannelPreviewOutput> weak = self;
  playing.onComplete([weak, request](const async::Future<void>& played) {
    if (!played.hasError()) return;
    if (auto output = weak.lock()) output->reportFailure(request, played.errorPtr());
  });
}

std::shared_ptr<quenza::AudioPlayer> QuenzaChannelPreviewOutput::previewPlayer() {
  if (player_) return player_;
  player_ = quenza::AudioPlayer::create();
  // The output owns the player and its subscriptions, so a strong reference in these listeners
  // would form a cycle.
  std::weak_ptr<QuenzaChannelPreviewOutput> weak = weak_from_this();
  playerSubscriptions_.push_back(player_->processingStateStream().listen([weak](const ProcessingState& state) {
    auto self = weak.lock();
    if (self && state == ProcessingState::completed && !self->events_.isClosed())
      self->events_.add(ChannelPreviewOutputEvent::trackCompleted);
  }));
  // Only the error side of this stream is used; completion comes from the processing state above.
  playerSubscriptions_.push_back(player_->playbackEventStream().listen(
      [](const quenza::PlaybackEvent&) {},
      [weak](std::exception_ptr error) {
        if (auto self = weak.lock()) self->reportFailure(self->generation_.current(), std::move(error));
      }));
  return player_;
}

void QuenzaChannelPreviewOutput::reportFailure(async::Generation::Token request, std::exception_ptr error) {
  if (!generation_.isCurrent(request)) return;
  logger_.warn(kLogTag, "channel preview playback failed", logging::LoggedError(error));
  if (!events_.isClosed()) events_.add(ChannelPreviewOutputEvent::trackFailed);
}

async::Future<void> QuenzaChannelPreviewOutput::releaseCurrent() {
  if (!current_) return async::Future<void>::value();
  // Moved out before the drain starts, so that a second caller meanwhile finds current_ empty and
  // does not release the same source twice.
  PreparedPreviewSource taken = std::move(*current_);
  current_.reset();
  auto draining = async::futureOf([release = taken.cancelAndDrain] { return release(); });
  // The source stays alive until its responses are drained.
  return draining.whenComplete([taken] {});
}

async::Future<void> QuenzaChannelPreviewOutput::stop() { return runStop(); }

async::Future<void> QuenzaChannelPreviewOutput::runStop() {
  auto self = shared_from_this();
  // Advanced before the first await, so that a play still building or loading cannot start
  // sounding after this stop. The player is stopped before its source is drained, so it is no
  // longer reading from it.
  generation_.next();
  if (auto player = player_) {
    auto stopping = player->stop();
    co_await stopping;
  }
  auto releasing = releaseCurrent();
  co_await releasing;
}

async::Future<void> QuenzaChannelPreviewOutput::dispose() {
  return disposal_.run([this] { return runDispose(); });
}

async::Future<void> QuenzaChannelPreviewOutput::runDispose() {
  auto self = shared_from_this();
  disposed_ = true;
  generation_.next();
  // Cancelled before the player is disposed, so that nothing the player emits while shutting down
  // is published as a completed or failed track.
  for (auto& subscription : playerSubscriptions_) subscription.cancel();
  playerSubscriptions_.clear();
  // Taken out of the member first, so audioPlayer() answers none while the disposal is still under
  // way.
  auto player = std::move(player_);
  player_.reset();
  auto disposing = async::attempt([&] { return player ? player->dispose() : async::Future<void>::value(); });
  const auto playerDisposed = co_await disposing;
  // Released, closed and the stream ended even when the player's disposal failed.
  auto releasing = async::attempt(releaseCurrent());
  const auto released = co_await releasing;
  sourceFactory_->dispose();
  events_.close();
  // Rethrown only after all the cleanup. If both steps failed, the caller gets the player's error
  // and not the one from the drain.
  playerDisposed.rethrowIfFailed();
  released.rethrowIfFailed();
}

}  // namespace yosk::player
