/*
 * Turns the result of loading the host's manifest into one start-up outcome. A loaded manifest
 * passes a sign-in check if it is in single mode, a damaged one is rebuilt, handed to the upgrade
 * or left for recovery, and without a manifest the upgrade decides alone. On these paths the calls
 * to the credentials, the migration and the rebuild are wrapped in attempts, so that a failure
 * becomes a logged outcome; the removal of host state is not wrapped, and its failure reaches the
 * caller. The collaborators travel by value because every step is a coroutine that may outlive the
 * call that started it.
 */
#include "features/playback_host/lifecycle/host_startup_decision.h"

#include <algorithm>
#include <regex>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "features/playback_host/application/host_presentation_failure.h"

namespace yosk::playback_host {

namespace {

constexpr const char* kTag = "playback_host.startup";
// The reason reported in both waiting cases: an upgrade that is pending, and a resume that failed
// for whatever cause.
constexpr const char* kAwaitingNetwork = "legacyUpgradeAwaitingNetwork";
// The text for a recovery without a usable generation; decideRecovery appends the number when
// there is one.
constexpr const char* kRecoveryMessage = "Host configuration requires recovery.";

using logging::Log;

const char* usageModeName(UsageMode mode) { return mode == UsageMode::single ? "single" : "multi"; }

// The switch has no default label, so a compiler can warn when a new rule is missing here. The
// last return serves a value outside the enumerators.
const char* ruleName(HostRebuildModeRule rule) {
  switch (rule) {
    case HostRebuildModeRule::earlierManifest:
      return "earlierManifest";
    case HostRebuildModeRule::upgradeJournal:
      return "upgradeJournal";
    case HostRebuildModeRule::onePlayer:
      return "onePlayer";
    case HostRebuildModeRule::severalPlayers:
      return "severalPlayers";
  }
  return "unknown";
}

// Joins the items in brackets: p1 and p2 give "[p1, p2]", and an empty list gives "[]".
std::string listText(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
  return out + "]";
}

// The count comes before the list, as in "1 [p2: noCredential]" or "0 []".
std::string droppedText(const std::vector<HostRebuildDroppedPlayer>& dropped) {
  std::vector<std::string> items;
  for (const auto& d : dropped) items.push_back(d.toString());
  return std::to_string(dropped.size()) + " " + listText(items);
}

std::vector<std::string> droppedIds(const std::vector<HostRebuildDroppedPlayer>& dropped) {
  std::vector<std::string> ids;
  for (const auto& d : dropped) ids.push_back(d.deviceId);
  return ids;
}

HostStartupManifestRecoveryRequired recoveryWithout() { return {kRecoveryMessage, std::nullopt}; }

// The whole path must match and the number must start with 1 to 9: "host-manifest.4.json" counts,
// while "host-manifest.0.json", "host-manifest.04.json" and a name with a folder in front do not.
bool isManifestGenerationFile(const std::string& relativePath) {
  static const std::regex pattern(R"(^host-manifest\.([1-9]\d*)\.json$)");
  return std::regex_match(relativePath, pattern);
}

// Never raises: its failures are only logged.
async::Future<void> settleLeftovers(HostStartupMigration migration) {
  // The lambda refers to the parameter, which was taken by value and so lives in the coroutine's
  // frame for as long as the call is pending.
  auto settling = async::attempt([&] { return migration.retryCommittedCleanup(); });
  auto outcome = co_await settling;
  // A failure ends the cleanup but not the start, because the caller already has a manifest to run
  // from.
  if (outcome.failed()) {
    Log::warn(kTag, "startup: could not inspect the earlier-version credential \u2014 the manifest stays authoritative",
              outcome.error());
    co_return;
  }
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
    // std::get throws for an alternative other than this one, so a new kind of migration result
    // needs its own branch above.
    const auto& recovery = std::get<LegacyMigrationRecoveryRequired>(result);
    Log::info(kTag, "startup: leaving an orphaned earlier-version credential in place (" +
                        std::string(legacyMigrationRecoveryReasonName(recovery.reason)) + " at " +
                        std::string(legacyMigrationBoundaryName(recovery.boundary)) +
                        ") \u2014 the manifest stays authoritative");
  }
}

// Never raises: a failed resume is an upgrade that retries by itself.
async::Future<HostStartupOutcome> resumeUpgrade(HostStartupMigration migration) {
  auto resuming = async::attempt([&] { return migration.resume(); });
  auto outcome = co_await resuming;
  // A failed resume gets the same outcome as a pending one. Showing first-run setup instead would
  // treat an error as proof that there is nothing to upgrade.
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
    // No generation is given here, which tells a fresh installation from a sign-out, where signOut
    // passes the generation on.
    co_return HostStartupUnconfigured{};
  }
  if (auto* loaded = std::get_if<LegacyHostBootstrapLoaded>(&result)) {
    // The count is logged before the next statement moves the descriptors out of the result.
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
  // As in settleLeftovers, std::get relies on the branches above having dealt with the other
  // results.
  const auto reason = std::get<LegacyHostBootstrapRecovery>(result).reason;
  Log::warn(kTag, "startup: the upgrade from the earlier version needs recovery \u2014 " + reason);
  co_return HostStartupUpgradeRecoveryRequired{reason};
}

// The removal is awaited before the outcome is returned, so the host is not reported as signed out
// while its state is still being removed. If the removal fails, no outcome is produced and the
// error goes to the caller.
async::Future<HostStartupOutcome> signOut(HostStateRemoval removeHostState, std::vector<std::string> ids,
                                          std::int64_t generation) {
  auto removing = removeHostState(std::move(ids));
  co_await removing;
  co_return HostStartupUnconfigured{generation};
}

// Decides for a manifest that loaded. Multi mode starts without reading any credential; single
// mode starts unless its one player is known to be unable to sign in.
async::Future<HostStartupOutcome> decideReady(std::shared_ptr<SecureHostStartupCredentials> credentials,
                                              HostStartupMigration migration, HostManifestLoaded loaded,
                                              HostStateRemoval removeHostState) {
  // A reference into `loaded`, like `selected` below, so neither may be used after `loaded` is
  // moved into the outcome at the end.
  const auto& manifest = loaded.manifest;
  const std::string prefix = "startup: single-mode manifest generation " + std::to_string(manifest.generation());
  if (manifest.usageMode() == UsageMode::single) {
    const auto& selected = manifest.selectedDeviceId();
    std::vector<std::string> removal;
    // The selected player is added even if no descriptor names it, so that its state is removed
    // too. When a descriptor does name it, the id appears twice: a manifest with p1 alone gives
    // p1, p1.
    if (selected) removal.push_back(*selected);
    for (const auto& d : loaded.descriptors) removal.push_back(d.deviceId());
    const bool described = selected && std::any_of(loaded.descriptors.begin(), loaded.descriptors.end(),
                                                    [&](const auto& d) { return d.deviceId() == *selected; });
    // Checked before the credential is read: without a descriptor there is no player to start,
    // whatever the credential store holds.
    if (!described) {
      Log::info(kTag, prefix + " \u2014 no selected player \u2014 signed out");
      auto out = signOut(removeHostState, std::move(removal), manifest.generation());
      co_return co_await out;
    }
    auto reading = async::attempt([&] { return credentials->readSignIn(*selected); });
    auto read = co_await reading;
    // A read that throws counts as unreadable, not as absent, so an error of the store by itself
    // does not sign the host out.
    const auto state = read.failed() ? HostStartupSignIn::unreadable : read.value();
    switch (state) {
      case HostStartupSignIn::present:
        break;
      case HostStartupSignIn::absent: {
        Log::info(kTag, prefix + " \u2014 selected player has no credential \u2014 signed out");
        auto out = signOut(removeHostState, std::move(removal), manifest.generation());
        co_return co_await out;
      }
      // A damaged record is a known fact about this player and ends in a sign-out like a missing
      // one, but is logged as a warning.
      case HostStartupSignIn::damaged: {
        Log::warn(kTag, prefix + " \u2014 credential record damaged for " + *selected + " \u2014 signed out");
        auto out = signOut(removeHostState, std::move(removal), manifest.generation());
        co_return co_await out;
      }
      // Nothing is known about the credential here, so the state is kept and the start goes on.
      case HostStartupSignIn::unreadable:
        Log::warn(kTag, prefix + " \u2014 credential store could not be read for " + *selected +
                            " \u2014 staying signed in, the player reports the failure");
        break;
    }
  }
  Log::info(kTag, "startup: manifest generation " + std::to_string(manifest.generation()) +
                      " is authoritative \u2014 starting " + std::to_string(loaded.descriptors.size()) + " player(s)");
  // Reached on the paths that start players; every sign-out above returns before the earlier
  // version's leftovers are touched.
  auto settling = settleLeftovers(std::move(migration));
  co_await settling;
  co_return HostStartupReady{std::move(loaded)};
}

// Order of the questions: first whether this is an unfinished upgrade, then whether an older valid
// generation exists, and last whether a rebuild is possible.
async::Future<HostStartupOutcome> decideRecovery(HostStartupMigration migration, HostManifestRecovery recovery,
                                                 HostStartupRebuild rebuild, HostStateRemoval removeHostState) {
  const bool generationFound = std::any_of(recovery.artifacts.begin(), recovery.artifacts.end(),
                                           [](const auto& a) { return isManifestGenerationFile(a.relativePath); });
  // Without a manifest generation file the area may be an unfinished upgrade.
  std::optional<bool> earlier = false;
  // `earlier` has three states. False means that there is no earlier version or that a generation
  // file made the question needless, true means that its identity exists, and empty means that the
  // question failed.
  if (!generationFound) {
    auto asking = async::attempt([&] { return migration.hasEarlierVersionIdentity(); });
    auto asked = co_await asking;
    earlier = asked.failed() ? std::nullopt : std::optional<bool>(asked.value());
  }
  // The comparison holds for a known yes and not for an empty optional, so a failed question does
  // not resume the upgrade.
  if (earlier == true) {
    Log::info(kTag,
              "startup: no manifest generation was ever committed \u2014 these are the leftovers of an unfinished "
              "upgrade, resuming it");
    auto resuming = resumeUpgrade(std::move(migration));
    co_return co_await resuming;
  }
  if (!recovery.lastValid) {
    // This tests for the empty optional, not for the answer false. A known no goes on to the
    // rebuild, while an unknown answer stops here, since a rebuild could overrule an upgrade that
    // is still open.
    if (!earlier) {
      Log::warn(kTag,
                "startup: the Host area has no manifest generation and the earlier version's credential could not be "
                "inspected \u2014 nothing rebuilt or removed, recovery required");
      co_return recoveryWithout();
    }
    auto rebuilding = rebuildDamagedManifest(std::move(rebuild), std::move(removeHostState), std::move(migration));
    co_return co_await rebuilding;
  }
  // An older valid generation is reported but neither started nor rebuilt here. With generation 3
  // damaged and 2 intact, the outcome carries 2, and the message names it.
  const auto g = recovery.lastValid->manifest.generation();
  Log::warn(kTag, "startup: manifest is damaged \u2014 recovery required; " + std::to_string(recovery.reasons.size()) +
                      " damaged artifact(s); last valid generation " + std::to_string(g));
  co_return HostStartupManifestRecoveryRequired{
      "Host configuration requires recovery. Last valid generation: " + std::to_string(g) + ".", g};
}

}  // namespace

