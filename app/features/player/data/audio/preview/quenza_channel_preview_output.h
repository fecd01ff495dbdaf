#pragma once
// The preview output over an audio player of its own, made on the first play
// and kept until dispose. Its source goes through the player's route adapter
// under the role "diagnostic" when the player has one (the first load issues
// the route activation), else straight to the audio player. The volume is the
// cube-root curve of the player's master volume, read at each play and
// written before the track is loaded.
//
// Loop thread only. Each play or stop starts a new request generation; an
// older play that finds itself overtaken releases what it built and ends
// without an error. At most one preview source is held: it is cancelled and
// drained before the next one is built, and on stop and dispose.
//
// Failures of play: "the preview output was disposed" (StateError) after
// dispose; the source factory's errors; the route adapter's or the audio
// player's load errors; "the audio session was not granted for the preview"
// (StateError). Playback failures of the current request are logged (warning,
// "player.preview") and published as trackFailed; those of overtaken ones
// are dropped.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/generation.h"
#include "core/async/once_future.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/preview/channel_preview_output.h"
#include "features/player/data/audio/preview/channel_preview_source_factory.h"
#include "quenza/audio_player.h"

namespace yosk::player {

class QuenzaChannelPreviewOutput : public ChannelPreviewOutput,
                                   public std::enable_shared_from_this<QuenzaChannelPreviewOutput> {
 public:
  static constexpr const char* kLogTag = "player.preview";

  // The player's current route adapter, or none.
  using RouteAdapterReader = std::function<std::shared_ptr<playback_host::WindowsRouteAdapter>()>;
  // The player's master volume, 0 to 1.
  using MasterVolumeReader = std::function<double()>;

  static std::shared_ptr<QuenzaChannelPreviewOutput> create(std::shared_ptr<ChannelPreviewSourceFactory> sourceFactory,
                                                            RouteAdapterReader routeAdapter,
                                                            MasterVolumeReader masterVolume,
                                                            logging::ScopedAppLogger logger);
  ~QuenzaChannelPreviewOutput() override;

  async::Future<void> play(std::string trackId) override;
  async::Future<void> stop() override;
  async::Stream<ChannelPreviewOutputEvent> events() const override { return events_.stream(); }
  async::Future<void> dispose() override;

  // The preview's audio player; none before the first play and after dispose.
  const std::shared_ptr<quenza::AudioPlayer>& audioPlayer() const { return player_; }
  // Whether a preview source is held.
  bool holdsSource() const { return current_.has_value(); }

 private:
  QuenzaChannelPreviewOutput(std::shared_ptr<ChannelPreviewSourceFactory> sourceFactory,
                             RouteAdapterReader routeAdapter, MasterVolumeReader masterVolume,
                             logging::ScopedAppLogger logger);
  async::Future<void> runPlay(std::string trackId);
  async::Future<void> runStop();
  async::Future<void> runDispose();
  async::Future<void> releaseCurrent();
  std::shared_ptr<quenza::AudioPlayer> previewPlayer();
  void reportFailure(async::Generation::Token generation, std::exception_ptr error);

  std::shared_ptr<ChannelPreviewSourceFactory> sourceFactory_;
  RouteAdapterReader routeAdapter_;
  MasterVolumeReader masterVolume_;
  logging::ScopedAppLogger logger_;
  std::shared_ptr<quenza::AudioPlayer> player_;
  std::vector<async::Subscription> playerSubscriptions_;
  std::optional<PreparedPreviewSource> current_;
  async::Generation generation_;
  bool disposed_ = false;
  async::OnceFuture<void> disposal_;
  async::StreamController<ChannelPreviewOutputEvent> events_ =
      async::StreamController<ChannelPreviewOutputEvent>::broadcast();
};

}  // namespace yosk::player
