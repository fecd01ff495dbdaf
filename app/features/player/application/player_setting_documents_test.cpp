// The stored documents of volume and play mode: the exact text written, and
// which texts read back and which read as none.
#include "features/player/application/player_setting_documents.h"

#include <gtest/gtest.h>

namespace yosk::player {
namespace {

// Compares whole strings, so a changed key order, an added space or another number format fails
// here. The default volume is written as 1.0 and not 1, because the encoder stores a double.
TEST(PlayerSettingDocuments, WritesCompactJsonInAFixedKeyOrder) {
  EXPECT_EQ(encodeVolume({0.35, true}), R"({"schemaVersion":1,"level":0.35,"muted":true})");
  EXPECT_EQ(encodeVolume({}), R"({"schemaVersion":1,"level":1.0,"muted":false})");
  EXPECT_EQ(encodePlaybackOptions({VenueLoopMode::one, true}),
            R"({"schemaVersion":1,"loopMode":"one","shuffleEnabled":true})");
  EXPECT_EQ(encodePlaybackOptions({}), R"({"schemaVersion":1,"loopMode":"all","shuffleEnabled":false})");
}

// Sends values through encode and decode: 101 levels with mute off and on, then three loop modes
// with shuffle off and on.
TEST(PlayerSettingDocuments, EveryValueReadsBackAsWritten) {
  for (int percent = 0; percent <= 100; ++percent) {
    for (const bool muted : {false, true}) {
      // The division is by a double, so 35 gives 0.35; integer division would give 0 for
      // everything below 100.
      const PlayerVolume volume{percent / 100.0, muted};
      EXPECT_EQ(decodeVolume(encodeVolume(volume)), volume) << percent;
    }
  }
  for (const auto mode : {VenueLoopMode::off, VenueLoopMode::all, VenueLoopMode::one}) {
    for (const bool shuffle : {false, true}) {
      const PlayerPlaybackOptions options{mode, shuffle};
      EXPECT_EQ(decodePlaybackOptions(encodePlaybackOptions(options)), options);
    }
  }
}

TEST(PlayerSettingDocuments, VolumeDocuments) {
  // The first three rows read back: whole-number levels at both ends of the range, keys in another
  // order, and an extra key that is ignored. The rest read as none; 1.01 and -0.01 lie just
  // outside the range, and a 0 for muted shows that a number does not pass as a boolean.
  const struct {
    const char* text;
    std::optional<PlayerVolume> want;
  } cases[] = {
      {R"({"schemaVersion":1,"level":0,"muted":false})", PlayerVolume{0.0, false}},
      {R"({"muted":true,"level":1,"schemaVersion":1})", PlayerVolume{1.0, true}},
      {R"({"schemaVersion":1,"level":0.5,"muted":false,"later":"kept out"})", PlayerVolume{0.5, false}},
      {R"({"schemaVersion":2,"level":0.5,"muted":false})", std::nullopt},
      {R"({"schemaVersion":"1","level":0.5,"muted":false})", std::nullopt},
      {R"({"level":0.5,"muted":false})", std::nullopt},
      {R"({"schemaVersion":1,"level":1.01,"muted":false})", std::nullopt},
      {R"({"schemaVersion":1,"level":-0.01,"muted":false})", std::nullopt},
      {R"({"schemaVersion":1,"level":"0.5","muted":false})", std::nullopt},
      {R"({"schemaVersion":1,"level":null,"muted":false})", std::nullopt},
      {R"({"schemaVersion":1,"level":0.5})", std::nullopt},
      {R"({"schemaVersion":1,"level":0.5,"muted":0})", std::nullopt},
      {R"([1,0.5,false])", std::nullopt},
      {R"({"schemaVersion":1,"level":0.5,"muted":false)", std::nullopt},
      {"", std::nullopt},
      {"0.5", std::nullopt},
  };
  // The text is added to the failure message because the rows have no names.
  for (const auto& c : cases) EXPECT_EQ(decodeVolume(c.text), c.want) << c.text;
}

TEST(PlayerSettingDocuments, PlayModeDocuments) {
  // The first two rows read back, the second with its keys reordered. "All" fails because the
  // match is case-sensitive, and a numeric loop mode fails on its type before any lookup. The text
  // null is valid JSON but not an object, so it reads as none, like the unclosed brace after it.
  const struct {
    const char* text;
    std::optional<PlayerPlaybackOptions> want;
  } cases[] = {
      {R"({"schemaVersion":1,"loopMode":"off","shuffleEnabled":true})", PlayerPlaybackOptions{VenueLoopMode::off, true}},
      {R"({"shuffleEnabled":false,"loopMode":"one","schemaVersion":1})", PlayerPlaybackOptions{VenueLoopMode::one, false}},
      {R"({"schemaVersion":1,"loopMode":"All","shuffleEnabled":false})", std::nullopt},
      {R"({"schemaVersion":1,"loopMode":"repeat","shuffleEnabled":false})", std::nullopt},
      {R"({"schemaVersion":1,"loopMode":1,"shuffleEnabled":false})", std::nullopt},
      {R"({"schemaVersion":1,"loopMode":"all","shuffleEnabled":"true"})", std::nullopt},
      {R"({"schemaVersion":1,"loopMode":"all"})", std::nullopt},
      {R"({"schemaVersion":0,"loopMode":"all","shuffleEnabled":false})", std::nullopt},
      {R"({"loopMode":"all","shuffleEnabled":false})", std::nullopt},
      {"null", std::nullopt},
      {"{", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decodePlaybackOptions(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace yosk::player
