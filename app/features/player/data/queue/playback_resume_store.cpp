/*
 * Keeps a player's last channel and track and its play intent as three separate text preferences.
 * Writes go through guardedPreferencesWrite, which gets a callback that starts the setting or
 * removal of keys. Reads wait for the preferences inside async::attempt, so an error becomes a
 * logged warning and an empty result. Callbacks and reads work on copies of the keys, logger and
 * preferences future, because the store may be destroyed while they wait.
 */
#include "features/player/data/queue/playback_resume_store.h"

#include <vector>

#include "core/async/attempt.h"
#include "core/storage/storage_providers.h"
#include "features/player/data/queue/guarded_preferences_write.h"

namespace yosk::player {
namespace {

// Everything by value: the store may go while a read waits.
async::Future<std::optional<ResumePoint>> readPoint(
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences, logging::ScopedAppLogger logger,
    std::string channelKey, std::string trackKey) {
  // The references are to readPoint's own parameters, which live in its coroutine frame until the
  // outcome below has arrived.
  auto reading = async::attempt([&]() -> async::Future<std::optional<ResumePoint>> {
    const auto prefs = co_await preferences;
    auto channelId = prefs->getString(channelKey);
    auto trackId = prefs->getString(trackKey);
    // A point is only usable whole: "ch-1" with an absent or empty track id gives none. This is an
    // ordinary result and is not logged.
    if (!channelId || channelId->empty() || !trackId || trackId->empty()) co_return std::nullopt;
    co_return ResumePoint{std::move(*channelId), std::move(*trackId)};
  });
  auto outcome = co_await reading;
  if (outcome.failed()) {
    logger.warn(PlaybackResumeStore::kLogTag, "failed to read resume point", outcome.error());
    co_return std::nullopt;
  }
  co_return std::move(outcome.value());
}

// Saving and reading share these words. Changing one makes intents already on disk read as none.
constexpr std::string_view kResumeStorePlaying = "playing";
constexpr std::string_view kResumeStorePaused = "paused";

}  // namespace

PlaybackResumeStore::PlaybackResumeStore(async::Future<std::shared_ptr<storage::SharedPreferences>> preferences,
                                         logging::ScopedAppLogger logger, std::optional<std::string> storageNamespace)
    : preferences_(std::move(preferences)),
      logger_(std::move(logger)),
      channelKey_(storage::namespacedPreferenceKey(kChannelKey, storageNamespace)),
      trackKey_(storage::namespacedPreferenceKey(kTrackKey, storageNamespace)),
      intentKey_(storage::namespacedPreferenceKey(kIntentKey, storageNamespace)) {}

async::Future<void> PlaybackResumeStore::save(ResumePoint point) {
  // Completes at once without a write, so the point stored earlier is left as it is.
  if (point.channelId.empty() || point.trackId.empty()) return async::Future<void>::value();
  return guardedPreferencesWrite(
      preferences_, logger_, kLogTag, "save resume point",
      [channelKey = channelKey_, trackKey = trackKey_, point = std::move(point)](storage::SharedPreferences& prefs) {
        // A braced list is evaluated from left to right, which fixes the order of the writes.
        return std::vector<async::Future<bool>>{prefs.setString(channelKey, point.channelId),
                                                prefs.setString(trackKey, point.trackId)};
      });
}

async::Future<std::optional<ResumePoint>> PlaybackResumeStore::read() {
  return readPoint(preferences_, logger_, channelKey_, trackKey_);
}

async::Future<void> PlaybackResumeStore::clear() {
  return guardedPreferencesWrite(
      preferences_, logger_, kLogTag, "clear resume point",
      [channelKey = channelKey_, trackKey = trackKey_, intentKey = intentKey_](storage::SharedPreferences& prefs) {
        // The intent goes with the point, so a cleared player has no stored wish to play on.
        return std::vector<async::Future<bool>>{prefs.remove(channelKey), prefs.remove(trackKey),
                                                prefs.remove(intentKey)};
      });
}

async::Future<void> PlaybackResumeStore::saveIntent(PlaybackIntent intent) {
  const std::string text(intent == PlaybackIntent::playing ? kResumeStorePlaying : kResumeStorePaused);
  return guardedPreferencesWrite(preferences_, logger_, kLogTag, "save play intent",
                                 [intentKey = intentKey_, text](storage::SharedPreferences& prefs) {
                                   return std::vector<async::Future<bool>>{prefs.setString(intentKey, text)};
                                 });
}

async::Future<std::optional<PlaybackIntent>> PlaybackResumeStore::readIntent() {
  // This is a coroutine, so members are copied before the first wait; afterwards the store may be
  // gone.
  auto preferences = preferences_;
  auto logger = logger_;
  auto intentKey = intentKey_;
  auto reading = async::attempt([preferences, intentKey]() -> async::Future<std::optional<PlaybackIntent>> {
    const auto prefs = co_await preferences;
    const auto text = prefs->getString(intentKey);
    // An absent value equals neither word and falls through to none, as does any other text.
    if (text == kResumeStorePlaying) co_return PlaybackIntent::playing;
    if (text == kResumeStorePaused) co_return PlaybackIntent::paused;
    co_return std::nullopt;
  });
  auto outcome = co_await reading;
  if (outcome.failed()) {
    logger.warn(kLogTag, "failed to read play intent", outcome.error());
    co_return std::nullopt;
  }
  co_return outcome.value();
}

}  // namespace yosk::player
