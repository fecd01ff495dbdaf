/*
 * Translates between the preferences file's bytes and a PreferenceMap. Decoding checks the
 * encoding, parses the values into a sorted object, then passes over the same bytes a second time
 * to recover the key order, and ends as empty, valid or corrupt. One value of an unsupported type
 * makes the whole file corrupt, so no partial map gets out. Encoding writes the members in map
 * order.
 */
#include "core/storage/preferences_file_codec.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace yosk::storage {
namespace {

// The keys of the top-level object in the order they first appear. An
// insertion-ordered JSON object finds each key by a linear search, so reading
// a file of n keys into one costs n^2; the values are read into a sorted
// object instead and this pass gives their order.
class TopLevelKeyOrder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> keys;

  // The value handlers only return true, which tells the parser to go on; the values themselves
  // come from the other pass.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    ++depth_;
    return true;
  }
  bool key(string_t& key) override {
    // Arrays raise the depth too, so in {"a":[{"b":1}]} the key "b" is met at depth 3 and skipped.
    // The set drops repeats: {"b":1,"a":2,"b":3} yields b, a.
    if (depth_ == 1 && seen_.insert(key).second) keys.push_back(key);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  int depth_ = 0;
  std::unordered_set<std::string> seen_;
};

}  // namespace

// Decodes each sequence to its code point, because some forbidden forms show only in the resulting
// number. Empty input is valid.
bool isValidUtf8(std::span<const std::uint8_t> s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const std::uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t cp;
    // 0x80 to 0xbf can only continue a sequence, 0xc0 and 0xc1 could only start overlong forms,
    // and leads above 0xf4 would exceed U+10FFFF.
    if (c >= 0xc2 && c <= 0xdf) {
      len = 2;
      cp = c & 0x1f;
    } else if (c >= 0xe0 && c <= 0xef) {
      len = 3;
      cp = c & 0x0f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // The input ends in the middle of a sequence. Since i is below the size, the subtraction
    // cannot wrap.
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
    // Rejects what the lead byte alone cannot: e0 80 80 decodes to 0, an overlong form, and ed a0
    // 80 to the surrogate 0xd800. Two-byte forms need no check, as 0xc2 already starts at 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      return false;
    }
    i += len;
  }
  return true;
}

DecodedPreferences PreferencesFileCodec::decode(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return EmptyPreferences{};
  if (!isValidUtf8(bytes)) return CorruptPreferences{"not UTF-8"};
  // A repeated key keeps its first place and its last value, as the file's
  // writer (an insertion-ordered object) would have read it.
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded()) {
    // NUL is valid UTF-8, so a zero-filled file passes the first check and fails only in the
    // parser. It gets its own reason.
    const bool allNul = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    return CorruptPreferences{allNul ? "all NUL bytes" : "not valid JSON"};
  }
  if (!json.is_object()) return CorruptPreferences{"top level is not a JSON object"};
  TopLevelKeyOrder order;
  // The same bytes have just parsed successfully, so the result is not checked again.
  nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &order);
  ValidPreferences out;
  for (const auto& key : order.keys) {
    const auto& value = json.at(key);
    switch (value.type()) {
      case nlohmann::json::value_t::boolean:
        out.values.set(key, value.get<bool>());
        break;
      case nlohmann::json::value_t::number_integer:
        out.values.set(key, value.get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
        // The parser reports non-negative integers as unsigned. 9223372036854775807 still fits the
        // signed type; one more is stored as a double and may lose precision.
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
          out.values.set(key, static_cast<std::int64_t>(value.get<std::uint64_t>()));
        } else {
          out.values.set(key, value.get<double>());
        }
        break;
      case nlohmann::json::value_t::number_float:
        out.values.set(key, value.get<double>());
        break;
      case nlohmann::json::value_t::string:
        out.values.set(key, value.get<std::string>());
        break;
      case nlohmann::json::value_t::array: {
        std::vector<std::string> list;
        for (const auto& item : value) {
          // A single item of another type rejects the file, not just this key.
          if (!item.is_string()) {
            return CorruptPreferences{"value of unsupported type list with a non-string item"};
          }
          list.push_back(item.get<std::string>());
        }
        out.values.set(key, std::move(list));
        break;
      }
      case nlohmann::json::value_t::null:
        return CorruptPreferences{"value of unsupported type null"};
      case nlohmann::json::value_t::object:
        return CorruptPreferences{"value of unsupported type object"};
      default:
        return CorruptPreferences{"value of unsupported type binary"};
    }
  }
  return out;
}

// An empty map gives "{}", which decodes as valid with no entries, unlike a file of zero bytes.
std::string PreferencesFileCodec::encode(const PreferenceMap& values) {
  // The compact text of an insertion-ordered object, written member by member:
  // setting n keys on such an object would search it n times.
  std::string out = "{";
  for (const auto& entry : values) {
    // The text is longer than the opening brace only once a member has been written, so the first
    // gets no comma.
    if (out.size() > 1) out += ',';
    // The strict handler throws on invalid UTF-8, so text that decode() would reject is not
    // produced from such a key.
    out += nlohmann::json(entry.first).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    out += ':';
    std::visit(
        [&out](const auto& v) {
          // Whole doubles keep their fraction: 2.0 is written as "2.0" and so reads back as a
          // double, not as an integer.
          out += nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
        },
        entry.second);
  }
  out += '}';
  return out;
}

}  // namespace yosk::storage
