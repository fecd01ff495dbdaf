#pragma once
// "co.yosk.music/audio_output": whether any audio output exists, and a way
// to open the desktop's sound settings so that the user can pick or repair one.
// Thread: the UI thread.
#include <functional>
#include <optional>
#include <string>

#include "core/platform/channels/method_channel.h"

namespace yosk::host {

inline constexpr const char* kAudioOutputChannel = "co.yosk.music/audio_output";

struct AudioOutputOps {
  // The number of outputs, asked afresh; nullopt when it cannot be told.
  std::function<std::optional<std::size_t>()> countOutputs;
  // Starts a sound-settings program; true when one started.
  std::function<bool()> showSoundSettings;
};

std::string queryAudioOutputStatus(const AudioOutputOps& ops);
void handleAudioOutputCall(const channels::MethodCall& call, channels::MethodResult result, const AudioOutputOps& ops);

// Starts the first installed sound-settings program of a fixed list, with a
// fixed argument list and no shell.
bool launchSoundSettings();

}  // namespace yosk::host
