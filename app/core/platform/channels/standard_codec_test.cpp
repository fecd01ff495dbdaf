/*
 * Pins the codec from three sides: values that must survive encode then decode, exact bytes that
 * encode must produce, and hand-built bytes that decode must refuse with FormatError. The exact
 * bytes matter because a round trip alone would still pass if encoder and decoder shared one
 * mistake. The larger tests are tables walked by a single loop, so a new case is usually one more
 * row. The method codec tests reuse the value format and check the call and envelope framing
 * around it.
 */
#include "core/platform/channels/standard_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/utils/errors.h"

namespace yosk::channels {
namespace {

// Takes ints so that a row can mix byte numbers and character literals without casts. Each entry
// is narrowed to one byte, so keep them within 0 to 255.
ByteList bytesOf(std::initializer_list<int> v) {
  ByteList out;
  for (int b : v) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

// Uses string, int32 and list keys in one map. The double sits deep inside, where its padding
// depends on the length of everything encoded before it.
EncodableValue nested() {
  return EncodableMap{
      {"id", "pulse/yosk_test_a"},
      {"isDefault", true},
      {std::int32_t{7}, EncodableList{nullptr, 2.5, ByteList{1, 2, 3}, EncodableMap{}}},
      {EncodableList{"key", "as", "list"}, std::int64_t{-1}},
  };
}

TEST(StandardMessageCodec, EveryTypeRoundTrips) {
  // The 253 and 254 byte strings sit on both sides of the step from a one-byte size to the
  // three-byte form; 70000 is above 65535 and needs the five-byte form.
  const std::vector<EncodableValue> cases = {
      nullptr,
      true,
      false,
      std::int32_t{0},
      std::int32_t{std::numeric_limits<std::int32_t>::min()},
      std::int32_t{std::numeric_limits<std::int32_t>::max()},
      std::int64_t{std::numeric_limits<std::int64_t>::min()},
      std::int64_t{1} << 40,
      0.0,
      -1.5e300,
      std::numeric_limits<double>::infinity(),
      "",
      "Tiếng Việt ♪ 𝄞",
      std::string(253, 'a'),
      std::string(254, 'b'),
      std::string(70000, 'c'),
      ByteList{},
      ByteList(384, 0xab),
      EncodableList{},
      EncodableList{EncodableList{EncodableList{std::int32_t{1}}}},
      EncodableMap{},
      nested(),
  };
  for (const auto& value : cases) {
    ByteList bytes = StandardMessageCodec::encode(value);
    // Rows have no names here, so the encoded size helps to tell which one failed.
    EXPECT_EQ(StandardMessageCodec::decode(bytes), value) << "encoded size " << bytes.size();
  }
}

TEST(StandardMessageCodec, WireFormIsTheToolkitsOwn) {
  struct Case {
    EncodableValue value;
    ByteList bytes;
  };
  // Int32 -2 is 0xfffffffe, written low byte first. The size of "hé" is 3 because it counts UTF-8
  // bytes, not characters. In the double row the tags and count fill offsets 0 to 2, so five zero
  // bytes follow and the value starts at offset 8.
  const std::vector<Case> cases = {
      {nullptr, bytesOf({0})},
      {true, bytesOf({1})},
      {false, bytesOf({2})},
      {std::int32_t{-2}, bytesOf({3, 0xfe, 0xff, 0xff, 0xff})},
      {std::int64_t{0x0102030405060708}, bytesOf({4, 8, 7, 6, 5, 4, 3, 2, 1})},
      {"hé", bytesOf({7, 3, 'h', 0xc3, 0xa9})},
      {ByteList{9, 8}, bytesOf({8, 2, 9, 8})},
      // Doubles are aligned to 8 from the start of the message.
      {EncodableList{1.0}, bytesOf({12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
      {EncodableMap{{"a", nullptr}}, bytesOf({13, 1, 7, 1, 'a', 0})},
  };
  for (const auto& c : cases) EXPECT_EQ(StandardMessageCodec::encode(c.value), c.bytes);

  // 300 does not fit the one-byte form: marker 254 is followed by 0x012c in two bytes, low byte
  // first.
  ByteList big = StandardMessageCodec::encode(ByteList(300, 0));
  EXPECT_EQ(ByteList(big.begin(), big.begin() + 4), bytesOf({8, 254, 0x2c, 0x01}));
  // 70000 is 0x00011170, so marker 255 is followed by four bytes, 70 11 01 00.
  ByteList huge = StandardMessageCodec::encode(ByteList(70000, 0));
  EXPECT_EQ(ByteList(huge.begin(), huge.begin() + 6), bytesOf({8, 255, 0x70, 0x11, 0x01, 0x00}));
}

TEST(StandardMessageCodec, MalformedInputIsRejected) {
  // Each row should break one rule only, so that its name tells which check is gone. In "double
  // without padding" the value is expected from offset 8, where a single byte is left; in
  // "duplicate map key" the two values differ, so the key alone must cause the refusal.
  const std::vector<std::pair<const char*, ByteList>> cases = {
      {"empty", {}},
      {"unknown tag", bytesOf({99})},
      {"large int tag", bytesOf({5, 1, '1'})},
      {"typed list tag", bytesOf({9, 0})},
      {"truncated int32", bytesOf({3, 1, 2})},
      {"truncated int64", bytesOf({4, 1, 2, 3, 4, 5, 6, 7})},
      {"double without padding", bytesOf({6, 0, 0, 0, 0, 0, 0, 0xf0, 0x3f})},
      {"string longer than message", bytesOf({7, 5, 'a'})},
      {"size prefix truncated", bytesOf({8, 254, 1})},
      {"invalid utf-8", bytesOf({7, 2, 0xc3, 0x28})},
      {"overlong utf-8", bytesOf({7, 2, 0xc0, 0xaf})},
      {"utf-16 surrogate in utf-8", bytesOf({7, 3, 0xed, 0xa0, 0x80})},
      {"list longer than message", bytesOf({12, 200, 0})},
      {"map value missing", bytesOf({13, 1, 0})},
      {"duplicate map key", bytesOf({13, 2, 7, 1, 'k', 0, 7, 1, 'k', 1})},
      {"trailing byte", bytesOf({0, 0})},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_THROW(StandardMessageCodec::decode(bytes), FormatError) << name;
  }
  // Each pair 12, 1 opens a list of one element, giving 100 nested lists around a null. All counts
  // are right, so only a limit on nesting depth can refuse it.
  ByteList deep;
  for (int i = 0; i < 100; ++i) deep.insert(deep.end(), {12, 1});
  deep.push_back(0);
  EXPECT_THROW(StandardMessageCodec::decode(deep), FormatError);
}

// Keys are duplicates exactly when the values are equal.
TEST(StandardMessageCodec, DuplicateKeysAreEqualValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    EncodableValue first;
    EncodableValue second;
    bool duplicate;
  };
  // Comparing encoded bytes would not do as a key check: 0.0 and -0.0 differ in their bits yet are
  // equal, while two NaN keys can have the same bits and are not. Equality also covers type, so
  // int32 7 and int64 7 are distinct, and the order of map entries.
  const std::vector<Case> cases = {
      {"same string", "k", "k", true},
      {"string and bytes", "k", ByteList{'k'}, false},
      {"null twice", nullptr, nullptr, true},
      {"true and false", true, false, false},
      {"int32 and int64 of one number", std::int32_t{7}, std::int64_t{7}, false},
      {"zero and negative zero", 0.0, -0.0, true},
      {"nan equals nothing", nan, nan, false},
      {"equal lists", EncodableList{std::int32_t{1}, "a"}, EncodableList{std::int32_t{1}, "a"}, true},
      {"list and its prefix", EncodableList{std::int32_t{1}, "a"}, EncodableList{std::int32_t{1}}, false},
      {"lists holding nan", EncodableList{nan}, EncodableList{nan}, false},
      {"equal maps", EncodableMap{{"a", std::int32_t{1}}}, EncodableMap{{"a", std::int32_t{1}}}, true},
      {"maps in another order", EncodableMap{{"a", true}, {"b", false}}, EncodableMap{{"b", false}, {"a", true}},
       false},
  };
  // The filler keys must not equal any key in the table, or a row marked as not duplicate would
  // throw because of them. NaN is the exception, as it equals nothing.
  for (const auto& c : cases) {
    // Other keys around the pair, so that the pair is not found by neighbourhood alone.
    const EncodableMap map = {{c.first, std::int32_t{1}}, {std::int32_t{-5}, nullptr}, {"z", nullptr},
                              {1.5, nullptr},             {nan, nullptr},               {c.second, std::int32_t{2}}};
    const ByteList bytes = StandardMessageCodec::encode(map);
    // Encoding writes both entries without complaint; the duplicate is caught on decoding.
    if (c.duplicate) {
      EXPECT_THROW(StandardMessageCodec::decode(bytes), FormatError) << c.name;
    } else {
      EXPECT_NO_THROW(StandardMessageCodec::decode(bytes)) << c.name;
    }
  }
}

// Comparing every pair of 48000 keys would take about 1.15 billion comparisons, which the
// one-second bound is there to catch.
TEST(StandardMessageCodec, LargeMapsDecodeWithoutComparingEveryKeyPair) {
  EncodableMap map;
  for (std::int32_t i = 0; i < 48000; ++i) map.emplace_back("key" + std::to_string(i), i);
  ByteList bytes = StandardMessageCodec::encode(map);
  // Guards the premise: if the map encoded to a small message, the timing below would prove
  // little.
  ASSERT_GT(bytes.size(), 384u * 1000);
  const auto start = std::chrono::steady_clock::now();
  const EncodableValue decoded = StandardMessageCodec::decode(bytes);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(1)) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
  EXPECT_EQ(decoded, EncodableValue(map));

  // Repeats the first key at the very end, so a check that looks only at neighbouring entries
  // would miss it.
  map.emplace_back("key0", nullptr);
  EXPECT_THROW(StandardMessageCodec::decode(StandardMessageCodec::encode(map)), FormatError);
}

TEST(StandardMethodCodec, MethodCallsAndEnvelopesRoundTrip) {
  MethodCall call{"setActive", EncodableMap{{"active", true}}};
  ByteList bytes = StandardMethodCodec::encodeMethodCall(call);
  MethodCall back = StandardMethodCodec::decodeMethodCall(bytes);
  EXPECT_EQ(back.method, "setActive");
  EXPECT_EQ(back.arguments, call.arguments);
  EXPECT_TRUE(StandardMethodCodec::decodeMethodCall(StandardMethodCodec::encodeMethodCall({"beginClose", {}}))
                  .arguments.isNull());

  Envelope ok = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeSuccessEnvelope(nested()));
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.value, nested());

  Envelope err = StandardMethodCodec::decodeEnvelope(
      StandardMethodCodec::encodeErrorEnvelope("key-not-found", "Recovery key material was not found."));
  EXPECT_FALSE(err.success);
  EXPECT_EQ(err.error.code, "key-not-found");
  EXPECT_EQ(err.error.message, "Recovery key material was not found.");
  EXPECT_TRUE(err.error.details.isNull());

  // An absent message must come back as nullopt, not as an empty string.
  Envelope noMessage = StandardMethodCodec::decodeEnvelope(StandardMethodCodec::encodeErrorEnvelope("x", std::nullopt));
  EXPECT_FALSE(noMessage.error.message.has_value());

  // The first zero marks success, the second is the tag of the null value.
  EXPECT_EQ(StandardMethodCodec::encodeSuccessEnvelope(nullptr), bytesOf({0, 0}));
}

TEST(StandardMethodCodec, MalformedCallsAndEnvelopesAreRejected) {
  // The first row ends right after the name: a call without arguments must still carry an explicit
  // null, as the single 0 byte.
  const std::vector<std::pair<const char*, ByteList>> calls = {
      {"no arguments value", bytesOf({7, 1, 'm'})},
      {"method name not a string", bytesOf({3, 0, 0, 0, 0, 0})},
      {"trailing byte", bytesOf({7, 1, 'm', 0, 0})},
  };
  for (const auto& [name, bytes] : calls) {
    EXPECT_THROW(StandardMethodCodec::decodeMethodCall(bytes), FormatError) << name;
  }
  // The leading byte is 0 for success and 1 for an error, which is followed by code, message and
  // details. The message may be a string or null, so tag 1 (true) in its place is refused.
  const std::vector<std::pair<const char*, ByteList>> envelopes = {
      {"empty", {}},
      {"unknown kind", bytesOf({2, 0})},
      {"success without value", bytesOf({0})},
      {"error code not a string", bytesOf({1, 0, 0, 0})},
      {"error message not a string", bytesOf({1, 7, 1, 'c', 1, 0})},
      {"error without details", bytesOf({1, 7, 1, 'c', 0})},
      {"trailing byte", bytesOf({0, 0, 0})},
  };
  for (const auto& [name, bytes] : envelopes) {
    EXPECT_THROW(StandardMethodCodec::decodeEnvelope(bytes), FormatError) << name;
  }
}

}  // namespace
}  // namespace yosk::channels
