#include "core/storage/preferences_file_codec.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace yosk::storage {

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
    if (s.size() - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3f);
    }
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
  const auto json = nlohmann::ordered_json::parse(bytes.begin(), bytes.end(), nullptr, false);
  if (json.is_discarded()) {
    const bool allNul = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
    return CorruptPreferences{allNul ? "all NUL bytes" : "not valid JSON"};
  }
  if (!json.is_object()) return CorruptPreferences{"top level is not a JSON object"};
  ValidPreferences out;
  for (const auto& [key, value] : json.items()) {
    switch (value.type()) {
      case nlohmann::json::value_t::boolean:
        out.values.set(key, value.get<bool>());
        break;
      case nlohmann::json::value_t::number_integer:
        out.values.set(key, value.get<std::int64_t>());
        break;
      case nlohmann::json::value_t::number_unsigned:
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

std::string PreferencesFileCodec::encode(const PreferenceMap& values) {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& entry : values) {
    // A lambda captures the element, not a structured binding: clang 14 (the
    // fuzzing build) cannot capture those.
    std::visit([&](const auto& v) { json[entry.first] = v; }, entry.second);
  }
  return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

}  // namespace yosk::storage
