#include "features/playback_host/data/recovery_receipt.h"

#include <algorithm>

#include "core/utils/credential_prefixes.h"
#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "features/playback_host/data/secret_string.h"

namespace yosk::playback_host {
namespace {

constexpr std::size_t kMaxReceiptLength = 12000;
constexpr std::size_t kMaxHeaderBytes = 512;
constexpr std::size_t kEncryptedKeyBytes = 384;  // one RSA-3072 block
constexpr std::size_t kIvBytes = 12;
constexpr std::size_t kMaxCiphertextBytes = 8192;
constexpr std::size_t kTagBytes = 16;
constexpr std::size_t kDeviceTokenSecretBytes = 32;

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}

  void skipWhitespace() {
    while (pos_ < text_.size() && isWhitespace(text_[pos_])) ++pos_;
  }
  void expect(char c) {
    skipWhitespace();
    if (pos_ >= text_.size() || text_[pos_] != c) fail();
    ++pos_;
  }
  // The next character after whitespace, not consumed; 0 at the end.
  char peek() {
    skipWhitespace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }
  std::string string() {
    expect('"');
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      const char c = text_[pos_];
      if (c < 0x20 || c > 0x7E || c == '\\') fail();
      ++pos_;
    }
    if (pos_ >= text_.size()) fail();
    std::string value(text_.substr(start, pos_ - start));
    ++pos_;
    return value;
  }
  bool atEnd() {
    skipWhitespace();
    return pos_ == text_.size();
  }
  [[noreturn]] static void fail() { throw FormatError("Malformed string object"); }

 private:
  static bool isWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }
  std::string_view text_;
  std::size_t pos_ = 0;
};

std::vector<std::string_view> splitParts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

std::string decodeSized(std::string_view part, std::size_t min, std::size_t max) {
  std::string bytes = decodeBase64UrlStrict(part);
  if (bytes.size() < min || bytes.size() > max) throw RecoveryReceiptException();
  return bytes;
}

void checkHeader(std::string_view encoded, const RecoveryOperationId& operationId) {
  const std::string header = decodeSized(encoded, 1, kMaxHeaderBytes);
  if (!utils::isValidUtf8(header)) throw RecoveryReceiptException();
  const auto members = StrictStringObject::parse(header);
  if (members.size() != 3) throw RecoveryReceiptException();
  auto value = [&](std::string_view name) -> const std::string* {
    for (const auto& [key, v] : members) {
      if (key == name) return &v;
    }
    return nullptr;
  };
  const std::string* alg = value("alg");
  const std::string* enc = value("enc");
  const std::string* kid = value("kid");
  if (!alg || *alg != "RSA-OAEP-256" || !enc || *enc != "A256GCM" || !kid || *kid != operationId.text()) {
    throw RecoveryReceiptException();
  }
}

}  // namespace

std::string decodeBase64UrlStrict(std::string_view text) {
  // The shared decoder already refuses padding, foreign characters, a length
  // of 4n+1 and leftover bits; an empty text is refused here as well.
  if (text.empty()) throw FormatError("Invalid base64url text");
  return utils::base64UrlDecode(text);
}

StrictStringObject::Members StrictStringObject::parse(std::string_view text) {
  Cursor cursor(text);
  Members members;
  cursor.expect('{');
  while (true) {
    std::string name = cursor.string();
    cursor.expect(':');
    std::string value = cursor.string();
    if (std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.first == name; })) Cursor::fail();
    members.emplace_back(std::move(name), std::move(value));
    const char next = cursor.peek();
    if (next == '}') {
      cursor.expect('}');
      break;
    }
    cursor.expect(',');
  }
  if (!cursor.atEnd()) Cursor::fail();
  return members;
}

CompactRecoveryJwe CompactRecoveryJwe::parse(std::string_view receipt, const RecoveryOperationId& operationId) {
  // Bounded before anything is split or decoded.
  if (receipt.size() > kMaxReceiptLength) throw RecoveryReceiptException();
  try {
    const auto parts = splitParts(receipt);
    if (parts.size() != 5) throw RecoveryReceiptException();
    checkHeader(parts[0], operationId);
    CompactRecoveryJwe jwe;
    jwe.authenticatedData_ = std::string(parts[0]);
    jwe.encryptedKey_ = decodeSized(parts[1], kEncryptedKeyBytes, kEncryptedKeyBytes);
    jwe.iv_ = decodeSized(parts[2], kIvBytes, kIvBytes);
    jwe.ciphertext_ = decodeSized(parts[3], 1, kMaxCiphertextBytes);
    jwe.tag_ = decodeSized(parts[4], kTagBytes, kTagBytes);
    return jwe;
  } catch (const RecoveryReceiptException&) {
    throw;
  } catch (const std::exception&) {
    throw RecoveryReceiptException();
  }
}

bool isServerMintedDeviceToken(std::string_view text) {
  if (text.size() <= kDeviceTokenPrefix.size() || text.substr(0, kDeviceTokenPrefix.size()) != kDeviceTokenPrefix) {
    return false;
  }
  try {
    std::string secret = decodeBase64UrlStrict(text.substr(kDeviceTokenPrefix.size()));
    const bool minted = secret.size() == kDeviceTokenSecretBytes;
    wipeString(secret);
    return minted;
  } catch (const FormatError&) {
    return false;
  }
}

}  // namespace yosk::playback_host
