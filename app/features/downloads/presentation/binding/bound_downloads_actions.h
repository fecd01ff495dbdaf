#pragma once
// The downloads screen's actions bound to a player's container: the
// DownloadsController of downloadsControllerProvider and the launcher of
// downloadsPlaybackLauncherProvider. Loop thread only; the container must
// outlive this object.
#include "core/di/di.h"
#include "features/downloads/presentation/downloads_actions.h"

namespace yosk::downloads {

class BoundDownloadsActions final : public DownloadsActions {
 public:
  explicit BoundDownloadsActions(di::ProviderContainer& container) : container_(container) {}

  async::Future<void> downloadAll(std::vector<player::PlayerTrack> tracks) override;
  async::Future<void> download(player::PlayerTrack track) override;
  async::Future<void> retry(std::string trackId) override;
  async::Future<void> cancel(std::string trackId) override;
  async::Future<void> deleteDownload(std::string trackId) override;
  // The controller's deleteGroup for the group of these tracks.
  async::Future<void> deleteGroup(std::vector<std::string> trackIds) override;
  async::Future<void> playGroup(player::PlaybackContext context) override;

 private:
  di::ProviderContainer& container_;
};

}  // namespace yosk::downloads
