/*
 * Checks the index's text form, its time format and the track file names by fixed examples. The
 * encoder tests compare exact text and then decode it again, so a change in either direction
 * shows. The refusal test starts from one valid document and spoils a single point per case, which
 * ties each refusal to its cause. The name tests map ids to file names and back, and measure the
 * longest names against a 255-byte file name.
 */
#include "features/player/data/cache/track_cache_index.h"

#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "features/player/data/cache/track_cache_names.h"

namespace yosk::player::cache {
namespace {

using namespace std::chrono_literals;

// Dereferences the result unchecked, so it is only for literals that parse.
IndexTime at(const char* text) { return *parseIndexTime(text); }

TEST(TrackCacheIndexTest, WritesCanonicalCompactJsonAndReadsItBack) {
  TrackCacheIndex index;
  index.vaultGeneration = 7;
  // "t\"2" comes before "t1" here and in the expected text: entries keep their vector order and
  // are not sorted by id.
  index.entries.push_back({"t\"2", 1070, "audio/mpeg", "mp3_320", at("2026-01-05T09:00:01.250Z"), {"single"}});
  // A missing quality must come out as null and an empty pin set as [], because the decoder
  // refuses an entry that lacks either field.
  index.entries.push_back({"t1", 5000, "audio/flac", std::nullopt, at("1999-12-31T23:59:59.999Z"), {}});
  // Owners sort by UTF-16 units: "B" < "_" < "a", and U+1F600 (a surrogate
  // pair) before U+FFFD, unlike their UTF-8 bytes.
  index.retention["a"] = {"t1"};
  // Given as t9, t1 but expected as t1, t9: the set orders the ids, whatever order they were
  // inserted in.
  index.retention["_"] = {"t9", "t1"};
  index.retention["B"] = {"x"};
  index.retention["\xF0\x9F\x98\x80"] = {"y"};
  index.retention["\xEF\xBF\xBD"] = {"z"};
  const std::string text = encodeTrackCacheIndex(index);
  EXPECT_EQ(text,
            "{\"entries\":["
            "{\"bytes\":1070,\"contentType\":\"audio/mpeg\",\"lastUsedAt\":\"2026-01-05T09:00:01.250Z\","
            "\"pinnedBy\":[\"single\"],\"quality\":\"mp3_320\",\"trackId\":\"t\\\"2\"},"
            "{\"bytes\":5000,\"contentType\":\"audio/flac\",\"lastUsedAt\":\"1999-12-31T23:59:59.999Z\","
            "\"pinnedBy\":[],\"quality\":null,\"trackId\":\"t1\"}],"
            "\"retention\":{\"B\":[\"x\"],\"_\":[\"t1\",\"t9\"],\"a\":[\"t1\"],"
            "\"\xF0\x9F\x98\x80\":[\"y\"],\"\xEF\xBF\xBD\":[\"z\"]},"
            "\"schemaVersion\":1,\"vaultGeneration\":7}");
  EXPECT_EQ(decodeTrackCacheIndex(text), index);
}

TEST(TrackCacheIndexTest, EscapesOnlyWhatCanonicalTextEscapes) {
  TrackCacheIndex index;
  // The escape \x01 ends at the slash, which is no hex digit, so this is one control byte followed
  // by "/". The entry also shows that an empty content type and a size of 1 are accepted.
  index.entries.push_back({"a\n\t\x01/\\\xC3\xA9", 1, "", std::nullopt, at("2026-01-05T09:00:00.000Z"), {}});
  const std::string text = encodeTrackCacheIndex(index);
  EXPECT_NE(text.find("\"trackId\":\"a\\n\\t\\u0001/\\\\\xC3\xA9\""), std::string::npos) << text;
  EXPECT_EQ(decodeTrackCacheIndex(text), index);
}

TEST(TrackCacheIndexTest, RefusesEveryOtherForm) {
  const std::string entry =
      R"({"bytes":10,"contentType":"audio/mpeg","lastUsedAt":"2026-01-05T09:00:00.000Z","pinnedBy":[],"quality":null,"trackId":"a"})";
  const auto doc = [](const std::string& entries, const std::string& rest = R"("retention":{},"schemaVersion":1,"vaultGeneration":0)") {
    return "{\"entries\":[" + entries + "]," + rest + "}";
  };
  // Replaces the first occurrence of `from` in the valid entry. A `from` that does not occur makes
  // replace throw std::out_of_range, so a mistyped case fails instead of testing an unchanged
  // document.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string e = entry;
    e.replace(e.find(from), from.size(), to);
    return doc(e);
  };
  // The base document must be readable, or every case below would be refused for a reason other
  // than the one it names.
  ASSERT_NO_THROW(decodeTrackCacheIndex(doc(entry)));
  ASSERT_NO_THROW(decodeTrackCacheIndex(" " + doc(entry) + "\n")) << "white space is not refused";
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"not JSON", "{\"entries\":["},
      {"empty file", ""},
      {"a list", "[]"},
      {"another schema version", doc(entry, R"("retention":{},"schemaVersion":2,"vaultGeneration":0)")},
      {"a missing field", doc(entry, R"("retention":{},"schemaVersion":1)")},
      {"an extra field", doc(entry, R"("retention":{},"schemaVersion":1,"vaultGeneration":0,"x":1)")},
      {"a negative generation", doc(entry, R"("retention":{},"schemaVersion":1,"vaultGeneration":-1)")},
      {"a fractional generation", doc(entry, R"("retention":{},"schemaVersion":1,"vaultGeneration":1.5)")},
      {"duplicate track ids", doc(entry + "," + entry)},
      {"an empty track id", with("\"trackId\":\"a\"", "\"trackId\":\"\"")},
      {"zero bytes", with("\"bytes\":10", "\"bytes\":0")},
      {"bytes as text", with("\"bytes\":10", "\"bytes\":\"10\"")},
      {"a quality that is a number", with("\"quality\":null", "\"quality\":3")},
      {"a time without milliseconds", with(".000Z", "Z")},
      {"a time with a zone", with(".000Z", ".000+01:00")},
      {"an impossible date", with("2026-01-05", "2026-02-30")},
      {"an empty owner in pins", with("\"pinnedBy\":[]", "\"pinnedBy\":[\"\"]")},
      {"an entry field missing", with(",\"quality\":null", "")},
      {"an entry field extra", with("\"quality\":null", "\"quality\":null,\"x\":1")},
      {"an empty retention set", doc(entry, R"("retention":{"o":[]},"schemaVersion":1,"vaultGeneration":0)")},
      {"an empty retained id", doc(entry, R"("retention":{"o":[""]},"schemaVersion":1,"vaultGeneration":0)")},
      {"an empty retention owner", doc(entry, R"("retention":{"":["a"]},"schemaVersion":1,"vaultGeneration":0)")},
  };
  for (const auto& [name, text] : cases) {
    try {
      decodeTrackCacheIndex(text);
      // Reached only when decoding returned. An exception of another type passes the handler below
      // and fails the test too.
      ADD_FAILURE() << name << " was read";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "track cache index is malformed") << name;
    }
  }
}

