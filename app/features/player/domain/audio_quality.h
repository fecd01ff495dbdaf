#pragma once
// The player's audio-quality setting: which encoding of a track it asks for.
#include <optional>
#include <string_view>

namespace yosk::player {

enum class AudioQuality { mp3128, mp3320, lossless };

// The preference texts: "mp3_128", "mp3_320", "lossless".
std::string_view audioQualityStorageText(AudioQuality quality);
// Any other text, or none, reads as mp3128: an unknown value never blocks playback.
AudioQuality audioQualityFromStorage(std::optional<std::string_view> text);

}  // namespace yosk::player
