/*
 * Decides by pure comparison which listed output a player should use. A remembered output is
 * looked up by endpoint id first and by its cleaned label second, and the automatic move builds on
 * that lookup before it considers the system default. The signature condenses a list into a string
 * that can be compared for equality.
 */
#include "features/playback_host/application/outputs/output_selection_policy.h"

#include <algorithm>

namespace yosk::playback_host {

namespace {
// Changes only a to z and leaves other bytes alone, whatever the locale.
std::string asciiUpper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
}  // namespace

std::string outputNameWithoutWindowsNumber(const std::string& label) {
  // Every "(<digits>- " becomes "(".
  std::string out;
  out.reserve(label.size());
  std::size_t i = 0;
  while (i < label.size()) {
    if (label[i] == '(') {
      std::size_t j = i + 1;
      while (j < label.size() && label[j] >= '0' && label[j] <= '9') ++j;
      // Needs at least one digit, then "- ". For "(2- USB" copying goes on at "U", while "(2-USB"
      // and "(- USB" stay as they are.
      if (j > i + 1 && j + 1 < label.size() && label[j] == '-' && label[j + 1] == ' ') {
        out += '(';
        i = j + 2;
        continue;
      }
    }
    out += label[i++];
  }
  return out;
}

std::optional<WindowsOutputIdentity> findChosenOutput(const WindowsOutputIdentity& chosen,
                                                      const std::vector<WindowsOutputIdentity>& present) {
  // The whole list is searched by id before any label counts, so a renamed output still wins over
  // another one bearing the old label.
  for (const auto& p : present) {
    if (p.endpointId().value() == chosen.endpointId().value()) return p;
  }
  if (!chosen.label()) return std::nullopt;
  const std::string name = outputNameWithoutWindowsNumber(*chosen.label());
  std::vector<const WindowsOutputIdentity*> candidates;
  for (const auto& p : present) {
    if (p.label() && outputNameWithoutWindowsNumber(*p.label()) == name) candidates.push_back(&p);
  }
  if (chosen.hardwareParent()) {
    const std::string parent = asciiUpper(*chosen.hardwareParent());
    std::vector<const WindowsOutputIdentity*> narrowed;
    for (const auto* c : candidates) {
      if (c->hardwareParent() && asciiUpper(*c->hardwareParent()) == parent) narrowed.push_back(c);
    }
    if (narrowed.size() == 1) return *narrowed.front();
    // Several outputs with the same parent are ambiguous. With none, the label alone decides
    // below, so a single label match is taken even if its parent differs.
    if (narrowed.size() > 1) return std::nullopt;
  }
  if (candidates.size() == 1) return *candidates.front();
  return std::nullopt;
}

std::optional<SingleModeOutputTarget> singleModeOutputTarget(
    const WindowsEndpointId& current, const std::optional<WindowsOutputIdentity>& chosen,
    const std::function<bool(const WindowsEndpointId&)>& available, const std::vector<WindowsOutputIdentity>& present,
    const std::optional<WindowsEndpointId>& systemDefault) {
  if (chosen) {
    if (auto match = findChosenOutput(*chosen, present)) {
      if (match->endpointId() == current) return std::nullopt;
      if (available(match->endpointId())) return SingleModeOutputTarget{*match, SingleModeOutputTargetKind::chosenOutput};
    }
  }
  const bool currentListed =
      std::any_of(present.begin(), present.end(), [&](const auto& p) { return p.endpointId() == current; });
  // With a chosen output the default may replace a current output that is still listed; without
  // one, only a current output that is gone.
  if ((!currentListed || chosen) && systemDefault && *systemDefault != current && available(*systemDefault)) {
    for (const auto& p : present) {
      if (p.endpointId() == *systemDefault) return SingleModeOutputTarget{p, SingleModeOutputTargetKind::systemDefault};
    }
  }
  return std::nullopt;
}

std::string outputInventorySignature(const std::vector<WindowsEndpointOption>& options) {
  std::vector<std::string> parts;
  // Labels are left out, so a rename keeps the signature, and sorting makes the order of the
  // options irrelevant.
  for (const auto& o : options) parts.push_back(o.endpointId.value() + (o.isDefault ? "*" : ""));
  std::sort(parts.begin(), parts.end());
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "|" : "") + parts[i];
  return out;
}

std::string outputInventorySignature(const WindowsEndpointInventory& inventory) {
  return outputInventorySignature(inventory.options());
}

}  // namespace yosk::playback_host
