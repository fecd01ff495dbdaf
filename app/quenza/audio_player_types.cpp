/*
 * Checks an activation's fields, derives a changed playback event from an old one and renders
 * events and states as one-line text, with one name table shared by both.
 */
#include "quenza/audio_player_types.h"

#include "quenza_platform_interface/endpoint_id.h"
#include "core/utils/errors.h"

namespace yosk::quenza {

void WindowsAudioActivation::validate() const {
  if (key.empty()) throw ArgumentError("key", "must not be empty", key);
  if (!isExactEndpointId(outputEndpointId))
    throw ArgumentError("outputEndpointId must be an exact WASAPI endpoint ID");
  if (routingGeneration <= 0)
    throw ArgumentError("routingGeneration", "must be positive", std::to_string(routingGeneration));
}

const char* toString(ProcessingState s) {
  // Indexed by the enum's value, so the order must stay that of ProcessingState: ready is 3 and
  // gives names[3]. A new state needs its name here, or the index runs past the array.
  static const char* names[] = {"idle", "loading", "buffering", "ready", "completed"};
  return names[static_cast<int>(s)];
}

PlaybackEvent PlaybackEvent::copyWith(Micros position, std::optional<ProcessingState> state,
                                      std::optional<WallTime> time) const {
  PlaybackEvent e = *this;
  // The position is replaced even when it is zero, while an absent state or time keeps the copied
  // one.
  e.updatePosition = position;
  if (state) e.processingState = *state;
  if (time) e.updateTime = *time;
  return e;
}

std::string PlaybackEvent::toString() const {
  auto micros = [](std::optional<Micros> d) {
    return d ? std::to_string(d->count()) + "us" : std::string("null");
  };
  // The icy metadata and the audio session id are left out, so two unequal events can print alike.
  return std::string("{processingState=") + quenza::toString(processingState) +
         ", updateTime=" +
         std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(updateTime.time_since_epoch()).count()) +
         ", updatePosition=" + micros(updatePosition) + ", bufferedPosition=" + micros(bufferedPosition) +
         ", duration=" + micros(duration) +
         ", currentIndex=" + (currentIndex ? std::to_string(*currentIndex) : "null") + "}";
}

std::string PlayerState::toString() const {
  return std::string("playing=") + (playing ? "true" : "false") +
         ",processingState=" + quenza::toString(processingState);
}

}  // namespace yosk::quenza