// Each function holds its own share of the bootstrap, so it lives as long as any copy of the
// struct. The pointer must not be null, as each function dereferences it.
HostStartupMigration HostStartupMigration::of(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap) {
  return {
      .resume = [bootstrap] { return bootstrap->resume(); },
      .hasEarlierVersionIdentity = [bootstrap] { return bootstrap->hasEarlierVersionIdentity(); },
      .retryCommittedCleanup = [bootstrap] { return bootstrap->retryCommittedCleanup(); },
  };
}

// Each branch moves in just the collaborators it needs. The credentials matter for a loaded
// manifest alone, and the rebuild for a damaged one.
async::Future<HostStartupOutcome> resolveHostStartup(std::shared_ptr<SecureHostStartupCredentials> credentials,
                                                     HostStartupMigration migration, HostManifestLoadResult load,
                                                     HostStartupRebuild rebuild, HostStateRemoval removeHostState) {
  if (auto* loaded = std::get_if<HostManifestLoaded>(&load)) {
    auto deciding = decideReady(std::move(credentials), std::move(migration), std::move(*loaded),
                                std::move(removeHostState));
    co_return co_await deciding;
  }
  if (auto* recovery = std::get_if<HostManifestRecovery>(&load)) {
    auto deciding =
        decideRecovery(std::move(migration), std::move(*recovery), std::move(rebuild), std::move(removeHostState));
    co_return co_await deciding;
  }
  // Neither loaded nor damaged is taken to mean that there is no manifest. Nothing is removed on
  // this path.
  Log::info(kTag, "startup: no manifest \u2014 looking for a credential from an earlier version");
  auto resuming = resumeUpgrade(std::move(migration));
  co_return co_await resuming;
}

