#pragma once
// One unary call of the catalogue service per operation over the player's
// authorised transport. Loop thread only; errors come back unchanged.
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/catalog/domain/catalog_models.h"
#include "gen/service_clients.h"

namespace yosk::catalog {

class CatalogRemoteDatasource {
 public:
  explicit CatalogRemoteDatasource(std::shared_ptr<rpc::Transport> transport) : client_(std::move(transport)) {}

  // The query always; genre and mood only when non-empty; vocals only when
  // not `any`; never a page size, token or language. The response's tracks.
  async::Future<std::vector<music::v1::Track>> fetchTracks(const std::string& genre, const std::string& mood,
                                                           const std::string& query, VocalsChoice vocals) const;
  // The query; the token only when non-empty; the service's page size.
  async::Future<music::v1::ListAlbumsResponse> fetchAlbumsPage(const std::string& pageToken,
                                                               const std::string& query) const;
  async::Future<music::v1::ListArtistsResponse> fetchArtistsPage(const std::string& pageToken,
                                                                 const std::string& query) const;
  async::Future<music::v1::GetAlbumResponse> fetchAlbum(const std::string& albumId) const;
  async::Future<music::v1::GetArtistResponse> fetchArtist(const std::string& artistId) const;

 private:
  music::v1::CatalogServiceClient client_;
};

}  // namespace yosk::catalog
