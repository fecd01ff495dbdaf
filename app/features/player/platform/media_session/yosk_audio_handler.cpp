/*
 * Lets several players share one media-session service. A player's binding hands its transport and
 * item to the handler, which stores them and passes them on, but only while that binding is the
 * one registered for the selected id. Buttons travel the other way: handleButton turns each into
 * an action on the selected binding's stream. The handler owns the bindings and they refer back
 * weakly, so there is no ownership cycle.
 */
#include "features/player/platform/media_session/yosk_audio_handler.h"

#include <utility>

#include "core/async/event_loop.h"

namespace yosk::player {
namespace {

void requireDeviceId(const std::string& deviceId) {
  if (deviceId.empty()) throw ArgumentError("deviceId", "must not be empty");
}

// The playing flag matters only for the toggle: playPause gives pause when it is true and resume
// when it is false.
PlayerMediaAction actionFor(MediaButton button, bool playing) {
  switch (button) {
    case MediaButton::next: return PlayerMediaAction::next;
    case MediaButton::previous: return PlayerMediaAction::previous;
    case MediaButton::play: return PlayerMediaAction::resume;
    case MediaButton::pause: return PlayerMediaAction::pause;
    // The desktop's stop means "be quiet"; a venue's player keeps its queue.
    case MediaButton::stop: return PlayerMediaAction::pause;
    case MediaButton::playPause: return playing ? PlayerMediaAction::pause : PlayerMediaAction::resume;
  }
  // A value matched by no case ends in pause, so it can't start sound.
  return PlayerMediaAction::pause;
}

}  // namespace

BoundDeviceMediaSession::BoundDeviceMediaSession(std::weak_ptr<YoskAudioHandler> handler, std::string deviceId)
    : handler_(std::move(handler)), deviceId_(std::move(deviceId)) {}

// Gives null once dispose has started, when the handler is gone, or when this binding is not the
// selected one. Callers then drop the publication without an error.
std::shared_ptr<YoskAudioHandler> BoundDeviceMediaSession::publisher() const {
  if (disposed_.started()) return nullptr;
  auto handler = handler_.lock();
  return handler && handler->isSelected(*this) ? handler : nullptr;
}

void BoundDeviceMediaSession::publishTransport(std::chrono::microseconds bufferedPosition, bool playing,
                                               std::chrono::microseconds position,
                                               MediaProcessingState processingState, bool seekable) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  auto handler = publisher();
  if (!handler) return;
  MediaPlaybackState state;
  state.controls = {MediaControl::skipToPrevious, playing ? MediaControl::pause : MediaControl::play,
                    MediaControl::skipToNext};
  if (seekable) state.systemActions = {MediaSystemAction::seek};
  // Indices into the controls above: 0 is previous, 1 is play or pause, 2 is next. They must
  // change together with that list.
  state.compactActionIndices = {0, 1, 2};
  state.processingState = processingState;
  state.playing = playing;
  state.updatePosition = position;
  state.bufferedPosition = bufferedPosition;
  handler->publishPlaybackState(std::move(state));
}

void BoundDeviceMediaSession::setNowPlaying(const MediaItem& item) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  if (auto handler = publisher()) handler->publishMediaItem(item);
}

async::Future<void> BoundDeviceMediaSession::dispose() {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  // The handler may hold the last reference to this binding.
  std::shared_ptr<BoundDeviceMediaSession> self;
  return disposed_.run([&] {
    if (auto handler = handler_.lock()) {
      auto it = handler->sessions_.find(deviceId_);
      if (it != handler->sessions_.end() && it->second.get() == this) {
        // Moving the reference out keeps this object alive past the erase; otherwise closing
        // actions_ below could touch a destroyed member.
        self = std::move(it->second);
        handler->sessions_.erase(it);
      }
    }
    // The end of an asynchronous stream reaches its listeners in a microtask
    // queued now, so whoever awaits the answer resumes after them.
    actions_.close();
    return async::Future<void>::value();
  });
}

YoskAudioHandler::YoskAudioHandler(std::shared_ptr<MediaSessionService> service) : service_(std::move(service)) {}

std::shared_ptr<BoundDeviceMediaSession> YoskAudioHandler::bind(const std::string& deviceId) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  requireDeviceId(deviceId);
  if (sessions_.contains(deviceId)) throw StateError("A media session is already bound for Device " + deviceId);
  // weak_from_this needs a handler owned by a shared_ptr. Without one the binding would hold an
  // empty pointer and its publications would be dropped.
  auto binding = std::make_shared<BoundDeviceMediaSession>(weak_from_this(), deviceId);
  sessions_.emplace(deviceId, binding);
  return binding;
}

void YoskAudioHandler::selectDevice(const std::optional<std::string>& deviceId) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  if (deviceId) requireDeviceId(*deviceId);
  // The id need not be bound yet; until it is, buttons are dropped.
  selectedDeviceId_ = deviceId;
}

bool YoskAudioHandler::isSelected(const BoundDeviceMediaSession& binding) const {
  if (selectedDeviceId_ != binding.deviceId()) return false;
  auto it = sessions_.find(binding.deviceId());
  // Matching ids are not enough: a disposed binding keeps its id after a new one has taken its
  // place.
  return it != sessions_.end() && it->second.get() == &binding;
}

void YoskAudioHandler::handleButton(MediaButton button) {
  YOSK_ASSERT_LOOP_THREAD(async::EventLoop::current());
  if (!selectedDeviceId_) return;
  auto it = sessions_.find(*selectedDeviceId_);
  if (it == sessions_.end()) return;
  // Holds a reference of its own, so the binding survives a dispose that a listener might trigger
  // during the add.
  const auto binding = it->second;
  binding->actions_.add(actionFor(button, playbackState_.playing));
}

void YoskAudioHandler::publishPlaybackState(MediaPlaybackState state) {
  // Stored before the service sees it, so a play-pause that arrives from then on is judged by the
  // new state.
  playbackState_ = std::move(state);
  service_->publishPlaybackState(playbackState_);
}

void YoskAudioHandler::publishMediaItem(MediaItem item) {
  mediaItem_ = std::move(item);
  service_->publishMediaItem(mediaItem_);
}

}  // namespace yosk::player
