/*
 * Turns the vault's content into its JSON entry and back. Encoding escapes the track ids first, to
 * learn the final size, and then fills one buffer that does not grow. Decoding is a strict single
 * pass in which at_ only moves forward, and whatever departs from the expected form ends in
 * malformed(). Temporary strings that held a key are wiped before they are released.
 */
#include "features/player/data/cache/content_key_vault_entry.h"

#include <openssl/crypto.h>

#include <limits>
#include <vector>

#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "core/utils/json_text.h"

namespace yosk::player::cache {
namespace {

constexpr std::size_t kEncodedKeySize = 43;  // 32 bytes, unpadded base64url

[[noreturn]] void malformed() { throw FormatError("content key vault entry is malformed"); }

void wipeString(std::string& s) {
  // Cleansing covers size() bytes, so it has to come before clear(), which sets the size to zero.
  if (!s.empty()) OPENSSL_cleanse(s.data(), s.size());
  s.clear();
}



// A reader of exactly the vault's JSON. Key values are read in place and
// decoded straight into ContentKeys, so no copy of their text is left behind.
class Reader {
 public:
  // Keeps only a view; the text must outlive the reader.
  explicit Reader(std::string_view text) : text_(text) {}

  // Fields may come in any order but once each: a repeated name fails its !saw test and falls
  // through to malformed(). An empty object fails as well, because the loop asks for a name first.
  ContentKeyVaultContent document() {
    ContentKeyVaultContent content;
    bool sawVersion = false, sawGeneration = false, sawDegraded = false, sawKeys = false;
    expect('{');
    do {
      const std::string name = string();
      expect(':');
      if (name == "schemaVersion" && !sawVersion) {
        sawVersion = true;
        if (number() != 1) malformed();
      } else if (name == "generation" && !sawGeneration) {
        sawGeneration = true;
        content.generation = number();
      } else if (name == "degraded" && !sawDegraded) {
        sawDegraded = true;
        content.degraded = boolean();
      } else if (name == "keys" && !sawKeys) {
        sawKeys = true;
        keys(content.keys);
      } else {
        malformed();
      }
    } while (accept(','));
    expect('}');
    skipSpace();
    // sawDegraded is not required, since the encoder leaves the field out when it is false. The
    // position check rejects text after the closing brace.
    if (at_ != text_.size() || !sawVersion || !sawGeneration || !sawKeys) malformed();
    return content;
  }

 private:
  void keys(std::map<std::string, ContentKey>& out) {
    expect('{');
    if (accept('}')) return;
    do {
      std::string trackId = string();
      expect(':');
      ContentKey key = keyValue();
      // emplace does not replace, so a repeated track id is an error instead of one key silently
      // winning.
      if (!out.emplace(std::move(trackId), key).second) malformed();
    } while (accept(','));
    expect('}');
  }

  // Escapes are not interpreted here: a backslash counts as one of the 43 characters and is left
  // for the base64url decoder to refuse.
  ContentKey keyValue() {
    expect('"');
    const std::size_t start = at_;
    while (at_ < text_.size() && text_[at_] != '"') ++at_;
    if (at_ >= text_.size() || at_ - start != kEncodedKeySize) malformed();
    const std::string_view encoded = text_.substr(start, kEncodedKeySize);
    ++at_;
    std::string bytes;
    try {
      bytes = utils::base64UrlDecode(encoded);
    } catch (const FormatError&) {
      malformed();
    }
    if (bytes.size() != ContentKey::kSize) {
      wipeString(bytes);
      malformed();
    }
    ContentKey key =
        ContentKey::fromBytes({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    wipeString(bytes);
    return key;
  }

  std::string string() {
    expect('"');
    std::string out;
    while (true) {
      if (at_ >= text_.size()) malformed();
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and look
      // like control characters.
      if (static_cast<unsigned char>(c) < 0x20) malformed();
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) malformed();
      switch (text_[at_++]) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t cp = hex4();
          if (cp >= 0xDC00 && cp <= 0xDFFF) malformed();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            // No space may be skipped between the halves of a surrogate pair, hence the false.
            if (!(accept('\\', false) && accept('u', false))) malformed();
            const std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) malformed();
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          utils::appendUtf8(out, static_cast<char32_t>(cp));
          break;
        }
        default:
          malformed();
      }
    }
  }

  std::uint32_t hex4() {
    // at_ never passes the end, so the subtraction cannot wrap.
    if (text_.size() - at_ < 4) malformed();
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      v <<= 4;
      if (c >= '0' && c <= '9') {
        v |= static_cast<std::uint32_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        malformed();
      }
    }
    return v;
  }

  std::uint64_t number() {
    skipSpace();
    const std::size_t start = at_;
    std::uint64_t v = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Tests before multiplying, so v cannot overflow. With v at 1844674407370955161 a digit 5
      // gives exactly the largest value, while for 6 the limit drops to 1844674407370955160 and
      // the number is refused.
      if (v > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) malformed();
      v = v * 10 + digit;
      ++at_;
    }
    const std::size_t digits = at_ - start;
    // Refuses "01" but takes "0". A minus sign leaves no digits; in "1.0" the scan stops at the
    // dot, which the caller then rejects.
    if (digits == 0 || (digits > 1 && text_[start] == '0')) malformed();
    return v;
  }

  bool boolean() {
    skipSpace();
    if (text_.substr(at_, 4) == "true") {
      at_ += 4;
      return true;
    }
    if (text_.substr(at_, 5) == "false") {
      at_ += 5;
      return false;
    }
    malformed();
  }

  void skipSpace() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      ++at_;
    }
  }
  bool accept(char c, bool space = true) {
    if (space) skipSpace();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!accept(c)) malformed();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

void SecretText::wipe() { wipeString(text_); }

SecretText encodeContentKeyVaultEntry(const ContentKeyVaultContent& content) {
  std::vector<std::string> ids;
  ids.reserve(content.keys.size());
  // Room for the fixed text: names and punctuation with the degraded field take 59 characters and
  // the generation at most 20, so 79 in all.
  std::size_t size = 96;
  for (const auto& [trackId, key] : content.keys) {
    std::string id;
    utils::appendJsonString(id, trackId);
    ids.push_back(std::move(id));
    // The 4 are the colon, the two quotes around the key and a comma.
    size += ids.back().size() + kEncodedKeySize + 4;
  }
  SecretText out;
  std::string& text = out.text();
  // Reserved whole: growing would free copies of the keys unwiped.
  text.reserve(size);
  text += "{\"schemaVersion\":1,\"generation\":";
  text += std::to_string(content.generation);
  if (content.degraded) text += ",\"degraded\":true";
  text += ",\"keys\":{";
  std::size_t i = 0;
  for (const auto& [trackId, key] : content.keys) {
    if (i > 0) text += ',';
    // Both loops walk the same unchanged map, so ids[i] belongs to the current key.
    text += ids[i++];
    text += ":\"";
    std::string encoded = utils::base64UrlEncode(utils::asBytes(key.bytes()));
    text += encoded;
    wipeString(encoded);
    text += '"';
  }
  text += "}}";
  return out;
}

ContentKeyVaultContent decodeContentKeyVaultEntry(std::string_view text) { return Reader(text).document(); }

}  // namespace yosk::player::cache
