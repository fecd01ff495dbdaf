/*
 * Carries the start-up through the migration bootstrap and turns each result it reports into a
 * start-up outcome, a log line or a manifest. Without a manifest, the resume path maps the result
 * variant onto an outcome the start-up can show; with one, the settle path only logs what the
 * cleanup retry found. The recovery path accepts nothing but a loaded manifest. Both coroutines
 * that must not raise run the bootstrap call through async::attempt and test for failure before
 * they touch the value.
 */
#include "features/playback_host/lifecycle/legacy_upgrade_startup.h"

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/application/host_presentation_failure.h"

namespace yosk::playback_host {

namespace {

constexpr const char* kTag = "playback_host.startup";
constexpr const char* kAwaitingNetwork = "legacyUpgradeAwaitingNetwork";

using logging::Log;

}  // namespace

// The shared_ptr is taken by value, so the coroutine frame holds the bootstrap across the
// suspension and the by-reference capture below stays valid.
async::Future<HostStartupOutcome> resumeLegacyUpgrade(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap) {
  Log::info(kTag, "startup: no manifest \u2014 looking for a credential from an earlier version");
  auto resuming = async::attempt([&] { return bootstrap->resume(); });
  auto outcome = co_await resuming;
  // A failure and a pending result give the same outcome; only the log tells them apart, a warning
  // with the error here and an info line there. The check must come before value() is read.
  if (outcome.failed()) {
    Log::warn(kTag, "startup: resuming the upgrade from the earlier version failed \u2014 retrying on its own",
              outcome.error());
    co_return HostStartupUpgradeResuming{kAwaitingNetwork};
  }
  auto& result = outcome.value();
  if (std::holds_alternative<LegacyHostBootstrapNotRequired>(result)) {
    Log::info(kTag,
              "startup: no manifest and no earlier-version credential \u2014 this is a fresh installation, showing "
              "first-run setup");
    co_return HostStartupUnconfigured{};
  }
  if (auto* loaded = std::get_if<LegacyHostBootstrapLoaded>(&result)) {
    // The player count is read before the next statement moves the manifest out of the result.
    Log::info(kTag, "startup: upgrade from the earlier version completed \u2014 starting " +
                        std::to_string(loaded->loaded.descriptors.size()) + " player(s)");
    co_return HostStartupReady{std::move(loaded->loaded)};
  }
  if (std::holds_alternative<LegacyHostBootstrapPending>(result)) {
    Log::info(kTag,
              "startup: the upgrade needs the network to verify the existing player \u2014 resuming automatically, "
              "no registration required");
    co_return HostStartupUpgradeResuming{kAwaitingNetwork};
  }
  // The other three alternatives have returned by now. A new alternative in the variant needs its
  // own branch above, or std::get throws std::bad_variant_access here.
  const auto& reason = std::get<LegacyHostBootstrapRecovery>(result).reason;
  Log::warn(kTag, "startup: the upgrade from the earlier version needs recovery \u2014 " + reason);
  co_return HostStartupUpgradeRecoveryRequired{reason};
}

async::Future<void> settleLegacyLeftovers(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap) {
  auto settling = async::attempt([&] { return bootstrap->retryCommittedCleanup(); });
  auto outcome = co_await settling;
  if (outcome.failed()) {
    Log::warn(kTag, "startup: could not inspect the earlier-version credential \u2014 the manifest stays authoritative",
              outcome.error());
    co_return;
  }
  // From here on the result only selects a message. A pending cleanup, for example, logs that it
  // is retried on the next start and changes nothing else.
  const auto& result = outcome.value();
  if (std::holds_alternative<LegacyMigrationNotRequired>(result)) {
    Log::info(kTag, "startup: no earlier-version credential to clean up");
  } else if (const auto* owned = std::get_if<LegacyMigrationHostAuthoritative>(&result)) {
    Log::info(kTag, owned->cleanupPending
                        ? "startup: earlier-version credential cleanup is still pending \u2014 retried on the next start"
                        : "startup: cleaned up the credential left by the earlier version");
  } else if (std::holds_alternative<LegacyMigrationAdoptionRequired>(result)) {
    Log::info(kTag,
              "startup: a journalled upgrade is still open but the manifest already owns this installation \u2014 "
              "leaving its credential untouched");
  } else {
    const auto& recovery = std::get<LegacyMigrationRecoveryRequired>(result);
    Log::info(kTag, "startup: leaving an orphaned earlier-version credential in place (" +
                        std::string(legacyMigrationRecoveryReasonName(recovery.reason)) + " at " +
                        std::string(legacyMigrationBoundaryName(recovery.boundary)) +
                        ") \u2014 the manifest stays authoritative");
  }
}

// Not required, pending and recovery all end in the same failure, because the caller can only go
// on with a manifest.
async::Future<HostManifestLoaded> recoverLegacyUpgrade(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap) {
  auto resuming = bootstrap->resume();
  auto result = co_await resuming;
  if (auto* loaded = std::get_if<LegacyHostBootstrapLoaded>(&result)) co_return std::move(loaded->loaded);
  throw HostPresentationFailure(HostPresentationFailureKind::recoveryRequired);
}

}  // namespace yosk::playback_host
