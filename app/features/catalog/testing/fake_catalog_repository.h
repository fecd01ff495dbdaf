/*
 * Records what the code under test asks of the catalogue and leaves one promise per request for
 * the test to complete. An override passes its arguments to add, which stores them as text in the
 * list for that kind of request and returns the promise's future. The fake keeps entries in call
 * order and does not remove them once answered, so an index goes on naming the same call.
 */
#pragma once
// A catalogue repository whose every call waits until the test answers it;
// unanswered calls fail at destruction.
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/catalog/domain/catalog_repository.h"

namespace yosk::catalog::testing {

class FakeCatalogRepository final : public CatalogRepository {
 public:
  template <class T>
  struct Call {
    std::vector<std::string> args;
    async::Promise<T> answer;
  };

  ~FakeCatalogRepository() override { failPending(); }

  async::Future<std::vector<Track>> listTracks(std::string genre, std::string mood, std::string query,
                                               VocalsChoice vocals) override {
    // The enum goes in as its number, so the fourth argument is text such as "0", not an
    // enumerator's name.
    return add(tracks, {genre, mood, query, std::to_string(static_cast<int>(vocals))});
  }
  async::Future<AlbumsPage> listAlbums(std::string query, std::string pageToken) override {
    return add(albums, {query, pageToken});
  }
  async::Future<ArtistsPage> listArtists(std::string query, std::string pageToken) override {
    return add(artists, {query, pageToken});
  }
  async::Future<AlbumDetail> getAlbum(std::string albumId) override { return add(albumDetails, {albumId}); }
  async::Future<ArtistDetail> getArtist(std::string artistId) override { return add(artistDetails, {artistId}); }

  void failPending() {
    failAll(tracks);
    failAll(albums);
    failAll(artists);
    failAll(albumDetails);
    failAll(artistDetails);
  }

  std::vector<Call<std::vector<Track>>> tracks;
  std::vector<Call<AlbumsPage>> albums;
  std::vector<Call<ArtistsPage>> artists;
  std::vector<Call<AlbumDetail>> albumDetails;
  std::vector<Call<ArtistDetail>> artistDetails;

 private:
  template <class T>
  static async::Future<T> add(std::vector<Call<T>>& calls, std::vector<std::string> args) {
    // This reference holds only until the next emplace_back on the list, which may move the
    // entries; the same goes for one a test takes.
    auto& call = calls.emplace_back();
    call.args = std::move(args);
    return call.answer.future();
  }
  template <class T>
  static void failAll(std::vector<Call<T>>& calls) {
    for (auto& call : calls) {
      // An answered promise is skipped, so failPending may run in mid-test and again from the
      // destructor.
      if (!call.answer.isCompleted()) call.answer.completeError(std::runtime_error("test over"));
    }
  }
};

}  // namespace yosk::catalog::testing
