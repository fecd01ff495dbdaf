#pragma once
// The catalogue repository over the remote data source, and its providers:
// the data source watches the player's catalogue transport, so another
// player or a new credential gives a new one. Both live as long as the
// player's container.
#include <memory>

#include "core/di/di.h"
#include "features/catalog/data/catalog_remote_datasource.h"
#include "features/catalog/domain/catalog_repository.h"

namespace yosk::catalog {

class CatalogRepositoryImpl final : public CatalogRepository {
 public:
  explicit CatalogRepositoryImpl(std::shared_ptr<const CatalogRemoteDatasource> datasource)
      : datasource_(std::move(datasource)) {}

  async::Future<std::vector<Track>> listTracks(std::string genre, std::string mood, std::string query,
                                               VocalsChoice vocals) override;
  async::Future<AlbumsPage> listAlbums(std::string query, std::string pageToken) override;
  async::Future<ArtistsPage> listArtists(std::string query, std::string pageToken) override;
  async::Future<AlbumDetail> getAlbum(std::string albumId) override;
  async::Future<ArtistDetail> getArtist(std::string artistId) override;

 private:
  std::shared_ptr<const CatalogRemoteDatasource> datasource_;
};

extern const di::Provider<std::shared_ptr<const CatalogRemoteDatasource>> catalogRemoteDatasourceProvider;
extern const di::Provider<std::shared_ptr<CatalogRepository>> catalogRepositoryProvider;

}  // namespace yosk::catalog
