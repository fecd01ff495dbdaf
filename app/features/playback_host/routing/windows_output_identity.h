#pragma once
// What the app knows of one listed output (a PulseAudio sink): its id, the
// label the user sees, the hardware it hangs under (its card), and whether it
// is the default. WindowsOutputIdentity is the persisted form of a chosen
// output; it is validated on construction, so every instance is well formed.
#include <optional>
#include <string>

#include "features/playback_host/routing/output_routing_types.h"

namespace yosk::playback_host {

// 1 to 256 UTF-16 code units, trimmed, no control character; else
// FormatError "invalid Windows endpoint label".
void requireWindowsEndpointLabel(const std::string& label);
// Empty gives none; otherwise at most 512 UTF-16 code units, trimmed, no
// control character; else FormatError "invalid Windows hardware instance id".
std::optional<std::string> windowsHardwareParent(const std::optional<std::string>& text);

struct WindowsRenderEndpoint {
  WindowsEndpointId id;
  std::string label;
  bool isDefault = false;
  std::optional<std::string> hardwareParent;
  bool operator==(const WindowsRenderEndpoint&) const = default;
};

// One entry of the output picker; the label may carry a number " (n)".
struct WindowsEndpointOption {
  WindowsEndpointId endpointId;
  std::string label;
  bool isDefault = false;
  bool operator==(const WindowsEndpointOption&) const = default;
};

class WindowsOutputIdentity {
 public:
  // Throws the label and hardware-parent rules' FormatErrors.
  explicit WindowsOutputIdentity(WindowsEndpointId endpointId, std::optional<std::string> label = std::nullopt,
                                 std::optional<std::string> hardwareParent = std::nullopt);

  const WindowsEndpointId& endpointId() const { return endpointId_; }
  const std::optional<std::string>& label() const { return label_; }
  const std::optional<std::string>& hardwareParent() const { return hardwareParent_; }

  // This identity, with what it lacks taken from `other` when both name the
  // same endpoint.
  WindowsOutputIdentity completedBy(const std::optional<WindowsOutputIdentity>& other) const;

  bool operator==(const WindowsOutputIdentity&) const = default;

 private:
  WindowsEndpointId endpointId_;
  std::optional<std::string> label_;
  std::optional<std::string> hardwareParent_;
};

}  // namespace yosk::playback_host
