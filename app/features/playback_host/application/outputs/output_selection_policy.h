#pragma once
// Where the single-mode player's output should go when outputs come and go:
// matching a remembered ("chosen") output against the current list, also
// under a new endpoint id; the target of an automatic move; and the
// signature of the output list that decides when a failed move may be tried
// again. Pure functions; the coordinator calls them.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/playback_host/routing/windows_endpoint_inventory.h"
#include "features/playback_host/routing/windows_output_identity.h"

namespace yosk::playback_host {

enum class SingleModeOutputTargetKind { chosenOutput, systemDefault };

struct SingleModeOutputTarget {
  WindowsOutputIdentity identity;  // as listed now
  SingleModeOutputTargetKind kind;
  bool operator==(const SingleModeOutputTarget&) const = default;
};

enum class SingleModeAutoMove { awayFromMissingOutput, backToChosenOutput };

// The label without the running number that the system puts after the
// opening parenthesis of a duplicate's device part: "Speakers (2- USB Audio)"
// becomes "Speakers (USB Audio)". Sink descriptions never carry it here.
std::string outputNameWithoutWindowsNumber(const std::string& label);

// The present identity that is the chosen output: the same endpoint id, or
// else the one present output whose label reads the same (narrowed by the
// hardware parent, compared ignoring case, when the chosen one has one). An
// ambiguous label never matches.
std::optional<WindowsOutputIdentity> findChosenOutput(const WindowsOutputIdentity& chosen,
                                                      const std::vector<WindowsOutputIdentity>& present);

// The target of an automatic move, or none to stay: the chosen output when it
// is listed and available, else the free system default when the current
// output is gone or a chosen output is given.
std::optional<SingleModeOutputTarget> singleModeOutputTarget(
    const WindowsEndpointId& current, const std::optional<WindowsOutputIdentity>& chosen,
    const std::function<bool(const WindowsEndpointId&)>& available, const std::vector<WindowsOutputIdentity>& present,
    const std::optional<WindowsEndpointId>& systemDefault);

// Every option's id, "*" after the default's, sorted and joined with "|".
std::string outputInventorySignature(const std::vector<WindowsEndpointOption>& options);
std::string outputInventorySignature(const WindowsEndpointInventory& inventory);

}  // namespace yosk::playback_host
