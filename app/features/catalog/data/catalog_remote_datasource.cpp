/*
 * Builds one request message per operation and passes it to the generated client, returning the
 * client's future. Optional inputs are left unset when empty, so the service sees them as not
 * given. Only the track call reshapes its answer, to a bare list; the others return the whole
 * response, which for pages keeps the next token within reach.
 */
#include "features/catalog/data/catalog_remote_datasource.h"

namespace yosk::catalog {

async::Future<std::vector<music::v1::Track>> CatalogRemoteDatasource::fetchTracks(const std::string& genre,
                                                                                  const std::string& mood,
                                                                                  const std::string& query,
                                                                                  VocalsChoice vocals) const {
  music::v1::ListTracksRequest request;
  request.set_query(query);
  if (!genre.empty()) request.set_genre(genre);
  if (!mood.empty()) request.set_mood(mood);
  // Neither condition holds for `any`, which leaves the field at its default and so out of the
  // request.
  if (vocals == VocalsChoice::vocals) request.set_vocals(music::v1::VOCALS_FILTER_VOCALS);
  if (vocals == VocalsChoice::instrumental) request.set_vocals(music::v1::VOCALS_FILTER_INSTRUMENTAL);
  return client_.listTracks(request).then([](const music::v1::ListTracksResponse& response) {
    // The response is only borrowed here, so the messages are copied into a vector that outlives
    // it.
    return std::vector<music::v1::Track>(response.tracks().begin(), response.tracks().end());
  });
}

async::Future<music::v1::ListAlbumsResponse> CatalogRemoteDatasource::fetchAlbumsPage(
    const std::string& pageToken, const std::string& query) const {
  music::v1::ListAlbumsRequest request;
  request.set_query(query);
  // An empty token asks for the first page; later pages pass on the token from the previous
  // answer.
  if (!pageToken.empty()) request.set_page_token(pageToken);
  return client_.listAlbums(request);
}

async::Future<music::v1::ListArtistsResponse> CatalogRemoteDatasource::fetchArtistsPage(
    const std::string& pageToken, const std::string& query) const {
  music::v1::ListArtistsRequest request;
  request.set_query(query);
  if (!pageToken.empty()) request.set_page_token(pageToken);
  return client_.listArtists(request);
}

async::Future<music::v1::GetAlbumResponse> CatalogRemoteDatasource::fetchAlbum(const std::string& albumId) const {
  music::v1::GetAlbumRequest request;
  request.set_album_id(albumId);
  return client_.getAlbum(request);
}

async::Future<music::v1::GetArtistResponse> CatalogRemoteDatasource::fetchArtist(const std::string& artistId) const {
  music::v1::GetArtistRequest request;
  request.set_artist_id(artistId);
  return client_.getArtist(request);
}

}  // namespace yosk::catalog
