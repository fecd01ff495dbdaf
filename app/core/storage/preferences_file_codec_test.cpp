/*
 * Checks how raw bytes are sorted into empty, valid or corrupt, down to the exact reason text, and
 * how accepted values are written back. Results are compared as plain text: an outcome line, or
 * the map encoded again. The last test works on the map alone, whose key order the encoded text
 * follows.
 */
#include "core/storage/preferences_file_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace yosk::storage {
namespace {

// Copies by length, so the sixteen NUL bytes of one row all reach the decoder.
Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Valid is the fallback, so a further alternative in DecodedPreferences would show up as valid
// until it gets a branch here.
std::string outcome(const DecodedPreferences& d) {
  if (std::holds_alternative<EmptyPreferences>(d)) return "empty";
  if (auto* c = std::get_if<CorruptPreferences>(&d)) return "corrupt: " + c->reason;
  return "valid";
}

TEST(PreferencesFileCodecTest, ClassifiesContent) {
  // ED A0 80 would stand for U+D800, and C0 AF for a slash, which UTF-8 allows only as the single
  // byte 2F. NUL bytes are well-formed UTF-8, so that row needs a reason of its own.
  struct Row {
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"", "empty"},
      {"{}", "valid"},
      {R"({"a":true,"b":1,"c":1.5,"d":"x","e":["p","q"]})", "valid"},
      {"\xff\xfe{}", "corrupt: not UTF-8"},
      {"{\"a\":\"\xed\xa0\x80\"}", "corrupt: not UTF-8"},  // an encoded surrogate
      {"{\"a\":\"\xc0\xaf\"}", "corrupt: not UTF-8"},      // overlong
      {std::string(16, '\0'), "corrupt: all NUL bytes"},
      {"{\"a\":", "corrupt: not valid JSON"},
      {"[1,2]", "corrupt: top level is not a JSON object"},
      {"\"text\"", "corrupt: top level is not a JSON object"},
      {R"({"a":null})", "corrupt: value of unsupported type null"},
      {R"({"a":["x",1]})", "corrupt: value of unsupported type list with a non-string item"},
      {R"({"a":{"b":1}})", "corrupt: value of unsupported type object"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(outcome(PreferencesFileCodec::decode(bytesOf(row.bytes))), row.expected)
        << "input: " << row.bytes;
  }
}

TEST(PreferencesFileCodecTest, KeepsTypesAndOrderThroughARoundTrip) {
  PreferenceMap values;
  values.set("app.z", std::int64_t{-3});
  values.set("app.a", 2.0);
  values.set("app.m", std::string("Tiếng Việt"));
  values.set("app.b", true);
  values.set("app.l", std::vector<std::string>{"x", "y"});
  values.set("app.z", std::int64_t{4});  // keeps its first position
  const std::string text = PreferencesFileCodec::encode(values);
  // The 2.0 must keep its fraction: written as 2 it would come back as an integer and fail the
  // type check below.
  EXPECT_EQ(text, R"({"app.z":4,"app.a":2.0,"app.m":"Tiếng Việt","app.b":true,"app.l":["x","y"]})");
  const auto decoded = PreferencesFileCodec::decode(bytesOf(text));
  ASSERT_TRUE(std::holds_alternative<ValidPreferences>(decoded));
  const auto& back = std::get<ValidPreferences>(decoded).values;
  EXPECT_EQ(back, values);
  EXPECT_TRUE(std::holds_alternative<double>(*back.find("app.a")));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(*back.find("app.z")));
}

// The type check applies to the value that survives: a null replaced by 3 is accepted, a 1
// replaced by null is corrupt.
TEST(PreferencesFileCodecTest, ARepeatedKeyKeepsItsFirstPlaceAndItsLastValue) {
  struct Row {
    std::string bytes;
    std::string expected;  // re-encoded, or the outcome
  } rows[] = {
      {R"({"a":1,"b":2,"a":"x"})", R"({"a":"x","b":2})"},
      {R"({"a":null,"b":true,"a":3})", R"({"a":3,"b":true})"},
      {R"({"a":1,"b":{"a":2},"c":[]})", "corrupt: value of unsupported type object"},
      {R"({"b":1,"a":2,"b":null})", "corrupt: value of unsupported type null"},
  };
  for (const auto& row : rows) {
    const auto decoded = PreferencesFileCodec::decode(bytesOf(row.bytes));
    const auto* valid = std::get_if<ValidPreferences>(&decoded);
    EXPECT_EQ(valid ? PreferencesFileCodec::encode(valid->values) : outcome(decoded), row.expected)
        << "input: " << row.bytes;
  }
}

// Setting a key again keeps its place, but removing it gives the place up, so a lands behind b.
TEST(PreferenceMapTest, RemovedKeyReturnsAtTheEnd) {
  PreferenceMap m;
  m.set("a", true);
  m.set("b", true);
  m.remove("a");
  m.set("a", false);
  std::vector<std::string> order;
  for (const auto& [k, v] : m) order.push_back(k);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
  // A change to the copy must not reach the map it came from.
  PreferenceMap copy = m;
  copy.set("b", false);
  EXPECT_EQ(std::get<bool>(*m.find("b")), true);
  EXPECT_EQ(std::get<bool>(*copy.find("b")), false);
}

}  // namespace
}  // namespace yosk::storage
