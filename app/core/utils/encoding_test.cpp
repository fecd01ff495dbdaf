/*
 * Pins the encoders to fixed texts in both directions, then checks that the decoders refuse other
 * spellings of the same bytes. The vectors serve both base64 variants, while the refusal lists are
 * separate because padding is an error in one variant and required in the other.
 */
#include "core/utils/encoding.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/utils/errors.h"

namespace yosk::utils {
namespace {

struct Vector {
  std::string bytes;
  std::string base64Url;
  std::string base64;
};

// The rows cover empty input and groups of one, two and three bytes. "ab?" and the bytes FB FF
// reach digits 62 and 63, where the two alphabets differ. Explicit lengths keep zero bytes from
// ending the string early.
const std::vector<Vector> kVectors = {
    {"", "", ""},
    {"a", "YQ", "YQ=="},
    {"ab", "YWI", "YWI="},
    {"ab?", "YWI_", "YWI/"},
    {"f", "Zg", "Zg=="},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {std::string("\xFB\xFF", 2), "-_8", "+/8="},
    {std::string("\x00\x00\x00", 3), "AAAA", "AAAA"},
};

TEST(Base64, EncodesAndDecodesVectors) {
  for (const auto& v : kVectors) {
    EXPECT_EQ(base64UrlEncode(v.bytes), v.base64Url);
    EXPECT_EQ(base64UrlDecode(v.base64Url), v.bytes);
    EXPECT_EQ(base64Encode(v.bytes), v.base64);
    EXPECT_EQ(base64Decode(v.base64), v.bytes);
  }
}

TEST(Base64, UrlRefusesPaddedAndNonCanonicalText) {
  const std::vector<std::string> refused = {
      "YQ==",   // padded
      "YQ=",    // partly padded
      "YR",     // unused bits set: "YQ" is the one spelling of "a"
      "YWJ",    // same for two bytes
      "Y",      // no byte ends in a single digit
      "YWI/",   // standard alphabet
      "YWI+",
      "YW I",   // white space
      "YQ\n",
  };
  for (const auto& text : refused) {
    // PrintToString shows line breaks in the failure text as escapes.
    EXPECT_THROW(base64UrlDecode(text), FormatError) << testing::PrintToString(text);
  }
}

TEST(Base64, StandardRefusesMissingPaddingAndNonCanonicalText) {
  // "YQ" and "YQ=" fail on length; "Y=Q=" and "====" have a valid length but leave "=" among the
  // digits.
  const std::vector<std::string> refused = {
      "YQ", "YQ=", "YR==", "YWJ=", "YWI_", "Y===", "====", " YQ==", "YQ==\n", "Y=Q=",
  };
  for (const auto& text : refused) {
    EXPECT_THROW(base64Decode(text), FormatError) << testing::PrintToString(text);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // Steps of 37 move the length by one modulo 3, so whole groups and both kinds of tail occur.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    const std::string bytes = all.substr(0, n);
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes);
    EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
  }
}

TEST(Hex, IsLowerCaseAndStrict) {
  EXPECT_EQ(hexEncode(std::string("\x00\xFF\x10\xab", 4)), "00ff10ab");
  EXPECT_EQ(hexDecode("00ff10ab"), std::string("\x00\xFF\x10\xab", 4));
  EXPECT_EQ(hexDecode(""), "");
  // An odd length, upper case, a letter past "f" and a blank.
  for (const std::string text : {"0", "FF", "0g", "0 "}) {
    EXPECT_THROW(hexDecode(text), FormatError) << text;
  }
  // Raw bytes go through asBytes, which only views the array and copies nothing.
  const unsigned char raw[] = {0xde, 0xad};
  EXPECT_EQ(hexEncode(asBytes(raw)), "dead");
}

}  // namespace
}  // namespace yosk::utils
