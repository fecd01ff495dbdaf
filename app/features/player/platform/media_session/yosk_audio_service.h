#pragma once
// The process-wide audio services, set up once at host start: the media
// session (one handler for every player) and the shared audio session.
#include <memory>

#include "core/async/future.h"
#include "features/player/platform/audio_session.h"
#include "features/player/platform/media_session/media_session_service.h"
#include "features/player/platform/media_session/yosk_audio_handler.h"

namespace yosk::player {

// What the media-session service is given at start.
MediaSessionConfig yoskMediaSessionConfig();
// Music playback: playback category, default mode, content type music, usage
// media, no flags, audio focus gain.
AudioSessionConfiguration musicAudioSessionConfiguration();

// Starts `service` with yoskMediaSessionConfig() and a new handler, which
// hears the service's buttons from then on, and answers that handler. The
// host keeps it for the life of the process.
async::Future<std::shared_ptr<YoskAudioHandler>> initYoskAudioService(std::shared_ptr<MediaSessionService> service);

// Configures the shared audio session (AudioSession::instance()) for music.
async::Future<void> configureAudioSession();

}  // namespace yosk::player
