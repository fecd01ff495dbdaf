/*
 * Writes each order it is given as one line of text into a single event list, and keeps only as
 * much state (channel, queue, playing) as the schedule reads back. Tests take the list and compare
 * strings, so the wording and order of the events matter as much as the state.
 */
#pragma once
// A player that records what the schedule asked of it, for tests.
#include <optional>
#include <string>
#include <vector>

#include "features/player/application/now_playing_notifier.h"

namespace yosk::schedule::testing {

class FakeSlotPlayer final : public player::ScheduledSlotPlayer {
 public:
  std::optional<async::Future<void>> pendingRestore() const override { return pending; }
  bool isPlaying() const override { return playing; }
  std::string currentChannelId() const override { return channel; }
  async::Future<void> applyResolvedChannel(player::PlaybackContext context, ApplyOptions options) override {
    // Track ids are joined by commas: a reseat of channel "a" with tracks "a-1" and "a-2" is
    // logged as "apply a reseat [a-1,a-2]".
    std::string order;
    for (const auto& t : context.tracks) order += (order.empty() ? "" : ",") + t.id;
    events.push_back("apply " + context.channelId + (options.reseat ? " reseat" : "") + " [" + order + "]");
    // A channel that already plays is kept unless reseated.
    if (!refuseChannel && (options.reseat || context.channelId != channel)) {
      channel = context.channelId;
      queue = context.tracks;
    }
    return async::Future<void>::value();
  }
  void adoptQueueOrder(std::vector<player::PlayerTrack> tracks) override {
    std::string order;
    for (const auto& t : tracks) order += (order.empty() ? "" : ",") + t.id;
    events.push_back("adopt [" + order + "]");
    queue = std::move(tracks);
  }
  void markScheduleChannelSource(const std::string& channelId, const std::string& key) override {
    events.push_back("mark " + channelId + " " + key);
  }
  void ensurePlaying() override {
    events.push_back("play");
    playing = true;
  }
  void pause() override {
    events.push_back("pause");
    playing = false;
  }

  // Hands over the events since the last call; the clear is needed because a moved-from vector has
  // no promised content.
  std::vector<std::string> take() {
    auto out = std::move(events);
    events.clear();
    return out;
  }

  std::optional<async::Future<void>> pending;
  bool playing = false;
  // While set, an apply is still logged and completes without error, but channel and queue stay as
  // they were.
  bool refuseChannel = false;
  std::string channel;
  std::vector<player::PlayerTrack> queue;
  std::vector<std::string> events;
};

}  // namespace yosk::schedule::testing
