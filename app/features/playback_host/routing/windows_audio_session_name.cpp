/*
 * Builds the stream name for a player and random activation keys.
 */
#include "features/playback_host/routing/windows_audio_session_name.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "core/utils/utf16.h"
#include "core/utils/uuid.h"

namespace yosk::playback_host {

std::string windowsAudioSessionName(const std::string& playerName) {
  const std::string brand = "YOSK ZUV";
  std::string name = utils::trim(playerName);
  if (name.empty()) return brand;
  // The cut can leave a blank at its end, hence the second trim; 39 units and the ellipsis make at
  // most 40.
  if (utils::utf16Length(name) > 40) return brand + " — " + utils::trim(utils::truncateUtf16(name, 39)) + "…";
  return brand + " — " + name;
}

std::string newActivationKey() {
  std::uint32_t words[4];
  utils::secureRandomBytes(reinterpret_cast<std::uint8_t*>(words), sizeof words);
  // 32 digits and the terminating zero; %08x keeps leading zeros.
  char buf[33];
  std::snprintf(buf, sizeof buf, "%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
  return buf;
}

}  // namespace yosk::playback_host
