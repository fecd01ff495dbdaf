#pragma once
// The host's configuration state as the start-up decided it, and what a
// manifest repair gives the coordinator's recovery.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

struct HostStartupReady {
  HostManifestLoaded loaded;
};
// `generation`: the manifest generation that was signed out; none on a fresh
// installation. A first commit continues above it.
struct HostStartupUnconfigured {
  std::optional<std::int64_t> generation;
};
struct HostStartupManifestRecoveryRequired {
  std::string message;
  std::optional<std::int64_t> lastValidGeneration;
};
struct HostStartupUpgradeResuming {
  std::string reason;
};
struct HostStartupUpgradeRecoveryRequired {
  std::string reason;
};
using HostStartupOutcome = std::variant<HostStartupReady, HostStartupUnconfigured, HostStartupManifestRecoveryRequired,
                                        HostStartupUpgradeResuming, HostStartupUpgradeRecoveryRequired>;

// The results of a manifest repair.
struct HostManifestRepaired {
  HostManifestLoaded loaded;
};
struct HostManifestRepairSignedOut {
  std::optional<std::int64_t> generation;
};
using HostManifestRepairResult = std::variant<HostManifestRepaired, HostManifestRepairSignedOut>;

}  // namespace yosk::playback_host
