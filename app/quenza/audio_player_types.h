#pragma once
// Values the audio player publishes and the activation it is created with.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "quenza_platform_interface/messages.h"

namespace yosk::quenza {

// The one-time key, exact endpoint and routing generation that travel with an
// audio player's first source operation and are used for one native player.
struct WindowsAudioActivation {
  std::string key;
  std::string outputEndpointId;
  std::int64_t routingGeneration = 0;

  // Throws ArgumentError; the first failing rule wins.
  void validate() const;
  bool operator==(const WindowsAudioActivation&) const = default;
};

enum class ProcessingState { idle, loading, buffering, ready, completed };
const char* toString(ProcessingState s);

using IcyMetadata = IcyMetadataMessage;

struct PlaybackEvent {
  ProcessingState processingState = ProcessingState::idle;
  WallTime updateTime{};
  Micros updatePosition{0};
  Micros bufferedPosition{0};
  std::optional<Micros> duration;
  std::optional<IcyMetadata> icyMetadata;
  std::optional<int> currentIndex;
  std::optional<int> androidAudioSessionId;

  bool operator==(const PlaybackEvent&) const = default;
  // Replaces the update position and, when given, the state and the time.
  PlaybackEvent copyWith(Micros position, std::optional<ProcessingState> state = std::nullopt,
                         std::optional<WallTime> time = std::nullopt) const;
  std::string toString() const;
};

struct PlayerState {
  bool playing = false;
  ProcessingState processingState = ProcessingState::idle;
  bool operator==(const PlayerState&) const = default;
  std::string toString() const;
};

// A platform error whose code was a number, or any other but "abort".
class PlayerException : public std::runtime_error {
 public:
  PlayerException(int code, std::optional<std::string> message,
                  std::optional<std::map<std::string, std::string>> details = std::nullopt)
      : std::runtime_error("(" + std::to_string(code) + ") " + message.value_or("null")),
        code_(code),
        message_(std::move(message)),
        details_(std::move(details)) {}
  int code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<std::map<std::string, std::string>>& details() const { return details_; }

 private:
  int code_;
  std::optional<std::string> message_;
  std::optional<std::map<std::string, std::string>> details_;
};

// A load that a newer request overtook.
class PlayerInterruptedException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct InitialSeekValues {
  std::optional<Micros> position;
  std::optional<int> index;
};

}  // namespace yosk::quenza
