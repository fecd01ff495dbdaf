#pragma once
// Rebuilds a host manifest when no generation on disk verifies: from the
// newest readable descriptor of every player folder whose credential still
// reads and that belongs to the same host and customer, with the usage mode
// chosen by a fixed rule and each descriptor aligned with the bindings on
// disk. An unreadable credential store decides nothing and writes nothing.
//
// Loop thread only. Errors of the scan and of the commit propagate.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/application/host_startup_outcome.h"
#include "features/playback_host/data/secure_device_credential_sink.h"
#include "features/playback_host/storage/host_area_scanner.h"
#include "features/playback_host/storage/host_manifest_store.h"

namespace yosk::playback_host {

// The state of one player's stored credential.
enum class HostStartupSignIn { present, absent, damaged, unreadable };

// Reads credential states through the secure device-credential sink.
class SecureHostStartupCredentials {
 public:
  explicit SecureHostStartupCredentials(std::shared_ptr<SecureDeviceCredentialSink> sink) : sink_(std::move(sink)) {}
  virtual ~SecureHostStartupCredentials() = default;
  // Never fails: a failed read is `unreadable`.
  virtual async::Future<HostStartupSignIn> readSignIn(const std::string& deviceId);

 private:
  std::shared_ptr<SecureDeviceCredentialSink> sink_;
};

enum class HostRebuildDropReason { descriptorDamaged, otherHostOrCustomer, noCredential, credentialDamaged };
std::string_view hostRebuildDropReasonName(HostRebuildDropReason reason);

struct HostRebuildDroppedPlayer {
  std::string deviceId;
  HostRebuildDropReason reason;
  // "<id>: <reason>".
  std::string toString() const;
  bool operator==(const HostRebuildDroppedPlayer&) const = default;
};

enum class HostRebuildModeRule { earlierManifest, upgradeJournal, onePlayer, severalPlayers };

struct HostManifestRebuilt {
  std::int64_t newestGeneration;
  std::vector<HostRebuildDroppedPlayer> dropped;
  HostManifestLoaded loaded;
  HostRebuildModeRule rule;
};
struct HostManifestRebuildFoundNoPlayer {
  std::int64_t newestGeneration;
  std::vector<HostRebuildDroppedPlayer> dropped;
};
struct HostManifestRebuildUndecided {
  std::int64_t newestGeneration;
  std::vector<HostRebuildDroppedPlayer> dropped;  // always empty
  std::string deviceId;
};
using HostManifestRebuildOutcome =
    std::variant<HostManifestRebuilt, HostManifestRebuildFoundNoPlayer, HostManifestRebuildUndecided>;

class HostManifestRebuild {
 public:
  // `boundDeviceIds`: the players bound in the routing bindings file (empty
  // when it is absent, none when it needs recovery). `journalPresent`:
  // whether an earlier version's upgrade journal exists.
  HostManifestRebuild(std::shared_ptr<HostAreaScanner> scanner, std::shared_ptr<HostManifestStore> store,
                      std::shared_ptr<SecureHostStartupCredentials> credentials,
                      std::function<async::Future<std::optional<std::set<std::string>>>()> boundDeviceIds,
                      std::function<async::Future<bool>()> journalPresent);

  async::Future<HostManifestRebuildOutcome> rebuild();

 private:
  std::shared_ptr<HostAreaScanner> scanner_;
  std::shared_ptr<HostManifestStore> store_;
  std::shared_ptr<SecureHostStartupCredentials> credentials_;
  std::function<async::Future<std::optional<std::set<std::string>>>()> boundDeviceIds_;
  std::function<async::Future<bool>()> journalPresent_;
};

}  // namespace yosk::playback_host
