#pragma once
// The support feature's window onto one player's playback: it reads what the
// player does to build a snapshot and carries out the restorer's steps on
// the player, its station and its own schedule. It holds no state; ordering
// comes from the player's support-operation chain and the restorer's chain.
//
// Loop thread only. Every failure is raised to the caller.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "features/gateway/application/remote_control_ports.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/support/application/support_playback_restorer.h"
#include "features/support/application/support_schedule_ports.h"
#include "features/support/domain/support_server_clock.h"

namespace yosk::support {

struct SupportPlaybackRuntimeBindings {
  std::shared_ptr<player::NowPlayingNotifier> player;
  std::function<std::optional<player::NowPlaying>()> settledNowPlaying;
  std::function<player::PlayerPlaybackOptions()> options;
  std::function<player::PlayerVolume()> volume;
  std::function<async::Future<void>(bool muted)> setMuted;
  std::function<player::PlaybackSourceAttribution()> attribution;
  std::function<std::shared_ptr<gateway::RemoteStationPort>()> stations;
  std::function<std::shared_ptr<SupportOwnSchedule>()> schedule;
  std::function<std::string()> pairingId;
  std::shared_ptr<SupportServerClock> clock;
};

class SupportPlaybackRuntime final : public SupportPlaybackRestorationPort {
 public:
  explicit SupportPlaybackRuntime(SupportPlaybackRuntimeBindings bindings);

  SupportPlaybackSnapshot snapshot(const std::string& supportSessionId, const std::string& clientInstanceId) const;

  async::Future<SupportAuthoritativeScheduleState> refreshSchedule() override;
  async::Future<void> restoreScheduleChannel(const std::string& channelId) override;
  async::Future<void> restoreChannel(const std::string& channelId) override;
  async::Future<void> restoreStation(const std::string& stationId) override;
  async::Future<void> setLoopMode(player::VenueLoopMode mode) override;
  async::Future<void> setShuffle(bool enabled) override;
  async::Future<void> setVolume(int percent) override;
  async::Future<void> setMuted(bool muted) override;
  async::Future<void> setPlaying(bool playing) override;
  async::Future<void> drain() override;

 private:
  Instant serviceTime() const;
  async::Future<void> send(player::SupportPlaybackCommand command);

  SupportPlaybackRuntimeBindings b_;
};

}  // namespace yosk::support
