/*
 * Pins the stored form of the vault entry from both sides. The encoder is held to exact text, a
 * round trip covers unusual ids and the largest generation, and the decoder must take other JSON
 * spellings of the same data yet refuse whatever departs from the schema. Exact text matters
 * because the vault compares what it reads back with what it wrote.
 */
#include "features/player/data/cache/content_key_vault_entry.h"

#include <gtest/gtest.h>

#include "core/utils/errors.h"
#include "features/player/data/cache/testing/container_test_support.h"

namespace yosk::player::cache {
namespace {

using testing::keyOf;

ContentKey key(std::uint8_t first) { return ContentKey::fromBytes(keyOf(first)); }

TEST(ContentKeyVaultEntry, IsCompactJsonWithUnpaddedBase64UrlKeys) {
  ContentKeyVaultContent content;
  content.generation = 7;
  // Bytes of 0xFB encode to both '-' and '_', the two characters in which base64url differs from
  // plain base64.
  content.keys.emplace("t1", ContentKey::fromBytes(std::vector<std::uint8_t>(32, 0xFB)));
  // Added last but expected first, as the map orders the ids.
  content.keys.emplace("t0", key(0));
  EXPECT_EQ(encodeContentKeyVaultEntry(content).text(),
            R"({"schemaVersion":1,"generation":7,"keys":{"t0":"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0tk",)"
            R"("t1":"-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_v7-_s"}})");
  content.degraded = true;
  content.keys.clear();
  EXPECT_EQ(encodeContentKeyVaultEntry(content).text(),
            R"({"schemaVersion":1,"generation":7,"degraded":true,"keys":{}})");
}

TEST(ContentKeyVaultEntry, AnyTrackIdAndEveryFieldReadBack) {
  ContentKeyVaultContent content;
  content.generation = 18'446'744'073'709'551'615ULL;
  content.degraded = true;
  // Covers the empty id, characters that need escapes, control characters, and UTF-8 sequences of
  // two and four bytes. A slash needs no escape.
  const std::string ids[] = {"", "plain", "quote\"back\\slash", "line\nfeed\ttab\x01\x1f", "caf\xc3\xa9",
                             "\xf0\x9f\x8e\xb5 music", "/slash"};
  std::uint8_t n = 1;
  // Each id gets a different key, so keys attached to the wrong ids would show.
  for (const auto& id : ids) content.keys.emplace(id, key(n++));
  const ContentKeyVaultContent back = decodeContentKeyVaultEntry(encodeContentKeyVaultEntry(content).text());
  EXPECT_EQ(back.generation, content.generation);
  EXPECT_TRUE(back.degraded);
  EXPECT_EQ(back.keys, content.keys);
}

TEST(ContentKeyVaultEntry, ReadsStandardJsonSpellingsOfTheSameEntry) {
  const std::string k = "AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0tk";
  // Reversed fields, spaces, an explicit false, and escapes for a two-byte character, a surrogate
  // pair and a slash; none of these is what the encoder writes.
  const ContentKeyVaultContent read = decodeContentKeyVaultEntry(
      " { \"keys\" : { \"caf\\u00e9\\ud83c\\udfb5\\/\" : \"" + k +
      "\" } , \"degraded\" : false , \"generation\" : 0 , \"schemaVersion\" : 1 } ");
  EXPECT_EQ(read.generation, 0u);
  EXPECT_FALSE(read.degraded);
  ASSERT_EQ(read.keys.size(), 1u);
  EXPECT_EQ(read.keys.begin()->first, "caf\xc3\xa9\xf0\x9f\x8e\xb5/");
  EXPECT_EQ(read.keys.begin()->second, key(0));
}

TEST(ContentKeyVaultEntry, AnythingElseIsMalformed) {
  const std::string k = "\"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0tk\"";
  const std::string head = R"({"schemaVersion":1,"generation":1,"keys":{)";
  // The generation 18446744073709551616 is one more than 64 bits hold. Among the keys, 43
  // characters carry 258 bits for 256 bits of key, so the last two must be zero: the key ending in
  // "tl" sets one of them and is refused, though its length is right. Others are one character
  // short, padded with '=', written with '+', or too long. Among the ids are a repeat, lone
  // surrogate halves, an unknown escape and a raw tab.
  const std::string cases[] = {
      "",
      "null",
      "[]",
      R"({"schemaVersion":1,"generation":1})",
      R"({"schemaVersion":1,"keys":{}})",
      R"({"generation":1,"keys":{}})",
      R"({"schemaVersion":2,"generation":1,"keys":{}})",
      R"({"schemaVersion":1.0,"generation":1,"keys":{}})",
      R"({"schemaVersion":1,"generation":01,"keys":{}})",
      R"({"schemaVersion":1,"generation":-1,"keys":{}})",
      R"({"schemaVersion":1,"generation":18446744073709551616,"keys":{}})",
      R"({"schemaVersion":1,"generation":"1","keys":{}})",
      R"({"schemaVersion":1,"generation":1,"degraded":1,"keys":{}})",
      R"({"schemaVersion":1,"schemaVersion":1,"generation":1,"keys":{}})",
      R"({"schemaVersion":1,"generation":1,"keys":{},"other":0})",
      R"({"schemaVersion":1,"generation":1,"keys":[]})",
      R"({"schemaVersion":1,"generation":1,"keys":{}}x)",
      R"({"schemaVersion":1,"generation":1,"keys":{},})",
      head + "\"t\":" + k + ",\"t\":" + k + "}}",
      head + "\"t\":\"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0t\"}}",
      head + "\"t\":\"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0tk=\"}}",
      head + "\"t\":\"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tk\"}}",
      head + "\"t\":\"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0tl\"}}",
      head + "\"t\":\"AAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK-2vcTL0tkAAAA\"}}",
      head + "\"t\":1}}",
      head + "\"\\ud83c\":" + k + "}}",
      head + "\"\\udfb5\":" + k + "}}",
      head + "\"\\x41\":" + k + "}}",
      head + "\"tab\there\":" + k + "}}",
      head + "\"t\":" + k,
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    // Caught by hand instead of with EXPECT_THROW so that the message can be compared too. It is
    // the same for each case and quotes nothing from the entry, which may hold keys.
    try {
      decodeContentKeyVaultEntry(text);
      ADD_FAILURE() << "read";
    } catch (const FormatError& e) {
      EXPECT_STREQ(e.what(), "content key vault entry is malformed");
    }
  }
}

}  // namespace
}  // namespace yosk::player::cache
