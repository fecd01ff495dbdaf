#pragma once
// The customer's library as every browsing screen sees it: the saved
// playlists, the picker's list, and the optimistic saved flags with the one
// save-and-unsave operation every save control uses. Loop thread only.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/channels/domain/channel_models.h"
#include "features/channels/domain/channels_repository.h"

namespace yosk::library {

// Kept for the container's life; reloads on a new device token, on
// invalidation and, after a failed load, once connectivity returns.
extern const di::FutureProvider<std::vector<channels::Playlist>> libraryChannelsProvider;
// The library without playlists whose name is empty, order kept.
extern const di::Provider<di::AsyncValue<std::vector<channels::Playlist>>> libraryPickerPlaylistsProvider;

// Saved flags the user changed that the loaded playlists may not show yet;
// forgotten once nothing watches them.
class SavedOverrides : public di::Notifier<std::map<std::string, bool>> {
 public:
  std::map<std::string, bool> build() override { return {}; }
  void set(const std::string& channelId, bool saved);
};
extern const di::NotifierProvider<SavedOverrides> savedOverridesProvider;

// The override when there is one, else the playlist's own flag.
bool isShownSaved(const std::map<std::string, bool>& overrides, const channels::Playlist& playlist);

// Flips the flag at once, then asks the service; on success reloads the
// library and answers true; on failure sets the flag back and answers false
// (the library is not reloaded). Never fails.
async::Future<bool> toggleChannelSaved(di::ProviderContainer& container, std::string channelId, bool currentlySaved);
async::Future<bool> toggleChannelSaved(const di::Ref& ref, std::string channelId, bool currentlySaved);

}  // namespace yosk::library
