#include "features/playback_host/data/recovery_receipt.h"

#include <gtest/gtest.h>

#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using testing::failsWith;

constexpr const char* kId = "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c";
constexpr const char* kReceiptError = "The provisioning receipt is invalid or cannot be decrypted.";

std::string header(const std::string& kid = kId) {
  return R"({"alg":"RSA-OAEP-256","enc":"A256GCM","kid":")" + kid + "\"}";
}

// The parts of a receipt, each given as the bytes it decodes to.
struct Receipt {
  std::string header = playback_host::header();
  std::string key = std::string(384, '\x11');
  std::string iv = std::string(12, '\x22');
  std::string ciphertext = std::string(40, '\x33');
  std::string tag = std::string(16, '\x44');

  std::string text() const {
    using utils::base64UrlEncode;
    return base64UrlEncode(header) + "." + base64UrlEncode(key) + "." + base64UrlEncode(iv) + "." +
           base64UrlEncode(ciphertext) + "." + base64UrlEncode(tag);
  }
};

std::exception_ptr parseError(const std::string& text) {
  try {
    CompactRecoveryJwe::parse(text, RecoveryOperationId::parse(kId));
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

// A receipt of exactly `length` characters whose only oddity is its length:
// the header is padded with white space to fill it.
std::string receiptOfLength(std::size_t length) {
  Receipt r;
  r.ciphertext = std::string(8192, '\x33');
  r.header.clear();
  const std::size_t rest = Receipt(r).text().size();  // all but the (empty) header part
  const std::size_t headerChars = length - rest;
  const std::size_t headerBytes = headerChars * 3 / 4;
  r.header = header();
  r.header.insert(1, headerBytes - r.header.size(), ' ');
  std::string text = r.text();
  return text;
}

TEST(CompactRecoveryJweTest, KeepsTheFivePartsOfAWellFormedReceipt) {
  const Receipt r;
  const std::string text = r.text();
  const auto jwe = CompactRecoveryJwe::parse(text, RecoveryOperationId::parse(kId));
  EXPECT_EQ(jwe.authenticatedData(), text.substr(0, text.find('.')));
  EXPECT_EQ(jwe.encryptedKey(), r.key);
  EXPECT_EQ(jwe.iv(), r.iv);
  EXPECT_EQ(jwe.ciphertext(), r.ciphertext);
  EXPECT_EQ(jwe.tag(), r.tag);
}

TEST(CompactRecoveryJweTest, AcceptsFreeMemberOrderWhiteSpaceAndTheSizeLimits) {
  auto with = [](auto change) {
    Receipt r;
    change(r);
    return r.text();
  };
  const std::string accepted[] = {
      with([](Receipt& r) {
        r.header = std::string(R"({"kid":")") + kId + R"(","enc":"A256GCM","alg":"RSA-OAEP-256"})";
      }),
      with([](Receipt& r) {
        r.header = std::string(R"( { "alg" :"RSA-OAEP-256", "enc": "A256GCM" ,"kid":")") + kId + "\"}\t\n";
      }),
      with([](Receipt& r) { r.ciphertext = std::string(1, 'x'); }),
      with([](Receipt& r) { r.ciphertext = std::string(8192, 'x'); }),
      receiptOfLength(12000),
  };
  for (const auto& text : accepted) EXPECT_EQ(parseError(text), nullptr) << text.substr(0, 80);
  EXPECT_EQ(receiptOfLength(12000).size(), 12000u);
}

TEST(CompactRecoveryJweTest, RefusesEveryMalformedReceiptWithOneError) {
  auto with = [](auto change) {
    Receipt r;
    change(r);
    return r.text();
  };
  const std::string good = Receipt().text();
  const std::string lastPartNonCanonical = good.substr(0, good.size() - 1) + "R";  // 16 bytes leave 4 bits over
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"four parts", good.substr(0, good.rfind('.'))},
      {"six parts", good + ".AAAA"},
      {"12,001 characters", receiptOfLength(12001)},
      {"a fourth header member",
       with([](Receipt& r) { r.header = header().substr(0, header().size() - 1) + R"(,"zip":"DEF"})"; })},
      {"another operation's kid", with([](Receipt& r) { r.header = header("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d"); })},
      {"another enc", with([](Receipt& r) {
         r.header = std::string(R"({"alg":"RSA-OAEP-256","enc":"A128GCM","kid":")") + kId + "\"}";
       })},
      {"another alg",
       with([](Receipt& r) { r.header = std::string(R"({"alg":"RSA-OAEP","enc":"A256GCM","kid":")") + kId + "\"}"; })},
      {"an escaped character", with([](Receipt& r) {
         r.header = std::string(R"({"alg":"RSA-OAEP-256","enc":"A256GCM","kid":")") + kId + "\\u0041\"}";
       })},
      {"a header that is not an object", with([](Receipt& r) { r.header = "[]"; })},
      {"a header over 512 bytes", with([](Receipt& r) { r.header.insert(1, 513 - r.header.size(), ' '); })},
      {"malformed UTF-8 in the header", with([](Receipt& r) { r.header = "{\xff}"; })},
      {"an empty header part", "." + good.substr(good.find('.') + 1)},
      {"padding", good + "=="},
      {"a part of length 4n+1", good.substr(0, good.rfind('.')) + ".AAAAA"},
      {"non-zero leftover bits", lastPartNonCanonical},
      {"a key of 383 bytes", with([](Receipt& r) { r.key.resize(383); })},
      {"a key of 385 bytes", with([](Receipt& r) { r.key.resize(385); })},
      {"an iv of 16 bytes", with([](Receipt& r) { r.iv.resize(16); })},
      {"an empty ciphertext", with([](Receipt& r) { r.ciphertext.clear(); })},
      {"a ciphertext of 8,193 bytes", with([](Receipt& r) { r.ciphertext = std::string(8193, 'x'); })},
      {"a tag of 12 bytes", with([](Receipt& r) { r.tag.resize(12); })},
      {"a character outside the alphabet", good.substr(0, good.size() - 2) + "+A"},
  };
  EXPECT_EQ(receiptOfLength(12001).size(), 12001u);
  for (const auto& c : cases) {
    EXPECT_TRUE(failsWith<RecoveryReceiptException>(parseError(c.text), kReceiptError)) << c.what;
    EXPECT_TRUE(failsWith<RecoveryKeyException>(parseError(c.text), kReceiptError)) << c.what;
  }
}

TEST(StrictStringObjectTest, ParsesFlatStringObjectsOnly) {
  using Members = StrictStringObject::Members;
  EXPECT_EQ(StrictStringObject::parse(R"( {"b" : "2","a":"1"} )"), (Members{{"b", "2"}, {"a", "1"}}));
  EXPECT_EQ(StrictStringObject::parse("{\"k\":\"\"}"), (Members{{"k", ""}}));
  const char* refused[] = {
      "{}",
      "",
      "{\"a\":\"1\",}",
      "{\"a\":\"1\"} x",
      "{\"a\":\"1\"}}",
      "{\"a\":\"1\",\"a\":\"2\"}",
      "{\"a\":1}",
      "{\"a\":true}",
      "{\"a\":null}",
      "{\"a\":[\"1\"]}",
      "{\"a\":{\"b\":\"c\"}}",
      "{\"a\":\"x\\\"y\"}",
      "{\"a\":\"tab\there\"}",
      "{\"a\":\"caf\xc3\xa9\"}",
      "{\"a\" \"1\"}",
      "{a:\"1\"}",
      "{\"a\":\"1\"",
      "\xef\xbb\xbf{\"a\":\"1\"}",
  };
  for (const char* text : refused) {
    EXPECT_THROW(StrictStringObject::parse(text), FormatError) << text;
  }
}

TEST(DecodeBase64UrlStrictTest, AcceptsOneSpellingOnly) {
  EXPECT_EQ(decodeBase64UrlStrict("AQID"), std::string("\x01\x02\x03"));
  EXPECT_EQ(decodeBase64UrlStrict("-_8"), std::string("\xfb\xff"));
  for (const char* text : {"", "AQ==", "AQI=", "A", "AAAAA", "AR", "+/8", "AQ D", "AQ\n"}) {
    EXPECT_THROW(decodeBase64UrlStrict(text), FormatError) << text;
  }
}

TEST(ServerMintedDeviceTokenTest, IsThePrefixAndThirtyTwoBytes) {
  const std::string token = testing::kToken;
  EXPECT_TRUE(isServerMintedDeviceToken(token));
  EXPECT_TRUE(isServerMintedDeviceToken(testing::kOtherToken));
  const std::string notTokens[] = {
      "yik_" + token.substr(4),   // another credential's prefix
      token.substr(0, 46),        // 31 bytes and a bit
      token + "A",                // too long
      token.substr(0, 46) + "9",  // non-canonical last character
      "ydt_",                     // the prefix alone
      "ydt_" + utils::base64UrlEncode(std::string(31, 'a')),
      " " + token,
  };
  for (const auto& text : notTokens) EXPECT_FALSE(isServerMintedDeviceToken(text)) << text;
  EXPECT_EQ(token.size(), 47u);
}

}  // namespace
}  // namespace yosk::playback_host
