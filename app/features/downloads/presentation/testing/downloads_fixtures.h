#pragma once
// Tracks and download states the widgets' tests share.
#include <string>
#include <vector>

#include "features/downloads/presentation/downloads_screen_source.h"

namespace yosk::downloads::testing {

inline player::PlayerTrack track(std::string id, std::string title, std::string playlist, std::string channel = {},
                                 std::string artist = "Ngọt") {
  player::PlayerTrack t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.artist = std::move(artist);
  t.playlistName = std::move(playlist);
  t.channelId = std::move(channel);
  return t;
}

// Adds the entry and its status.
inline void add(DownloadsSnapshot& snapshot, player::PlayerTrack t, DownloadStatus status) {
  snapshot.statuses[t.id] = status;
  snapshot.entries.push_back({std::move(t), std::move(status)});
}

// A running, a finished and a failed download in two channels and a
// playlist without a channel: what the screenshots show.
inline DownloadsSnapshot mixedDownloads() {
  DownloadsSnapshot s;
  add(s, track("t1", "Cà Phê Sữa Đá", "Morning Café", "ch-cafe"), DownloadStatus::downloaded());
  add(s, track("t2", "Hà Nội Mùa Thu", "Morning Café", "ch-cafe", "Trịnh Công Sơn"),
      DownloadStatus::downloading(0.45));
  add(s, track("t3", "Sunset Lounge", "Evening Lounge", "ch-lounge", "Lofi Crew"),
      DownloadStatus::failed(DownloadFailureKind::storageFull, true, "Storage is full."));
  add(s, track("t4", "Rooftop", "Evening Lounge", "ch-lounge", "Lofi Crew"), DownloadStatus::downloaded());
  s.usedBytes = 734'003'200;
  s.limitBytes = 2'147'483'648;
  return s;
}

}  // namespace yosk::downloads::testing
