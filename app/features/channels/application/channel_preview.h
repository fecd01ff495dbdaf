#pragma once
// Listening to a playlist on the player's preview output while the venue's
// own playback is not running: its tracks one after another, each to its
// end. An epoch counter, moved on by every start, failure and stop, makes
// every late answer (a detail load after a stop, an event of an earlier
// track) do nothing. Loop thread only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/player/application/channel_preview_output_provider.h"
#include "features/player/domain/player_track.h"

namespace yosk::channels {

enum class ChannelPreviewStatus { idle, loading, playing, failed };

struct ChannelPreviewState {
  std::optional<std::string> channelId;
  ChannelPreviewStatus status = ChannelPreviewStatus::idle;

  ChannelPreviewStatus statusFor(const std::string& id) const {
    return channelId == id ? status : ChannelPreviewStatus::idle;
  }
  bool isActive(const std::string& id) const {
    const auto s = statusFor(id);
    return s == ChannelPreviewStatus::loading || s == ChannelPreviewStatus::playing;
  }
  bool operator==(const ChannelPreviewState&) const = default;
};

// The player's preview output.
using player::channelPreviewOutputProvider;

class ChannelPreviewController : public di::Notifier<ChannelPreviewState>,
                                 public std::enable_shared_from_this<ChannelPreviewController> {
 public:
  static constexpr const char* kLogTag = "channels.preview";

  ChannelPreviewState build() override;

  // Stops the preview of that playlist when it is active, else starts it
  // (nothing while venue playback is active). Completes once the first
  // track was asked to play, or at once; never fails.
  async::Future<void> toggle(std::string channelId);
  void stop();

 private:
  async::Future<void> playCurrent(std::uint64_t epoch);
  void advance(std::uint64_t epoch);
  void fail(std::uint64_t epoch, std::exception_ptr error);
  void stopOutput();

  std::shared_ptr<player::ChannelPreviewOutput> output_;
  std::vector<player::PlayerTrack> tracks_;
  std::size_t index_ = 0;
  std::uint64_t epoch_ = 0;
};

extern const di::NotifierProvider<ChannelPreviewController> channelPreviewControllerProvider;

}  // namespace yosk::channels
