#pragma once
// Per-track loudness gains, kept in the preferences store under
// "yosk_track_gain_v1:<track id>" so that a deck knows a track's gain before
// it starts, across restarts. A stored entry is replaced only by a newer
// measurement. A damaged value reads as absent (with one warning when it is
// not JSON) and the next record replaces it. Loop thread only.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/logging/app_logger.h"
#include "core/logging/logging_providers.h"
#include "core/storage/serialized_storage_mutation.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/storage_providers.h"

namespace yosk::player {

inline constexpr std::string_view kTrackGainKeyPrefix = "yosk_track_gain_v1:";
inline constexpr double kMinTrackGainDb = -24.0;
inline constexpr double kMaxTrackGainDb = 6.0;

using TrackGainTime = std::chrono::sys_time<std::chrono::microseconds>;

struct TrackGainEntry {
  double gainDb = 0;
  std::int64_t analyzerVersion = 0;
  std::optional<TrackGainTime> measuredAt;

  // Whether this entry replaces `stored`: by time when this one has one (an
  // equal time replaces, an entry without a time never replaces a timed
  // one), otherwise by analyser version (an equal version replaces).
  bool supersedes(const TrackGainEntry& stored) const;

  // {"gainDb":-6.5,"analyzerVersion":3[,"measuredAt":"…Z"]}, no white space;
  // the gain always with a fractional part.
  std::string toJson() const;

  bool operator==(const TrackGainEntry&) const = default;
};

class TrackGainStore {
 public:
  virtual ~TrackGainStore() = default;
  // The stored gain clamped to -24..+6 dB; none without a usable entry.
  virtual std::optional<double> gainDbFor(const std::string& trackId) = 0;
  // Stores the entry unless the stored one is at least as new.
  virtual async::Future<void> record(std::string trackId, TrackGainEntry entry) = 0;
};

class SharedPrefsTrackGainStore : public TrackGainStore,
                                  public std::enable_shared_from_this<SharedPrefsTrackGainStore> {
 public:
  SharedPrefsTrackGainStore(std::shared_ptr<storage::SharedPreferences> preferences,
                            logging::ScopedAppLogger logger);

  // Reads directly, outside the mutation chain.
  std::optional<double> gainDbFor(const std::string& trackId) override;
  // Decides against what the previous record on the chain wrote.
  async::Future<void> record(std::string trackId, TrackGainEntry entry) override;

 private:
  std::optional<TrackGainEntry> stored(const std::string& trackId) const;

  std::shared_ptr<storage::SharedPreferences> preferences_;
  logging::ScopedAppLogger logger_;
  storage::SerializedStorageMutation mutations_;
};

std::string trackGainKey(const std::string& trackId);

// Waits for the preferences store; logs through the installed logger with its
// own provenance (the store is host-wide).
inline const auto trackGainStoreProvider = di::FutureProvider<std::shared_ptr<TrackGainStore>>(
    "trackGainStoreProvider", [](di::Ref ref) {
      auto logger = ref.watch(logging::appLoggerProvider);
      auto preferences = ref.watch(storage::sharedPreferencesProvider.future());
      return preferences.then(
          [logger](const std::shared_ptr<storage::SharedPreferences>& prefs) -> std::shared_ptr<TrackGainStore> {
            return std::make_shared<SharedPrefsTrackGainStore>(prefs, logger->scoped(logger->provenance()));
          });
    });

}  // namespace yosk::player
