/*
 * Defines the exceptions a player's loading and playback can end in. Three of them carry the id
 * they concern next to the message, so a handler need not parse the text.
 */
#pragma once
// The errors of a player's state, with their fixed texts.
#include <stdexcept>
#include <string>

namespace yosk::player {

// Raised as the state's error when the selected track makes no progress.
class PlaybackStalled : public std::runtime_error {
 public:
  // The base is initialized before the member, so the message is built from the id before it is
  // moved away. The other errors with an id rely on the same order.
  explicit PlaybackStalled(std::string trackId)
      : std::runtime_error("playback stalled on " + trackId), trackId_(std::move(trackId)) {}
  const std::string& trackId() const noexcept { return trackId_; }

 private:
  std::string trackId_;
};

class ChannelHasNoTracks : public std::runtime_error {
 public:
  explicit ChannelHasNoTracks(std::string channelId)
      : std::runtime_error("channel " + channelId + " has no tracks"), channelId_(std::move(channelId)) {}
  const std::string& channelId() const noexcept { return channelId_; }

 private:
  std::string channelId_;
};

class PlaybackSlotDeniedException : public std::runtime_error {
 public:
  explicit PlaybackSlotDeniedException(std::string channelId)
      : std::runtime_error("playback slot denied for " + channelId), channelId_(std::move(channelId)) {}
  const std::string& channelId() const noexcept { return channelId_; }

 private:
  std::string channelId_;
};

// Carries no id, since an empty listing names no channel.
class NoChannelsAvailable : public std::runtime_error {
 public:
  NoChannelsAvailable() : std::runtime_error("the service lists no channels") {}
};

}  // namespace yosk::player
