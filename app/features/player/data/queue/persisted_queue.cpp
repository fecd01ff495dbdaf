/*
 * Turns queues, tracks and playheads into JSON and back, and cuts long channel lists to a bounded
 * window before they are stored. Times are microseconds in memory and whole milliseconds in JSON.
 * When decoding, a missing or mistyped required field gives none, while the optional track fields
 * fall back to defaults. One undecodable track rejects its whole queue.
 */
#include "features/player/data/queue/persisted_queue.h"

#include <limits>

namespace yosk::player {
namespace {

// Whole milliseconds as microseconds; none for a JSON value that is not an
// integer or does not fit.
std::optional<std::chrono::microseconds> wholeMilliseconds(const nlohmann::json& value) {
  // The largest millisecond count, 9223372036854775, that still fits a signed 64-bit integer once
  // the conversion to microseconds multiplies it by 1000.
  constexpr auto kMaxMs = std::numeric_limits<std::int64_t>::max() / 1000;
  std::int64_t ms = 0;
  // Tested first because the library's is_number_integer also accepts unsigned values, and one
  // above the signed maximum would turn negative if read as signed.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(kMaxMs)) return std::nullopt;
    ms = static_cast<std::int64_t>(u);
  } else if (value.is_number_integer()) {
    ms = value.get<std::int64_t>();
    // Negative values in range pass, so -5 gives -5000 microseconds; Playhead::tryDecode makes its
    // own check against them.
    if (ms > kMaxMs || ms < -kMaxMs) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return std::chrono::milliseconds(ms);
}

// The pointer refers into the object and is valid only while that object lives unchanged. It is
// null for an absent key, which isString accepts.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool isString(const nlohmann::json* value) { return value != nullptr && value->is_string(); }

}  // namespace

PersistedQueue PersistedQueue::windowed(std::string channelId, std::string_view currentTrackId,
                                        const std::vector<PlayerTrack>& tracks) {
  // A list that fits keeps its own order, so the current track may stand anywhere in it.
  if (tracks.size() <= kPersistedQueueWindow) return {std::move(channelId), tracks};
  std::size_t start = 0;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    if (tracks[i].id == currentTrackId) {
      start = i;
      break;
    }
  }
  PersistedQueue queue{std::move(channelId), {}};
  queue.tracks.reserve(kPersistedQueueWindow);
  // With 600 tracks and the current one at index 450, this takes 450 to 599 and then 0 to 349. The
  // list is longer than the window here, so no index is taken twice.
  for (std::size_t i = 0; i < kPersistedQueueWindow; ++i) queue.tracks.push_back(tracks[(start + i) % tracks.size()]);
  return queue;
}

nlohmann::ordered_json trackToJson(const PlayerTrack& track) {
  nlohmann::ordered_json json;
  json["id"] = track.id;
  json["title"] = track.title;
  json["artist"] = track.artist;
  json["playlistName"] = track.playlistName;
  json["channelId"] = track.channelId;
  json["cover"] = std::string(widgets::coverGradientName(track.cover));
  json["durationMs"] = static_cast<std::int64_t>(track.duration.count() / 1000);
  // Missing artwork is written as an explicit null, so the key is present either way; the decoder
  // reads null as no artwork.
  json["artworkUrl"] = track.artworkUrl ? nlohmann::ordered_json(*track.artworkUrl) : nlohmann::ordered_json(nullptr);
  return json;
}

std::optional<PlayerTrack> tryDecodeTrack(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* id = member(value, "id");
  const auto* title = member(value, "title");
  const auto* artist = member(value, "artist");
  const auto* playlistName = member(value, "playlistName");
  // Only the id must be non-empty; the other three may be empty strings but have to be there.
  if (!isString(id) || id->get_ref<const std::string&>().empty() || !isString(title) || !isString(artist) ||
      !isString(playlistName)) {
    return std::nullopt;
  }
  PlayerTrack track;
  track.id = id->get<std::string>();
  track.title = title->get<std::string>();
  track.artist = artist->get<std::string>();
  track.playlistName = playlistName->get<std::string>();
  if (const auto* channelId = member(value, "channelId"); isString(channelId))
    track.channelId = channelId->get<std::string>();
  track.cover = widgets::CoverGradient::night;
  // An unknown cover name is treated like a missing one, so it does not cost the track.
  if (const auto* cover = member(value, "cover"); isString(cover)) {
    track.cover =
        widgets::coverGradientFromName(cover->get_ref<const std::string&>()).value_or(widgets::CoverGradient::night);
  }
  // An unusable duration becomes zero instead of failing the track; zero is also what
  // PlaybackQueueRecorder later fills in with a learned duration.
  if (const auto* duration = member(value, "durationMs"))
    track.duration = wholeMilliseconds(*duration).value_or(std::chrono::microseconds(0));
  if (const auto* artwork = member(value, "artworkUrl"); isString(artwork))
    track.artworkUrl = artwork->get<std::string>();
  track.live = false;
  return track;
}

nlohmann::ordered_json PersistedQueue::toJson() const {
  nlohmann::ordered_json json;
  json["channelId"] = channelId;
  auto list = nlohmann::ordered_json::array();
  for (const auto& track : tracks) list.push_back(trackToJson(track));
  json["tracks"] = std::move(list);
  return json;
}

std::optional<PersistedQueue> PersistedQueue::tryDecode(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* channelId = member(value, "channelId");
  const auto* tracks = member(value, "tracks");
  if (!isString(channelId) || tracks == nullptr || !tracks->is_array()) return std::nullopt;
  PersistedQueue queue{channelId->get<std::string>(), {}};
  queue.tracks.reserve(tracks->size());
  for (const auto& element : *tracks) {
    auto track = tryDecodeTrack(element);
    if (!track) return std::nullopt;
    queue.tracks.push_back(std::move(*track));
  }
  return queue;
}

nlohmann::ordered_json Playhead::toJson() const {
  nlohmann::ordered_json json;
  json["trackId"] = trackId;
  json["positionMs"] = static_cast<std::int64_t>(position.count() / 1000);
  return json;
}

std::optional<Playhead> Playhead::tryDecode(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto* trackId = member(value, "trackId");
  const auto* positionMs = member(value, "positionMs");
  if (!isString(trackId) || positionMs == nullptr) return std::nullopt;
  const auto position = wholeMilliseconds(*positionMs);
  if (!position || *position < std::chrono::microseconds(0)) return std::nullopt;
  return Playhead{trackId->get<std::string>(), *position};
}

PlaybackContext PlaybackQueueSnapshot::toContext() const {
  PlaybackContext context;
  context.channelId = channelId;
  // front() on an empty vector is undefined, hence the check.
  context.channelName = tracks.empty() ? std::string() : tracks.front().playlistName;
  context.tracks = tracks;
  context.description.clear();
  context.artworkUrl.reset();
  context.isStationContext = false;
  return context;
}

}  // namespace yosk::player
