/*
 * Converts the audio quality to and from its stored text; reading compares against the writer's
 * own texts, so the two directions cannot drift apart.
 */
#include "features/player/domain/audio_quality.h"

namespace yosk::player {

std::string_view audioQualityStorageText(AudioQuality quality) {
  switch (quality) {
    case AudioQuality::mp3128:
      return "mp3_128";
    case AudioQuality::mp3320:
      return "mp3_320";
    case AudioQuality::lossless:
      return "lossless";
  }
  return "mp3_128";
}

AudioQuality audioQualityFromStorage(std::optional<std::string_view> text) {
  if (!text) return AudioQuality::mp3128;
  // A new quality must be added here too, or its stored text reads back as mp3128.
  for (const auto quality : {AudioQuality::mp3128, AudioQuality::mp3320, AudioQuality::lossless}) {
    if (audioQualityStorageText(quality) == *text) return quality;
  }
  return AudioQuality::mp3128;
}

}  // namespace yosk::player
