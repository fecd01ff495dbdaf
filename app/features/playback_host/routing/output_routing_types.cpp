/*
 * Checks the text of routing ids and puts the bindings of a snapshot into a fixed order. Both
 * parse functions run the same check before the private constructor, so an id they return holds
 * the text exactly as given. Because the snapshot sorts its bindings, two snapshots built from the
 * same distinct devices in a different order compare equal.
 */
#include "features/playback_host/routing/output_routing_types.h"
#include "core/utils/ascii.h"

#include <algorithm>
#include <cctype>

#include "core/utils/errors.h"
#include "core/utils/utf16.h"

namespace yosk::playback_host {

void requireTrimmedWithoutControls(const std::string& text, const std::string& description) {
  bool ok = utils::isTrimmedNonEmpty(text);
  // Reading bytes as unsigned keeps UTF-8 bytes from 128 up from turning negative and being taken
  // for control characters.
  for (unsigned char c : text) {
    if (c < 32 || c == 127) ok = false;
  }
  if (!ok) throw FormatError("invalid " + description);
}

PlaybackHostDeviceId PlaybackHostDeviceId::parse(const std::string& text) {
  requireTrimmedWithoutControls(text, "device identifier");
  return PlaybackHostDeviceId(text);
}

WindowsEndpointId WindowsEndpointId::parse(const std::string& text) {
  requireTrimmedWithoutControls(text, "Windows endpoint identifier");
  const std::string lower = asciiLower(text);
  if (lower == "auto" || lower == "default" || lower == "default-device" ||
      lower == "system-default")
    throw FormatError("default or automatic endpoint is not allowed");
  return WindowsEndpointId(text);
}

OutputRoutingSnapshot::OutputRoutingSnapshot(std::int64_t generation,
                                             std::vector<OutputBinding> bindings)
    : generation_(generation), bindings_(std::move(bindings)) {
  if (generation < 0)
    throw ArgumentError("generation", "must not be negative", std::to_string(generation));
  std::stable_sort(bindings_.begin(), bindings_.end(), [](const auto& a, const auto& b) {
    return a.deviceId.value() < b.deviceId.value();
  });
}

}  // namespace yosk::playback_host
