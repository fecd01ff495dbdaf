#include "features/schedule/data/scheduled_channels_prefetcher.h"

#include <nlohmann/json.hpp>

#include "core/async/attempt.h"

#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "core/widgets/cover_gradient.h"
#include "features/player/data/repository/channel_playback_datasource.h"

namespace yosk::schedule {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// A field that must be a string or null anywhere in the document: anything
// else makes the whole document corrupt.
struct CorruptDocument : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<std::string> stringOrNull(const json& object, const char* key) {
  if (!object.contains(key) || object[key].is_null()) return std::nullopt;
  if (!object[key].is_string()) throw CorruptDocument(std::string("\"") + key + "\" is neither a string nor null");
  return object[key].get<std::string>();
}

bool isString(const json& object, const char* key) { return object.contains(key) && object[key].is_string(); }

std::optional<player::PlayerTrack> decodeTrack(const json& value) {
  if (!value.is_object()) return std::nullopt;
  for (const char* key : {"id", "title", "artist", "playlistName", "channelId", "cover"}) {
    if (!isString(value, key)) return std::nullopt;
  }
  if (!value.contains("durationMs") || !value["durationMs"].is_number_integer()) return std::nullopt;
  auto cover = widgets::coverGradientFromName(value["cover"].get<std::string>());
  auto artworkUrl = stringOrNull(value, "artworkUrl");
  if (!cover) return std::nullopt;
  player::PlayerTrack track;
  track.id = value["id"].get<std::string>();
  track.title = value["title"].get<std::string>();
  track.artist = value["artist"].get<std::string>();
  track.playlistName = value["playlistName"].get<std::string>();
  track.channelId = value["channelId"].get<std::string>();
  track.cover = *cover;
  track.duration = std::chrono::milliseconds(value["durationMs"].get<std::int64_t>());
  track.artworkUrl = std::move(artworkUrl);
  return track;
}

std::optional<player::PlaybackContext> decodeContext(const json& value) {
  if (!value.is_object()) return std::nullopt;
  // Checked before the shape so that a bad field anywhere marks the document.
  auto description = stringOrNull(value, "description");
  auto artworkUrl = stringOrNull(value, "artworkUrl");
  if (!isString(value, "channelId") || !isString(value, "channelName")) return std::nullopt;
  if (!value.contains("tracks") || !value["tracks"].is_array() || value["tracks"].empty()) return std::nullopt;
  player::PlaybackContext context;
  context.channelId = value["channelId"].get<std::string>();
  context.channelName = value["channelName"].get<std::string>();
  context.description = description.value_or("");
  context.artworkUrl = std::move(artworkUrl);
  for (const auto& t : value["tracks"]) {
    if (t.is_object()) stringOrNull(t, "artworkUrl");
  }
  for (const auto& t : value["tracks"]) {
    auto track = decodeTrack(t);
    if (!track) return std::nullopt;
    context.tracks.push_back(std::move(*track));
  }
  return context;
}

ordered_json optionalString(const std::optional<std::string>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

ScheduledChannelsPrefetcher::ScheduledChannelsPrefetcher(std::shared_ptr<storage::SharedPreferences> preferences,
                                                         ChannelContextFetch fetch, logging::ScopedAppLogger logger,
                                                         std::string storageKey)
    : preferences_(std::move(preferences)),
      fetch_(std::move(fetch)),
      logger_(std::move(logger)),
      storageKey_(std::move(storageKey)) {}

std::string ScheduledChannelsPrefetcher::encode(const std::vector<player::PlaybackContext>& contexts) {
  ordered_json document = ordered_json::object();
  document["schemaVersion"] = 1;
  document["channels"] = ordered_json::object();
  for (const auto& c : contexts) {
    ordered_json context = ordered_json::object();
    context["channelId"] = c.channelId;
    context["channelName"] = c.channelName;
    context["description"] = c.description;
    context["artworkUrl"] = optionalString(c.artworkUrl);
    context["tracks"] = ordered_json::array();
    for (const auto& t : c.tracks) {
      ordered_json track = ordered_json::object();
      track["id"] = t.id;
      track["title"] = t.title;
      track["artist"] = t.artist;
      track["playlistName"] = t.playlistName;
      track["channelId"] = t.channelId;
      track["cover"] = std::string(widgets::coverGradientName(t.cover));
      track["durationMs"] = std::chrono::duration_cast<std::chrono::milliseconds>(t.duration).count();
      track["artworkUrl"] = optionalString(t.artworkUrl);
      context["tracks"].push_back(std::move(track));
    }
    document["channels"][c.channelId] = std::move(context);
  }
  return document.dump();
}

std::map<std::string, player::PlaybackContext> ScheduledChannelsPrefetcher::decode(
    const std::optional<std::string>& text, const logging::ScopedAppLogger& logger) {
  std::map<std::string, player::PlaybackContext> contexts;
  if (!text || text->empty()) return contexts;
  try {
    const auto document = json::parse(*text);
    if (!document.is_object() || !document.contains("schemaVersion") || document["schemaVersion"] != 1 ||
        !document.contains("channels") || !document["channels"].is_object()) {
      return contexts;
    }
    for (const auto& [id, value] : document["channels"].items()) {
      if (auto context = decodeContext(value)) contexts.emplace(id, std::move(*context));
    }
  } catch (const std::exception& error) {
    logger.warn(kLogTag, "schedule: prefetch cache corrupt, treating as empty", logging::LoggedError(error));
    return {};
  }
  return contexts;
}

std::map<std::string, player::PlaybackContext> ScheduledChannelsPrefetcher::readAll() const {
  return decode(preferences_->getString(storageKey_), logger_);
}

async::Future<void> ScheduledChannelsPrefetcher::refresh(std::vector<std::string> channelIds) {
  return chain_.run([this, channelIds = std::move(channelIds)]() -> async::Future<void> {
    const auto prior = readAll();
    std::vector<player::PlaybackContext> next;
    for (const auto& id : channelIds) {
      if (id.empty()) continue;
      bool seen = false;
      for (const auto& c : next) seen = seen || c.channelId == id;
      if (seen) continue;
      auto fetching = async::attempt([&] { return fetch_(id); });
      auto fetched = co_await fetching;
      if (!fetched.failed()) {
        next.push_back(fetched.value());
        continue;
      }
      logger_.warn(kLogTag, "schedule: prefetch failed for channel " + id + " (keeping prior cache)",
                   logging::LoggedError(fetched.error()));
      if (auto it = prior.find(id); it != prior.end()) next.push_back(it->second);
    }
    auto writing = preferences_->setString(storageKey_, encode(next));
    co_await writing;
  });
}

async::Future<std::optional<player::PlaybackContext>> ScheduledChannelsPrefetcher::cachedContext(
    const std::string& channelId) const {
  auto all = readAll();
  auto it = all.find(channelId);
  if (it == all.end()) return async::Future<std::optional<player::PlaybackContext>>::value(std::nullopt);
  return async::Future<std::optional<player::PlaybackContext>>::value(it->second);
}

async::Future<void> ScheduledChannelsPrefetcher::clear() {
  return chain_.run([this]() -> async::Future<void> {
    auto removing = preferences_->remove(storageKey_);
    co_await removing;
  });
}

const di::FutureProvider<std::shared_ptr<ScheduledChannelsPrefetcher>> scheduledChannelsPrefetcherProvider(
    "scheduledChannelsPrefetcherProvider", [](di::Ref ref) -> async::Future<std::shared_ptr<ScheduledChannelsPrefetcher>> {
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto key = storage::namespacedPreferenceKey(ScheduledChannelsPrefetcher::kBaseKey,
                                                  ref.watch(storage::deviceRuntimeStorageNamespaceProvider));
      auto datasource = ref.watch(player::channelPlaybackDatasourceProvider);
      auto waiting = ref.watch(storage::sharedPreferencesProvider.future());
      auto preferences = co_await waiting;
      co_return std::make_shared<ScheduledChannelsPrefetcher>(
          preferences, [datasource](const std::string& id) { return datasource->fetchContext(id); }, logger, key);
    });

}  // namespace yosk::schedule
