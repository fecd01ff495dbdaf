/*
 * Narrows the scanned players step by step: those with a readable descriptor, then those with a
 * credential, then those of one host and customer. From the rest it settles the usage mode, the
 * selected player and the output references, and raises a descriptor's generation where it
 * changes. The store is written once, at the end, so each early return leaves it untouched. The
 * credential reader feeds the second step with one of four states, and `unreadable` stops the
 * whole rebuild.
 */
#include "features/playback_host/application/host_manifest_rebuild.h"

#include <algorithm>
#include <map>
#include <utility>

namespace yosk::playback_host {

// Each way out of the try block sets the state, so the final dereference holds. The damaged case
// has to be caught before the catch-all: it drops one player, while `unreadable` ends the whole
// rebuild.
async::Future<HostStartupSignIn> SecureHostStartupCredentials::readSignIn(const std::string& deviceId) {
  std::optional<HostStartupSignIn> state;
  try {
    auto reading = sink_->readRuntimeCredential(deviceId);
    const auto credential = co_await reading;
    state = credential ? HostStartupSignIn::present : HostStartupSignIn::absent;
  } catch (const DeviceCredentialRecordDamaged&) {
    state = HostStartupSignIn::damaged;
  } catch (...) {
    state = HostStartupSignIn::unreadable;
  }
  co_return *state;
}

std::string_view hostRebuildDropReasonName(HostRebuildDropReason reason) {
  switch (reason) {
    case HostRebuildDropReason::descriptorDamaged: return "descriptorDamaged";
    case HostRebuildDropReason::otherHostOrCustomer: return "otherHostOrCustomer";
    case HostRebuildDropReason::noCredential: return "noCredential";
    case HostRebuildDropReason::credentialDamaged: return "credentialDamaged";
  }
  return "";
}

std::string HostRebuildDroppedPlayer::toString() const {
  return deviceId + ": " + std::string(hostRebuildDropReasonName(reason));
}

HostManifestRebuild::HostManifestRebuild(
    std::shared_ptr<HostAreaScanner> scanner, std::shared_ptr<HostManifestStore> store,
    std::shared_ptr<SecureHostStartupCredentials> credentials,
    std::function<async::Future<std::optional<std::set<std::string>>>()> boundDeviceIds,
    std::function<async::Future<bool>()> journalPresent)
    : scanner_(std::move(scanner)),
      store_(std::move(store)),
      credentials_(std::move(credentials)),
      boundDeviceIds_(std::move(boundDeviceIds)),
      journalPresent_(std::move(journalPresent)) {}

async::Future<HostManifestRebuildOutcome> HostManifestRebuild::rebuild() {
  auto scanning = scanner_->scan();
  const auto scan = co_await scanning;
  const auto n = scan.highestManifestGeneration;
  const auto& m = scan.manifest;
  // Filled stage by stage, so damaged descriptors come first, then credential failures, then
  // foreign players.
  std::vector<HostRebuildDroppedPlayer> dropped;
  std::vector<DeviceRuntimeDescriptor> candidates;
  std::map<std::string, std::int64_t> newestGeneration;
  for (const auto& p : scan.players) {
    if (!p.descriptor) {
      dropped.push_back({p.folderName, HostRebuildDropReason::descriptorDamaged});
      continue;
    }
    candidates.push_back(*p.descriptor);
    newestGeneration[p.folderName] = p.highestDescriptorGeneration;
  }

  std::vector<DeviceRuntimeDescriptor> kept;
  for (const auto& d : candidates) {
    auto reading = credentials_->readSignIn(d.deviceId());
    const auto state = co_await reading;
    switch (state) {
      case HostStartupSignIn::present: kept.push_back(d); break;
      case HostStartupSignIn::absent: dropped.push_back({d.deviceId(), HostRebuildDropReason::noCredential}); break;
      case HostStartupSignIn::damaged:
        dropped.push_back({d.deviceId(), HostRebuildDropReason::credentialDamaged});
        break;
      case HostStartupSignIn::unreadable: co_return HostManifestRebuildUndecided{n, {}, d.deviceId()};
    }
  }

  std::optional<std::string> hostId;
  std::optional<VerifiedCustomerContext> customer;
  if (m) {
    hostId = m->hostId();
    customer = m->customerContext();
  } else {
    // Without a manifest the first kept player that has a customer context decides the host and
    // customer for all; the other players have to match it.
    for (const auto& d : kept) {
      if (d.customerContext()) {
        hostId = d.hostId();
        customer = d.customerContext();
        break;
      }
    }
  }
  std::vector<DeviceRuntimeDescriptor> same;
  for (const auto& d : kept) {
    // Reached only with a kept player, so an empty list ends as FoundNoPlayer below, and players
    // without a known customer as undecided.
    if (!customer) co_return HostManifestRebuildUndecided{n, {}, d.deviceId()};
    if (d.hostId() == *hostId && d.customerContext() && *d.customerContext() == *customer) {
      same.push_back(d);
    } else {
      dropped.push_back({d.deviceId(), HostRebuildDropReason::otherHostOrCustomer});
    }
  }
  if (same.empty()) co_return HostManifestRebuildFoundNoPlayer{n, dropped};

  UsageMode mode;
  HostRebuildModeRule rule;
  bool journal = false;
  // A readable manifest already states the mode, so the journal is asked about only without one.
  // If asking fails, the number of players decides.
  if (!m) {
    try {
      auto asking = journalPresent_();
      journal = co_await asking;
    } catch (...) {
      journal = false;
    }
  }
  if (m) {
    mode = m->usageMode();
    rule = HostRebuildModeRule::earlierManifest;
  } else if (journal) {
    mode = UsageMode::single;
    rule = HostRebuildModeRule::upgradeJournal;
  } else if (same.size() == 1) {
    mode = UsageMode::single;
    rule = HostRebuildModeRule::onePlayer;
  } else {
    mode = UsageMode::multi;
    rule = HostRebuildModeRule::severalPlayers;
  }
  auto isKept = [&](const std::optional<std::string>& id) {
    return id && std::any_of(same.begin(), same.end(), [&](const auto& d) { return d.deviceId() == *id; });
  };
  // The earlier choice holds only if that player survived. front() is valid because an empty list
  // has returned above.
  const std::string selected = m && isKept(m->selectedDeviceId()) ? *m->selectedDeviceId() : same.front().deviceId();

  std::optional<std::set<std::string>> bound;
  if (mode == UsageMode::single) {
    auto reading = boundDeviceIds_();
    bound = co_await reading;
  }
  std::vector<DeviceRuntimeDescriptor> final;
  for (const auto& d : same) {
    auto wanted = d.outputBindingReference();
    // Only the selected player follows the bindings file. If that file gave no answer, `bound` has
    // no value and the descriptor's own reference stays.
    if (mode == UsageMode::single && bound && d.deviceId() == selected) {
      wanted = bound->count(d.deviceId()) ? std::optional<std::string>(d.deviceId()) : std::nullopt;
    }
    const auto newest = newestGeneration[d.deviceId()];
    // Even a descriptor with the right reference is written anew if a higher file exists for it:
    // readable generation 1 next to damaged 2 gives 3, so the new file lies above both.
    if (wanted == d.outputBindingReference() && d.generation() == newest) {
      final.push_back(d);
      continue;
    }
    auto fields = d.fields();
    fields.outputBindingReference = wanted;
    fields.generation = newest + 1;
    final.emplace_back(fields);
  }

  // Built from the raised descriptors, so that generation and digest name exactly what the commit
  // writes.
  std::vector<DeviceDescriptorReference> references;
  std::vector<HostBindingReference> bindings;
  for (const auto& d : final) {
    references.emplace_back(d.deviceId(), d.generation(), HostManifestStore::descriptorDigest(d));
    if (d.outputBindingReference()) bindings.emplace_back(d.deviceId(), *d.outputBindingReference());
  }
  // n counts unreadable manifests too, so a damaged generation 4 leads to 5. The pending removal
  // is carried over only if its player was kept.
  HostManifest manifest({
      .generation = n + 1,
      .hostId = *hostId,
      .customerContext = *customer,
      .usageMode = mode,
      .selectedDeviceId = selected,
      .pendingRemovalDeviceId = m && isKept(m->pendingRemovalDeviceId()) ? m->pendingRemovalDeviceId() : std::nullopt,
      .descriptorReferences = std::move(references),
      .setupOperationReferences = m ? m->setupOperationReferences() : std::vector<SetupOperationReference>{},
      .bindingReferences = std::move(bindings),
  });
  auto committing = store_->commit(final, manifest);
  co_await committing;
  co_return HostManifestRebuilt{n, dropped, HostManifestLoaded{manifest, final}, rule};
}

}  // namespace yosk::playback_host
