// The preferences file as read at start-up. Values that load are written to
// a file that loads the same values again; anything else is empty or corrupt,
// never an exception.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "core/storage/preferences_file_codec.h"

namespace st = yosk::storage;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto decoded = st::PreferencesFileCodec::decode(std::span<const std::uint8_t>(data, size));
  const auto* valid = std::get_if<st::ValidPreferences>(&decoded);
  if (!valid) return 0;
  const std::string written = st::PreferencesFileCodec::encode(valid->values);
  const auto again = st::PreferencesFileCodec::decode(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()));
  const auto* validAgain = std::get_if<st::ValidPreferences>(&again);
  if (!validAgain || !(validAgain->values == valid->values)) std::abort();
  return 0;
}