TEST(TrackCacheIndexTest, TimesKeepMillisecondsInUtc) {
  const IndexTime t = at("2026-01-05T09:00:01.007Z");
  EXPECT_EQ(formatIndexTime(t), "2026-01-05T09:00:01.007Z");
  // 1.007 s plus 1.001 s is 2.008 s: the milliseconds carry into the seconds and keep their
  // leading zeros.
  EXPECT_EQ(formatIndexTime(t + 1001ms), "2026-01-05T09:00:02.008Z");
  EXPECT_EQ(formatIndexTime(IndexTime{}), "1970-01-01T00:00:00.000Z");
  // 2028 is a leap year, so 29 February parses, and one millisecond later it is 1 March.
  EXPECT_EQ(formatIndexTime(at("2028-02-29T23:59:59.999Z") + 1ms), "2028-03-01T00:00:00.000Z");
  // In turn: hour 24, month 13, a space for the "T", four fraction digits and a leading sign.
  for (const char* bad : {"2026-01-05T24:00:00.000Z", "2026-13-01T00:00:00.000Z", "2026-01-05 09:00:00.000Z",
                          "2026-01-05T09:00:00.0000Z", "+2026-01-05T09:00:00.000Z"}) {
    EXPECT_FALSE(parseIndexTime(bad)) << bad;
  }
}

