// A player's documents in the preferences, read through the stores and
// decoders the player uses: the queue snapshot and its playhead, the resume
// point, a track's loudness gain and the volume and play-mode settings. The
// input is the stored text (a NUL byte separates a second one: the playhead,
// the resume point's track). A read never fails; what it gives holds its
// promises (a start track in the queue, a gain within its bounds), and a
// decoded document writes back to one that reads the same.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/async/manual_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/storage/storage_providers.h"
#include "core/utils/utf16.h"
#include "features/player/application/player_setting_documents.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/data/queue/persisted_queue.h"
#include "features/player/data/queue/playback_queue_snapshot_store.h"
#include "features/player/data/queue/playback_resume_store.h"
#include "features/schedule/testing/memory_preferences_store.h"

namespace player = yosk::player;
using yosk::async::ManualEventLoop;

namespace {

// The store checks plant raw text under the keys a store looks up, open that store on fresh
// preferences and inspect what its read gives, so nothing carries over from one check to the next.
// The queue documents and the settings are also decoded directly, without a store, and compared
// after a round trip. No exception is caught here: a read that throws ends the run like a failed
// check.
const std::string kPlayerNamespace = "fuzz-player";

// The logger is static and shared by all checks and inputs; only the scoped wrapper around it is
// made anew for each call.
yosk::logging::ScopedAppLogger quietLogger() {
  static const auto logger = std::make_shared<yosk::logging::AppLogger>(yosk::logging::LogProvenance::host("fuzz"));
  return {logger, yosk::logging::LogProvenance::device("fuzz", "fuzz-device")};
}

// Once the loop is idle, nothing queued is left to complete the future, so one still pending
// counts as a hang and aborts. A future that failed rethrows from get.
template <class T>
T settled(ManualEventLoop& loop, yosk::async::Future<T> future) {
  loop.runUntilIdle();
  if (!future.isCompleted()) std::abort();
  return future.get();
}

void queueSnapshot(ManualEventLoop& loop, const std::string& queue, const std::string* playhead) {
  auto prefs = yosk::schedule::testing::memoryPreferences();
  const auto keys = player::PlaybackQueueSnapshotStore::storageKeys(kPlayerNamespace);
  prefs->setString(keys[0], queue);
  // A null playhead leaves its key absent, which is a different case from a key holding an empty
  // text.
  if (playhead) prefs->setString(keys[1], *playhead);
  player::PlaybackQueueSnapshotStore store(yosk::async::Future<std::shared_ptr<yosk::storage::SharedPreferences>>::value(prefs),
                                           quietLogger(), kPlayerNamespace);
  const auto snapshot = settled(loop, store.read());
  // No snapshot is a valid answer to damaged text; the promises below bind only a snapshot that is
  // given.
  if (!snapshot) return;
  if (snapshot->tracks.empty() || snapshot->startPosition.count() < 0) std::abort();
  bool found = false;
  for (const auto& t : snapshot->tracks) found = found || t.id == snapshot->startTrackId;
  if (!found) std::abort();
}

void persistedQueue(const std::string& text) {
  // With exceptions switched off, malformed text gives a discarded value instead of a throw.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded()) return;
  if (const auto queue = player::PersistedQueue::tryDecode(json)) {
    // The round trip goes through dumped text and not just the JSON value, so number formatting
    // and string escaping are covered too. The same JSON is tried as a queue and as a playhead,
    // each on its own.
    const auto again = player::PersistedQueue::tryDecode(nlohmann::json::parse(queue->toJson().dump()));
    if (!again || *again != *queue) std::abort();
  }
  if (const auto playhead = player::Playhead::tryDecode(json)) {
    if (playhead->position.count() < 0) std::abort();
    const auto again = player::Playhead::tryDecode(nlohmann::json::parse(playhead->toJson().dump()));
    if (!again || *again != *playhead) std::abort();
  }
}

void resumePoint(ManualEventLoop& loop, const std::string& channel, const std::string* track) {
  auto prefs = yosk::schedule::testing::memoryPreferences();
  // The key is built with the same namespace that the store is given below; with another one the
  // store would not find the planted text.
  prefs->setString(yosk::storage::namespacedPreferenceKey(player::PlaybackResumeStore::kChannelKey, kPlayerNamespace),
                   channel);
  if (track) {
    prefs->setString(yosk::storage::namespacedPreferenceKey(player::PlaybackResumeStore::kTrackKey, kPlayerNamespace),
                     *track);
  }
  player::PlaybackResumeStore store(yosk::async::Future<std::shared_ptr<yosk::storage::SharedPreferences>>::value(prefs),
                                    quietLogger(), kPlayerNamespace);
  const auto point = settled(loop, store.read());
  // A resume point is whole or absent: one with an empty channel or an empty track must not come
  // out.
  if (point && (point->channelId.empty() || point->trackId.empty())) std::abort();
}

void trackGain(const std::string& text) {
  auto prefs = yosk::schedule::testing::memoryPreferences();
  prefs->setString(player::trackGainKey("t-fuzz"), text);
  auto store = std::make_shared<player::SharedPrefsTrackGainStore>(prefs, quietLogger());
  const auto gain = store->gainDbFor("t-fuzz");
  // Both bounds are allowed values. The finite test comes first and rules out NaN and infinities.
  if (gain && !(std::isfinite(*gain) && *gain >= player::kMinTrackGainDb && *gain <= player::kMaxTrackGainDb)) {
    std::abort();
  }
}

void settings(const std::string& text) {
  if (const auto volume = player::decodeVolume(text)) {
    // The condition is written as a negated range so that NaN, for which both comparisons are
    // false, aborts as well.
    if (!(volume->level >= 0 && volume->level <= 1)) std::abort();
    const auto written = player::encodeVolume(*volume);
    // The value is compared before the text. If the second decode gave nothing, the first
    // comparison already differs and the dereference after it is not reached.
    if (player::decodeVolume(written) != volume || player::encodeVolume(*player::decodeVolume(written)) != written) {
      std::abort();
    }
  }
  if (const auto options = player::decodePlaybackOptions(text)) {
    const auto written = player::encodePlaybackOptions(*options);
    if (player::decodePlaybackOptions(written) != options) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  // Only the first NUL splits: "a", NUL, "b", NUL, "c" gives "a" and a second text that still
  // holds a NUL. Without one, the whole input is the first text.
  const auto cut = input.find('\0');
  const std::string first = input.substr(0, cut);
  const std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  // A null pointer means there was no separator; a NUL at the very end gives a present but empty
  // second text. The pointer refers to a local, so it is valid only during this call.
  const std::string* other = cut == std::string::npos ? nullptr : &second;
  // The preferences hold UTF-8 text only (their file is read strictly so).
  if (!yosk::utils::isValidUtf8(first) || !yosk::utils::isValidUtf8(second)) return 0;
  ManualEventLoop loop(std::chrono::system_clock::now());
  queueSnapshot(loop, first, other);
  persistedQueue(first);
  if (other) persistedQueue(second);
  resumePoint(loop, first, other);
  trackGain(first);
  settings(first);
  return 0;
}
