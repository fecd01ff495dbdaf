#pragma once
// The player's audio-quality setting: which encoding of a track it asks for.
namespace yosk::player {

enum class AudioQuality { mp3128, mp3320, lossless };

}  // namespace yosk::player
