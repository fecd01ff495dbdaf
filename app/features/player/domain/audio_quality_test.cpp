/*
 * Checks that each quality survives being written and read back, that the stored texts stay fixed,
 * and that other input falls back to mp3128.
 */
#include "features/player/domain/audio_quality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace yosk::player {
namespace {

TEST(AudioQualityTest, StorageTextsRoundTripAndAnythingElseReadsAsTheLowestQuality) {
  for (const auto quality : {AudioQuality::mp3128, AudioQuality::mp3320, AudioQuality::lossless}) {
    EXPECT_EQ(audioQualityFromStorage(audioQualityStorageText(quality)), quality);
  }
  // The round trip alone would still pass if a text were renamed, yet preferences already stored
  // would no longer match.
  EXPECT_EQ(audioQualityStorageText(AudioQuality::mp3128), "mp3_128");
  EXPECT_EQ(audioQualityStorageText(AudioQuality::mp3320), "mp3_320");
  EXPECT_EQ(audioQualityStorageText(AudioQuality::lossless), "lossless");
  // Near misses in case, trailing space and underscore: matching is exact.
  const std::vector<std::string> others = {"", "MP3_320", "Lossless", "mp3_320 ", "mp3320", "flac"};
  for (const auto& text : others) {
    EXPECT_EQ(audioQualityFromStorage(text), AudioQuality::mp3128) << text;
  }
  EXPECT_EQ(audioQualityFromStorage(std::nullopt), AudioQuality::mp3128);
}

}  // namespace
}  // namespace yosk::player
