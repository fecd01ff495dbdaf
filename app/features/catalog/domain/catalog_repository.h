#pragma once
// Where the search, album, artist and library screens read the catalogue:
// the catalogue service, nothing cached. Loop thread only; a failed call
// fails the returned future with the transport's error, unchanged.
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/catalog/domain/catalog_models.h"

namespace yosk::catalog {

class CatalogRepository {
 public:
  virtual ~CatalogRepository() = default;

  // The first page of matching tracks, in the service's order.
  virtual async::Future<std::vector<Track>> listTracks(std::string genre, std::string mood, std::string query,
                                                       VocalsChoice vocals) = 0;
  virtual async::Future<AlbumsPage> listAlbums(std::string query, std::string pageToken = "") = 0;
  virtual async::Future<ArtistsPage> listArtists(std::string query, std::string pageToken = "") = 0;
  virtual async::Future<AlbumDetail> getAlbum(std::string albumId) = 0;
  virtual async::Future<ArtistDetail> getArtist(std::string artistId) = 0;
};

}  // namespace yosk::catalog
