/*
 * Forwards each repository call to the data source and maps the protobuf answer to domain values
 * once it arrives. The mapping runs only on success, so a failed call reaches the caller with its
 * error as it was. The two providers at the end chain transport, data source and repository, each
 * watching the one before it.
 */
#include "features/catalog/data/catalog_repository_impl.h"

#include "core/network/rpc/service_providers.h"
#include "features/catalog/data/catalog_mappers.h"

namespace yosk::catalog {

async::Future<std::vector<Track>> CatalogRepositoryImpl::listTracks(std::string genre, std::string mood,
                                                                    std::string query, VocalsChoice vocals) {
  // Only the tracks arrive here, so a track search has no next page to offer.
  return datasource_->fetchTracks(genre, mood, query, vocals).then([](const std::vector<music::v1::Track>& tracks) {
    std::vector<Track> out;
    out.reserve(tracks.size());
    for (const auto& t : tracks) out.push_back(toTrack(t));
    return out;
  });
}

async::Future<AlbumsPage> CatalogRepositoryImpl::listAlbums(std::string query, std::string pageToken) {
  // The data source takes the token first and the query second, the reverse of this method. Both
  // are strings, so the compiler would not notice a mix-up.
  return datasource_->fetchAlbumsPage(pageToken, query).then(
      [](const music::v1::ListAlbumsResponse& response) { return toAlbumsPage(response); });
}

async::Future<ArtistsPage> CatalogRepositoryImpl::listArtists(std::string query, std::string pageToken) {
  return datasource_->fetchArtistsPage(pageToken, query).then(
      [](const music::v1::ListArtistsResponse& response) { return toArtistsPage(response); });
}

async::Future<AlbumDetail> CatalogRepositoryImpl::getAlbum(std::string albumId) {
  return datasource_->fetchAlbum(albumId).then(
      [](const music::v1::GetAlbumResponse& response) { return toAlbumDetail(response); });
}

async::Future<ArtistDetail> CatalogRepositoryImpl::getArtist(std::string artistId) {
  return datasource_->fetchArtist(artistId).then(
      [](const music::v1::GetArtistResponse& response) { return toArtistDetail(response); });
}

const di::Provider<std::shared_ptr<const CatalogRemoteDatasource>> catalogRemoteDatasourceProvider(
    "catalogRemoteDatasourceProvider", [](di::Ref ref) {
      return std::make_shared<const CatalogRemoteDatasource>(ref.watch(network::catalogServiceClientProvider));
    });

// The lambda names the interface as its return type, since make_shared alone would give a pointer
// to the implementation.
const di::Provider<std::shared_ptr<CatalogRepository>> catalogRepositoryProvider(
    "catalogRepositoryProvider", [](di::Ref ref) -> std::shared_ptr<CatalogRepository> {
      return std::make_shared<CatalogRepositoryImpl>(ref.watch(catalogRemoteDatasourceProvider));
    });

}  // namespace yosk::catalog
