#pragma once
// A track gain store for tests: notes every record and lets the test decide
// when (and whether) each one completes; by default at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "features/player/data/loudness/track_gain_store.h"

namespace yosk::player::testing {

class RecordingTrackGainStore : public TrackGainStore {
 public:
  struct Record {
    std::string trackId;
    TrackGainEntry entry;
    async::Promise<void> done;
  };

  std::optional<double> gainDbFor(const std::string&) override { return std::nullopt; }
  async::Future<void> record(std::string trackId, TrackGainEntry entry) override {
    records.push_back({std::move(trackId), entry, {}});
    if (!holdRecords) records.back().done.complete();
    return records.back().done.future();
  }

  std::vector<std::string> recordedIds() const {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.trackId);
    return out;
  }

  // While set, each record waits for the test to complete its promise.
  bool holdRecords = false;
  std::vector<Record> records;
};

}  // namespace yosk::player::testing
