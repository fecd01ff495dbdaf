/*
 * Turns each repository call into a stored promise and returns its future, so a test decides when
 * and in which order the answers arrive. A test finds the call in the list of its operation,
 * checks its argument and completes its answer.
 */
#pragma once
// A channel repository whose every call waits until the test answers it.
// Calls are kept in order per operation; at destruction the unanswered ones
// fail, so that no waiting coroutine outlives the test.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "features/channels/domain/channels_repository.h"

namespace yosk::channels::testing {

class FakeChannelsRepository final : public ChannelsRepository {
 public:
  template <class T>
  struct Call {
    // For saves this also holds the verb, as in "save ch" or "unsave ch".
    std::string arg;  // the channel id, or the query text ("" without one)
    ChannelQuery query;
    async::Promise<T> answer;
  };

  ~FakeChannelsRepository() override { failPending(); }

  async::Future<ExploreContext> getExploreContext() override { return add(contexts, {}); }
  async::Future<ChannelTaxonomy> listTaxonomy() override { return add(taxonomies, {}); }
  async::Future<PlaylistPage> listChannels(ChannelQuery query) override {
    // Does not go through add because the whole query is kept as well. The text is copied out
    // first, since the next step moves the query away.
    auto& call = pages.emplace_back();
    call.arg = query.query.value_or("");
    call.query = std::move(query);
    return call.answer.future();
  }
  async::Future<ChannelDetailMeta> getChannelMeta(std::string channelId) override {
    return add(metas, std::move(channelId));
  }
  async::Future<std::vector<Playlist>> listLibraryPlaylists() override { return add(libraries, {}); }
  // Saves and unsaves share one list, so a test sees their order relative to each other; the
  // prefix tells them apart.
  async::Future<void> saveChannel(std::string channelId) override { return add(saves, "save " + channelId); }
  async::Future<void> unsaveChannel(std::string channelId) override { return add(saves, "unsave " + channelId); }

  // A test may also call this early: it fails what is open at that moment, and later calls wait
  // again.
  void failPending() {
    failAll(contexts);
    failAll(taxonomies);
    failAll(pages);
    failAll(metas);
    failAll(libraries);
    failAll(saves);
  }

  std::vector<Call<ExploreContext>> contexts;
  std::vector<Call<ChannelTaxonomy>> taxonomies;
  std::vector<Call<PlaylistPage>> pages;
  std::vector<Call<ChannelDetailMeta>> metas;
  std::vector<Call<std::vector<Playlist>>> libraries;
  std::vector<Call<void>> saves;

 private:
  template <class T>
  static async::Future<T> add(std::vector<Call<T>>& calls, std::string arg) {
    // The reference is used only within this call: the next call may grow the vector and move its
    // elements.
    auto& call = calls.emplace_back();
    call.arg = std::move(arg);
    return call.answer.future();
  }
  template <class T>
  static void failAll(std::vector<Call<T>>& calls) {
    for (auto& call : calls) {
      // Calls the test has answered keep their answer.
      if (!call.answer.isCompleted()) call.answer.completeError(std::runtime_error("test over"));
    }
  }
};

// Without a name, id "p1" gives "Playlist p1".
inline Playlist playlist(std::string id, std::string name = "") {
  Playlist p;
  p.id = id;
  p.name = name.empty() ? "Playlist " + id : std::move(name);
  return p;
}

// The total is independent of the ids given, so a page of two can belong to a listing of fifty.
inline PlaylistPage page(std::vector<std::string> ids, std::int32_t total, std::optional<std::string> next) {
  PlaylistPage out;
  for (auto& id : ids) out.playlists.push_back(playlist(id));
  out.totalSize = total;
  out.nextPageToken = std::move(next);
  return out;
}

}  // namespace yosk::channels::testing
