/*
 * Stands in for the channel pages' surroundings with objects that answer at once and write down
 * what they were asked. Tests set the public fields first, such as the location, the refusal flag
 * or the map of contexts, then drive a page and read the logs in call order. The playlist and
 * context builders derive covers, track ids and durations from their arguments, so the same
 * arguments give the same values in every run.
 */
#pragma once
// Shared by the channel pages' tests: a navigator that records, a player
// repository of canned contexts, and the demo values the pages show.
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/network/http/transport_errors.h"
#include "features/channels/presentation/channels_navigator.h"
#include "features/player/data/audio/preview/channel_preview_output.h"
#include "features/player/data/repository/player_repository.h"

namespace yosk::channels::testing {

class RecordingNavigator final : public ChannelsNavigator {
 public:
  // The location is whatever the test put in the field; push, go and pop are logged but move
  // neither it nor the poppable flag.
  player::RouteLocation location() const override { return here; }
  void push(const std::string& path) override { log.push_back("push " + path); }
  void go(const std::string& path) override {
    // Thrown before the log line, so a refused go leaves no entry.
    if (refuseGo) throw std::runtime_error("no route to " + path);
    log.push_back("go " + path);
  }
  bool canPop() const override { return poppable; }
  void pop() override { log.push_back("pop"); }

  player::RouteLocation here{"/channels", {}};
  bool poppable = false;
  // A router that cannot go where it is asked.
  bool refuseGo = false;
  std::vector<std::string> log;
};

class CannedPlayerRepository final : public player::PlayerRepository {
 public:
  async::Future<player::PlaybackContext> loadContext(const std::string& channelId) override {
    // Noted before the lookup, so failed loads are counted too. An id without a canned context
    // fails as a lost connection would, which makes an empty map an offline player.
    loads.push_back(channelId);
    const auto found = contexts.find(channelId);
    if (found == contexts.end()) return async::Future<player::PlaybackContext>::error(network::SocketError("offline"));
    return async::Future<player::PlaybackContext>::value(found->second);
  }
  // Shares the lookup and the log: a test that wants a default context stores it under this same
  // key, otherwise the load fails.
  async::Future<player::PlaybackContext> loadDefaultContext() override { return loadContext("<default>"); }

  std::map<std::string, player::PlaybackContext> contexts;
  std::vector<std::string> loads;
};

// Plays at once and records what it was asked.
class RecordingPreviewOutput final : public player::ChannelPreviewOutput {
 public:
  // The future is already complete on return, and nothing is sent on the event stream.
  async::Future<void> play(std::string trackId) override {
    log.push_back("play " + trackId);
    return async::Future<void>::value();
  }
  async::Future<void> stop() override {
    log.push_back("stop");
    return async::Future<void>::value();
  }
  async::Stream<player::ChannelPreviewOutputEvent> events() const override { return events_.stream(); }
  async::Future<void> dispose() override { return async::Future<void>::value(); }

  std::vector<std::string> log;

 private:
  async::StreamController<player::ChannelPreviewOutputEvent> events_;
};

inline Playlist demoPlaylist(const std::string& id, const std::string& name, int tracks = 12) {
  Playlist p;
  p.id = id;
  p.name = name;
  p.tag = "Jazz";
  p.trackCount = tracks;
  // The cover follows from the id's length: "ch-1" has 4 characters and gets cover 4, and ids of
  // equal length share one.
  p.cover = static_cast<widgets::CoverGradient>(id.size() % 6);
  p.description = name + ": calm music for the venue.";
  return p;
}

inline player::PlaybackContext demoContext(const std::string& id, const std::string& name,
                                           const std::vector<std::string>& titles) {
  player::PlaybackContext context;
  context.channelId = id;
  context.channelName = name;
  context.description = name + ": calm music for the venue.";
  int n = 0;
  for (const auto& title : titles) {
    player::PlayerTrack track;
    // Ids number the titles from 0: context "ch" with two titles has tracks "ch-t0" and "ch-t1".
    track.id = id + "-t" + std::to_string(n);
    track.title = title;
    track.artist = n % 2 ? "Mira Sol" : "Linh Tran Trio";
    track.channelId = id;
    track.playlistName = name;
    track.cover = static_cast<widgets::CoverGradient>(n % 6);
    // Each track is 17 seconds longer than the one before, 150, 167, 184 and so on, so that
    // durations tell the tracks apart.
    track.duration = std::chrono::seconds(150 + 17 * n);
    context.tracks.push_back(track);
    ++n;
  }
  return context;
}

}  // namespace yosk::channels::testing
