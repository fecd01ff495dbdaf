/*
 * Loads the saved playlists and lays the user's unconfirmed changes over them. Both
 * toggleChannelSaved overloads fetch the notifier and the repository and hand them to one
 * coroutine, which differs between them only in how the library is invalidated. Screens combine
 * the two sources through isShownSaved.
 */
#include "features/library/application/saved_playlists.h"

#include "core/async/attempt.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "features/channels/application/explore_state.h"
#include "features/channels/data/channels_repository_impl.h"

namespace yosk::library {
namespace {

// Takes its arguments by value because the coroutine goes on after the caller's own variables may
// be gone; the shared pointers keep the notifier and repository alive across the wait.
async::Future<bool> toggle(std::shared_ptr<SavedOverrides> overrides,
                           std::shared_ptr<channels::ChannelsRepository> repository,
                           std::function<void()> reloadLibrary, std::string channelId, bool currentlySaved) {
  const bool next = !currentlySaved;
  overrides->set(channelId, next);
  // Chosen before the co_await: g++ 12 evaluates both arms of a conditional there.
  async::Future<void> call = async::Future<void>::value();
  if (next) {
    call = repository->saveChannel(channelId);
  } else {
    call = repository->unsaveChannel(channelId);
  }
  // Turns a failed call into a value to inspect, so that the flag can be set back below instead of
  // the error leaving the coroutine.
  auto answer = co_await async::attempt(std::move(call));
  if (answer.failed()) {
    // Writes the old value rather than removing the entry, so the override still wins over the
    // playlist's own flag.
    overrides->set(channelId, currentlySaved);
    co_return false;
  }
  reloadLibrary();
  co_return true;
}

}  // namespace

const di::FutureProvider<std::vector<channels::Playlist>> libraryChannelsProvider(
    "libraryChannelsProvider", [](di::Ref ref) {
      // The token's value isn't used here; watching it makes the list load again when it changes.
      ref.watch(channels::currentDeviceTokenProvider);
      return network::refetchAfterReconnectIfFailed(
          ref, ref.watch(channels::channelsRepositoryProvider)->listLibraryPlaylists());
    });

const di::Provider<di::AsyncValue<std::vector<channels::Playlist>>> libraryPickerPlaylistsProvider(
    "libraryPickerPlaylistsProvider",
    [](di::Ref ref) {
      return ref.watch(libraryChannelsProvider).map([](const std::vector<channels::Playlist>& playlists) {
        std::vector<channels::Playlist> named;
        for (const auto& p : playlists) {
          if (!p.name.empty()) named.push_back(p);
        }
        return named;
      });
    },
    di::Disposal::autoDispose);

void SavedOverrides::set(const std::string& channelId, bool saved) {
  // The provider is disposed once unwatched, which can happen while a toggle waits for its answer;
  // the late write is then dropped.
  if (!mounted()) return;
  auto next = state();
  next[channelId] = saved;
  setState(std::move(next));
}

const di::NotifierProvider<SavedOverrides> savedOverridesProvider("savedOverridesProvider",
                                                                  di::Disposal::autoDispose);

bool isShownSaved(const std::map<std::string, bool>& overrides, const channels::Playlist& playlist) {
  // With an override of false for a playlist whose own flag is true, the answer is false.
  const auto found = overrides.find(playlist.id);
  return found != overrides.end() ? found->second : playlist.saved;
}

async::Future<bool> toggleChannelSaved(di::ProviderContainer& container, std::string channelId,
                                       bool currentlySaved) {
  // The reload callback keeps this bare pointer, so the container must outlive the pending call.
  auto* owner = &container;
  return toggle(container.read(savedOverridesProvider.notifier()), container.read(channels::channelsRepositoryProvider),
                [owner] { owner->invalidate(libraryChannelsProvider); }, std::move(channelId), currentlySaved);
}

// Here the callback holds its own copy of the ref, not a reference to the caller's.
async::Future<bool> toggleChannelSaved(const di::Ref& ref, std::string channelId, bool currentlySaved) {
  return toggle(ref.read(savedOverridesProvider.notifier()), ref.read(channels::channelsRepositoryProvider),
                [ref] { ref.invalidate(libraryChannelsProvider); }, std::move(channelId), currentlySaved);
}

}  // namespace yosk::library
