/*
 * Builds a complete, settled state whose parts agree with each other, so a test changes only the
 * fields it is about.
 */
#pragma once
// Small player states for the screens' tests and the gallery: a queue of
// three café tracks with the second one playing.
#include "features/player/presentation/screens/player_screen_state.h"

namespace yosk::player::testing {

// The playlist and channel are the same for all tracks made here.
inline PlayerTrack screenTrack(std::string id, std::string title, std::string artist, std::chrono::seconds duration,
                               widgets::CoverGradient cover = widgets::CoverGradient::cafe) {
  PlayerTrack t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.playlistName = "Morning Café";
  t.channelId = "ch-1";
  t.cover = cover;
  t.duration = duration;
  return t;
}

inline PlayerScreenState playingScreenState() {
  using namespace std::chrono_literals;
  PlayerScreenState s;
  s.queue = {screenTrack("t1", "Slow Sunrise", "Lan Anh", 201s, widgets::CoverGradient::spa),
             screenTrack("t2", "Cà Phê Sữa Đá", "Minh Trí", 245s),
             screenTrack("t3", "Evening Tide", "The Harbour Trio", 312s, widgets::CoverGradient::night)};
  s.currentIndex = 1;
  // A copy, not a link to the queue: a test that moves currentIndex must set the track as well.
  s.track = s.queue[1];
  s.position = 75s;
  // Equal to the selected track's own duration, so the screens' 4:05 agrees with the queue entry.
  s.duration = 245s;
  s.intent = PlaybackIntent::playing;
  s.processing = PlaybackProcessingState::ready;
  s.audible = true;
  s.loopMode = VenueLoopMode::all;
  s.volume = {0.7, false};
  s.settled = true;
  s.outputStatus = platform::AudioOutputStatus::available;
  return s;
}

}  // namespace yosk::player::testing
