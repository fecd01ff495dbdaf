/*
 * Checks the label and hardware parent of an output identity, and merges two identities of one
 * endpoint by building the result through the same checking constructor.
 */
#include "features/playback_host/routing/windows_output_identity.h"

#include "core/utils/errors.h"
#include "core/utils/utf16.h"

namespace yosk::playback_host {

namespace {
bool hasControl(const std::string& text) {
  for (unsigned char c : text) {
    // Reading the bytes as unsigned keeps UTF-8 text legal: the two bytes of é, 0xC3 0xA9, would
    // be negative as signed char and count as below 32.
    if (c < 32 || c == 127) return true;
  }
  return false;
}
}  // namespace

void requireWindowsEndpointLabel(const std::string& label) {
  const std::size_t units = utils::utf16Length(label);
  if (units < 1 || units > 256 || utils::trim(label) != label || hasControl(label))
    throw FormatError("invalid Windows endpoint label");
}

std::optional<std::string> windowsHardwareParent(const std::optional<std::string>& text) {
  // Empty text becomes none, so a missing parent has one form when identities are compared or
  // completed.
  if (!text || text->empty()) return std::nullopt;
  if (utils::utf16Length(*text) > 512 || utils::trim(*text) != *text || hasControl(*text))
    throw FormatError("invalid Windows hardware instance id");
  return text;
}

WindowsOutputIdentity::WindowsOutputIdentity(WindowsEndpointId endpointId, std::optional<std::string> label,
                                             std::optional<std::string> hardwareParent)
    : endpointId_(std::move(endpointId)), label_(std::move(label)),
      hardwareParent_(windowsHardwareParent(hardwareParent)) {
  if (label_) requireWindowsEndpointLabel(*label_);
}

WindowsOutputIdentity WindowsOutputIdentity::completedBy(const std::optional<WindowsOutputIdentity>& other) const {
  if (!other || other->endpointId_ != endpointId_) return *this;
  // Own values win and gaps are filled: label "A" without a parent, completed by "B" with parent
  // P, gives "A" with P.
  return WindowsOutputIdentity(endpointId_, label_ ? label_ : other->label_,
                               hardwareParent_ ? hardwareParent_ : other->hardwareParent_);
}

}  // namespace yosk::playback_host
