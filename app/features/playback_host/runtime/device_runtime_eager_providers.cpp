#include "features/playback_host/runtime/device_runtime_eager_providers.h"

#include "features/gateway/application/device_control.h"
#include "features/gateway/application/live_log_providers.h"
#include "features/playback_health/application/playback_issue_display_controller.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/reporting/application/reporting_providers.h"
#include "features/reporting/application/telemetry_log_sink.h"
#include "features/schedule/application/local_schedule_evaluator.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"
#include "features/station/application/station_playback_controller.h"
#include "features/support/application/support_providers.h"

namespace yosk::playback_host {

std::vector<DeviceRuntimeEagerProvider> deviceRuntimeEagerProviders() {
  return {
      player::stopPlaybackOnUnpairProvider,
      gateway::deviceControlProvider,
      player::audioEngineProvider,
      player::nowPlayingNotifierProvider,
      station::stationPlaybackControllerProvider,
      schedule::localScheduleEvaluatorProvider,
      reporting::reportingServiceProvider,
      gateway::liveLogSessionProvider,
      support::supportSessionStateProvider,
      // Built here until a shell watches it.
      health::healthDiagnosticsCoordinatorProvider,
      // Kept by the shell's diagnostics gate once there is one; until then
      // here, so that client logs ship (and are discarded on withdrawal).
      reporting::telemetryLogSinkProvider,
      reporting::telemetryRevocationProvider,
      // Lives with the player, shown or not: every player of the host judges
      // its own playback and logs its issues, not only the one on screen.
      playback_health::playbackIssueDisplayControllerProvider,
  };
}

}  // namespace yosk::playback_host
