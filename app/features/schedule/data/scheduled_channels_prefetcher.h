#pragma once
// Keeps, per player, the playback context of every channel its schedule
// uses, so that a slot can start at its boundary without the network.
// Refresh and clear run one after another on the prefetcher's own chain;
// cachedContext reads whatever is stored at that moment. Loop thread only.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/storage/serialized_storage_mutation.h"
#include "core/storage/shared_preferences.h"
#include "features/player/domain/player_track.h"

namespace yosk::schedule {

// A channel's context with its tracks; fails for a channel without tracks.
using ChannelContextFetch = std::function<async::Future<player::PlaybackContext>(const std::string& channelId)>;

class ScheduledChannelsPrefetcher {
 public:
  static constexpr const char* kLogTag = "schedule.prefetcher";
  static constexpr const char* kBaseKey = "yosk_schedule_channel_cache_v1";

  ScheduledChannelsPrefetcher(std::shared_ptr<storage::SharedPreferences> preferences, ChannelContextFetch fetch,
                              logging::ScopedAppLogger logger, std::string storageKey);

  // Fetches the channels one after another; a failed one keeps its prior
  // context; channels outside the set are dropped.
  async::Future<void> refresh(std::vector<std::string> channelIds);
  async::Future<std::optional<player::PlaybackContext>> cachedContext(const std::string& channelId) const;
  async::Future<void> clear();

  const std::string& storageKey() const { return storageKey_; }

  // The stored document's codec.
  static std::string encode(const std::vector<player::PlaybackContext>& contexts);
  static std::map<std::string, player::PlaybackContext> decode(const std::optional<std::string>& text,
                                                               const logging::ScopedAppLogger& logger);

 private:
  std::map<std::string, player::PlaybackContext> readAll() const;

  std::shared_ptr<storage::SharedPreferences> preferences_;
  ChannelContextFetch fetch_;
  logging::ScopedAppLogger logger_;
  std::string storageKey_;
  storage::SerializedStorageMutation chain_;
};

extern const di::FutureProvider<std::shared_ptr<ScheduledChannelsPrefetcher>> scheduledChannelsPrefetcherProvider;

}  // namespace yosk::schedule
