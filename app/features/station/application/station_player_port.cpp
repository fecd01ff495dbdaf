/*
 * Adapts the station's player interface to the app's player providers. Each call looks its target
 * up through ref_ at that moment instead of holding it; slot requests go to the session
 * controller, the rest to the now-playing notifier or its state, of which the getters read only
 * the settled part.
 */
#include "features/station/application/station_player_port.h"

#include "features/player/application/playback_session_controller.h"

namespace yosk::station {
namespace {

class NowPlayingStationPlayer : public StationPlayerPort {
 public:
  explicit NowPlayingStationPlayer(di::Ref ref) : ref_(std::move(ref)) {}

  void pause() override { notifier()->pause(); }
  // Neither future is awaited, so the call can return before both settings have taken effect.
  void setStationPlayMode() override {
    auto shuffling = notifier()->setShuffle(false);
    auto looping = notifier()->setLoopMode(player::VenueLoopMode::all);
  }
  async::Future<player::PlaybackSlotAdmission> ensureSlot(std::string channelId) override {
    return ref_.read(player::playbackSessionControllerProvider)->ensureSlot(std::move(channelId));
  }
  async::Future<void> applyResolvedChannel(player::PlaybackContext context,
                                           player::ScheduledSlotPlayer::ApplyOptions options) override {
    return notifier()->applyResolvedChannel(std::move(context), std::move(options));
  }
  // Nothing settled and a settled state without a track both give nullopt, so callers can't tell
  // them apart.
  std::optional<std::string> currentTrackId() const override {
    const auto value = ref_.read(player::nowPlayingNotifierProvider);
    const auto* settled = value.settled();
    if (!settled || !settled->track) return std::nullopt;
    return settled->track->id;
  }
  std::optional<player::PlaybackIntent> settledIntent() const override {
    const auto value = ref_.read(player::nowPlayingNotifierProvider);
    const auto* settled = value.settled();
    if (!settled) return std::nullopt;
    return settled->intent;
  }

 private:
  std::shared_ptr<player::NowPlayingNotifier> notifier() const {
    return ref_.read(player::nowPlayingNotifierProvider.notifier());
  }
  di::Ref ref_;
};

}  // namespace

const di::Provider<std::shared_ptr<StationPlayerPort>> stationPlayerPortProvider(
    "stationPlayerPortProvider",
    [](di::Ref ref) -> std::shared_ptr<StationPlayerPort> { return std::make_shared<NowPlayingStationPlayer>(ref); });

}  // namespace yosk::station
