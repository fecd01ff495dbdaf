#pragma once
// Where a player reports each play: once per played track, at 15 s of
// playhead or at completion. The reporting service implements it inside each
// player runtime (with the station attribution of the play).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"

namespace yosk::reporting {

struct PlayReport {
  std::string channelId;
  std::chrono::system_clock::time_point playedAt;
  std::int64_t playedMs = 0;
  std::string sessionId;
  std::string trackId;
  bool wasOffline = false;
  std::string stationId;
  std::string stationBlockId;
  bool operator==(const PlayReport&) const = default;
};

class PlayReporter {
 public:
  virtual ~PlayReporter() = default;
  virtual async::Future<void> enqueuePlay(PlayReport play) = 0;
};

// A player runtime provides its reporter; outside one there is none, and
// reading this fails.
inline const auto playReporterProvider = di::FutureProvider<std::shared_ptr<PlayReporter>>(
    "playReporterProvider", [](di::Ref) -> async::Future<std::shared_ptr<PlayReporter>> {
      return async::Future<std::shared_ptr<PlayReporter>>::error(StateError("no play reporter outside a player runtime"));
    });

}  // namespace yosk::reporting
