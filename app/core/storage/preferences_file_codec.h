#pragma once
// The preferences file: one compact UTF-8 JSON object whose members keep the
// order in which keys were first set; values are booleans, integers,
// floating-point numbers, strings or arrays of strings.
#include <span>
#include <string>
#include <variant>

#include "core/storage/file_io.h"
#include "core/storage/preference_map.h"

namespace yosk::storage {

struct EmptyPreferences {};
struct ValidPreferences {
  PreferenceMap values;
};
struct CorruptPreferences {
  std::string reason;
};

using DecodedPreferences = std::variant<EmptyPreferences, ValidPreferences, CorruptPreferences>;

struct PreferencesFileCodec {
  static DecodedPreferences decode(std::span<const std::uint8_t> bytes);
  static std::string encode(const PreferenceMap& values);
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::span<const std::uint8_t> bytes);

}  // namespace yosk::storage