async::Future<HostStartupOutcome> rebuildDamagedManifest(HostStartupRebuild rebuild, HostStateRemoval removeHostState,
                                                         std::optional<HostStartupMigration> migration) {
  auto rebuilding = async::attempt([&] { return rebuild(); });
  auto outcome = co_await rebuilding;
  // A rebuild that throws leaves the host state alone, as it does not show that the players are
  // gone.
  if (outcome.failed()) {
    Log::warn(kTag,
              "startup: manifest is damaged with no verified fallback and could not be rebuilt from this computer "
              "\u2014 recovery required",
              outcome.error());
    co_return recoveryWithout();
  }
  auto& result = outcome.value();
  if (auto* rebuilt = std::get_if<HostManifestRebuilt>(&result)) {
    // The ids, the generation and the mode are read for the log line while `rebuilt` still owns
    // them; the return below moves them out.
    std::vector<std::string> ids;
    for (const auto& d : rebuilt->loaded.descriptors) ids.push_back(d.deviceId());
    const auto& manifest = rebuilt->loaded.manifest;
    Log::info(kTag, "startup: manifest generation " + std::to_string(rebuilt->newestGeneration) +
                        " is damaged with no verified fallback \u2014 rebuilt generation " +
                        std::to_string(manifest.generation()) + " from this computer; recovered " +
                        std::to_string(ids.size()) + " player(s) " + listText(ids) + "; dropped " +
                        droppedText(rebuilt->dropped) + "; usage mode " + usageModeName(manifest.usageMode()) + " (" +
                        ruleName(rebuilt->rule) + ")");
    // A caller that passes no migration gets the rebuilt manifest without any cleanup.
    if (migration) {
      auto settling = settleLeftovers(std::move(*migration));
      co_await settling;
    }
    co_return HostStartupReady{std::move(rebuilt->loaded)};
  }
  if (const auto* none = std::get_if<HostManifestRebuildFoundNoPlayer>(&result)) {
    Log::info(kTag, "startup: manifest generation " + std::to_string(none->newestGeneration) +
                        " is damaged with no verified fallback and no player on this computer can still play; dropped " +
                        droppedText(none->dropped) + " \u2014 signed out");
    // The one result here that removes state: every player found was ruled out. The generation can
    // be 0 if no manifest file was there to give a number.
    auto out = signOut(std::move(removeHostState), droppedIds(none->dropped), none->newestGeneration);
    co_return co_await out;
  }
  // One unreadable credential leaves open whether that player can still play, so the outcome is
  // recovery and not a sign-out.
  const auto& undecided = std::get<HostManifestRebuildUndecided>(result);
  Log::warn(kTag, "startup: manifest generation " + std::to_string(undecided.newestGeneration) +
                      " is damaged with no verified fallback, and the credential store could not be read for " +
                      undecided.deviceId + " \u2014 nothing rebuilt or removed, recovery required");
  co_return recoveryWithout();
}

// No attempt is used here, so an error from resume() reaches the caller unchanged. Every result
// other than a loaded manifest, a pending upgrade included, becomes the same recoveryRequired
// failure.
async::Future<HostManifestLoaded> recoverLegacyUpgrade(std::shared_ptr<LegacyHostMigrationBootstrap> bootstrap) {
  auto resuming = bootstrap->resume();
  auto result = co_await resuming;
  if (auto* loaded = std::get_if<LegacyHostBootstrapLoaded>(&result)) co_return std::move(loaded->loaded);
  throw HostPresentationFailure(HostPresentationFailureKind::recoveryRequired);
}

}  // namespace yosk::playback_host
