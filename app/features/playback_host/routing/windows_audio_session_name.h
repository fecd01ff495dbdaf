#pragma once
// Here the "Windows audio session" name is libmpv's audio-client-name: PulseAudio's stream name.
#include <string>

namespace yosk::playback_host {

// The name under which a player's audio is listed by the sound server:
// "YOSK ZUV — <player name>", the name cut to 39 UTF-16 code units and "…"
// when it is longer than 40; "YOSK ZUV" for a blank name.
std::string windowsAudioSessionName(const std::string& playerName);

// A fresh one-time activation key: four secure-random 32-bit words, each as 8
// lowercase hexadecimal digits, 32 characters in all.
std::string newActivationKey();

}  // namespace yosk::playback_host
