#pragma once
// Catalogue messages to the app's catalogue values. Tracks keep an empty
// artwork address as it is; albums and artists turn it into none. A
// missing album or artist maps to one with empty fields.
#include "features/catalog/domain/catalog_models.h"
#include "yosk/music/v1/catalog.pb.h"
#include "yosk/music/v1/types.pb.h"

namespace yosk::catalog {

Track toTrack(const music::v1::Track& track);
Album toAlbum(const music::v1::Album& album);
Artist toArtist(const music::v1::Artist& artist);
AlbumsPage toAlbumsPage(const music::v1::ListAlbumsResponse& response);
ArtistsPage toArtistsPage(const music::v1::ListArtistsResponse& response);
AlbumDetail toAlbumDetail(const music::v1::GetAlbumResponse& response);
ArtistDetail toArtistDetail(const music::v1::GetArtistResponse& response);

}  // namespace yosk::catalog