TEST(TrackCacheNamesTest, ContainerNamesArePaddedBase64UrlOfTheIdBytes) {
  // One, two and three bytes cover each padding length. The bytes FB FF give the sextets 62, 63
  // and 60, hence "-_8=", which shows the URL alphabet.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a", "YQ==.enc"},
      {"ab", "YWI=.enc"},
      {"abc", "YWJj.enc"},
      {"\xFB\xFF", "-_8=.enc"},
      {"track/../x?", "dHJhY2svLi4veD8=.enc"},
      {"\xC3\xA9t\xC3\xA9", "w6l0w6k=.enc"},
  };
  for (const auto& [id, name] : cases) {
    EXPECT_EQ(TrackCacheNames::containerName(id), name) << id;
    EXPECT_EQ(TrackCacheNames::temporaryName(id), name + ".tmp");
    EXPECT_EQ(TrackCacheNames::trackIdOf(name), id) << name;
  }
  const std::string unique = TrackCacheNames::uniqueTemporaryName("a");
  ASSERT_EQ(unique.size(), std::string("YQ==.enc.12345678.tmp").size()) << unique;
  EXPECT_TRUE(unique.starts_with("YQ==.enc.") && unique.ends_with(".tmp")) << unique;
  // The search starts at 9, the length of "YQ==.enc.". Eight hex digits fill positions 9 to 16, so
  // the first other character is the dot at 17.
  EXPECT_EQ(unique.find_first_not_of("0123456789abcdef", 9), 17u) << unique;
  EXPECT_NE(unique, TrackCacheNames::uniqueTemporaryName("a"));

  // "YR==" would also decode to "a", with leftover bits set. Accepting it would give one id two
  // file names.
  for (const char* other : {"YQ.enc", "YQ=.enc", "YR==.enc", "YQ==", "YQ==.enc.tmp", "Y Q==.enc", ".enc", "=.enc"}) {
    EXPECT_FALSE(TrackCacheNames::trackIdOf(other)) << other;
  }
}

TEST(TrackCacheNamesTest, EveryNameOfTheLongestCacheableIdFitsAFileName) {
  const std::string longest(TrackCacheNames::kMaxTrackIdBytes, 'x');
  EXPECT_TRUE(TrackCacheNames::canCache(longest));
  EXPECT_LE(TrackCacheNames::containerName(longest).size(), 255u);
  EXPECT_LE(TrackCacheNames::temporaryName(longest).size(), 255u);
  EXPECT_LE(TrackCacheNames::uniqueTemporaryName(longest).size(), 255u);
  const std::string longer = longest + "x";
  EXPECT_FALSE(TrackCacheNames::canCache(longer));
  // A unique name has 4 characters per started group of 3 id bytes, plus 17 for ".enc.", 8 digits
  // and ".tmp". 177 bytes give 236 + 17 = 253, and 178 give 240 + 17 = 257, so the limit falls on
  // a full group.
  EXPECT_GT(TrackCacheNames::uniqueTemporaryName(longer).size(), 255u) << "the limit is the tightest one";
  EXPECT_FALSE(TrackCacheNames::canCache(""));
  // The lone C3 starts a two-byte UTF-8 sequence that never ends, so the id is refused although it
  // is short enough.
  EXPECT_FALSE(TrackCacheNames::canCache("bad \xC3"));
}

}  // namespace
}  // namespace yosk::player::cache
