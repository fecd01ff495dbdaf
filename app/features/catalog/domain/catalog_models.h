#pragma once
// The app's catalogue values: single tracks, albums and artists, searched
// and browsed apart from playlists, and the track search filters. Values
// with equality over all fields.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace yosk::catalog {

struct Track {
  std::string id{};
  std::string title{};
  std::string artist{};
  std::string album{};
  std::string artworkUrl{};  // empty when unset
  std::int64_t durationMs = 0;
  std::int32_t bpm = 0;
  std::vector<std::string> genres{};
  std::vector<std::string> moods{};
  bool hasVocals = false;

  bool operator==(const Track&) const = default;
};

struct Album {
  std::string id{};
  std::string name{};
  std::string artist{};
  std::optional<std::string> artworkUrl{};  // none when the service has none
  std::int32_t trackCount = 0;

  bool operator==(const Album&) const = default;
};

struct Artist {
  std::string id{};
  std::string name{};
  std::optional<std::string> artworkUrl{};
  std::int32_t trackCount = 0;

  bool operator==(const Artist&) const = default;
};

// nextPageToken is empty on the last page.
struct AlbumsPage {
  std::vector<Album> albums{};
  std::string nextPageToken{};
  bool operator==(const AlbumsPage&) const = default;
};
struct ArtistsPage {
  std::vector<Artist> artists{};
  std::string nextPageToken{};
  bool operator==(const ArtistsPage&) const = default;
};

struct AlbumDetail {
  Album album{};
  std::vector<Track> tracks{};
  bool operator==(const AlbumDetail&) const = default;
};
struct ArtistDetail {
  Artist artist{};
  std::vector<Track> tracks{};
  bool operator==(const ArtistDetail&) const = default;
};

enum class VocalsChoice { any, vocals, instrumental };

// Empty genre or mood means any.
struct SearchFilters {
  std::string genre{};
  std::string mood{};
  VocalsChoice vocals = VocalsChoice::any;

  // True once any of the three differs from the empty filter set.
  bool isActive() const { return !genre.empty() || !mood.empty() || vocals != VocalsChoice::any; }
  // A value not given keeps the current one.
  SearchFilters copyWith(std::optional<std::string> genre, std::optional<std::string> mood = std::nullopt,
                         std::optional<VocalsChoice> vocals = std::nullopt) const {
    return {genre ? *genre : this->genre, mood ? *mood : this->mood, vocals ? *vocals : this->vocals};
  }

  bool operator==(const SearchFilters&) const = default;
};

}  // namespace yosk::catalog
