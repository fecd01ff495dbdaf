/*
 * Copies catalogue messages field by field into the app's plain values. The page and detail
 * mappers build on those for single entities, and repeated fields are walked front to back, so
 * results stay in the service's order. Fields that were not set read as protobuf defaults: empty
 * text, zero or false.
 */
#include "features/catalog/data/catalog_mappers.h"

namespace yosk::catalog {
namespace {

std::optional<std::string> artworkOf(const std::string& url) {
  if (url.empty()) return std::nullopt;
  return url;
}

std::vector<Track> tracksOf(const google::protobuf::RepeatedPtrField<music::v1::Track>& tracks) {
  std::vector<Track> out;
  out.reserve(tracks.size());
  for (const auto& t : tracks) out.push_back(toTrack(t));
  return out;
}

}  // namespace

Track toTrack(const music::v1::Track& track) {
  // The values fill Track by position, so this order must follow the order of its fields; two
  // swapped texts would still compile.
  return {track.id(),
          track.title(),
          track.artist(),
          track.album(),
          track.artwork_url(),
          track.duration_ms(),
          track.bpm(),
          {track.genres().begin(), track.genres().end()},
          {track.moods().begin(), track.moods().end()},
          track.has_vocals()};
}

Album toAlbum(const music::v1::Album& album) {
  return {album.id(), album.name(), album.artist(), artworkOf(album.artwork_url()), album.track_count()};
}

Artist toArtist(const music::v1::Artist& artist) {
  return {artist.id(), artist.name(), artworkOf(artist.artwork_url()), artist.track_count()};
}

AlbumsPage toAlbumsPage(const music::v1::ListAlbumsResponse& response) {
  AlbumsPage page;
  for (const auto& a : response.albums()) page.albums.push_back(toAlbum(a));
  page.nextPageToken = response.next_page_token();
  return page;
}

ArtistsPage toArtistsPage(const music::v1::ListArtistsResponse& response) {
  ArtistsPage page;
  for (const auto& a : response.artists()) page.artists.push_back(toArtist(a));
  page.nextPageToken = response.next_page_token();
  return page;
}

AlbumDetail toAlbumDetail(const music::v1::GetAlbumResponse& response) {
  // Reading an unset album yields the default message instead of failing, so the tracks are still
  // mapped beside an empty album.
  return {toAlbum(response.album()), tracksOf(response.tracks())};
}

ArtistDetail toArtistDetail(const music::v1::GetArtistResponse& response) {
  return {toArtist(response.artist()), tracksOf(response.tracks())};
}

}  // namespace yosk::catalog
