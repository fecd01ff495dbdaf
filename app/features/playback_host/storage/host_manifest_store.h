#pragma once
// The host's configuration on disk: each state is a new manifest generation
// plus the descriptor generations it references, all write-once envelope
// files. A load trusts the newest manifest only when it and every descriptor
// it names verify; damage is reported as a recovery result, never repaired
// behind the caller's back.
//
// Loop thread only. load, commit and recoverLastValid run one at a time in
// call order (a failure reaches only its own caller). The composition root
// creates one store, and every manifest commit of the running host goes
// through it. Pending operations hold their own copy of the files, so the
// store may go before they finish.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core/async/future.h"
#include "core/async/serial_queue.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/storage/host_generation_files.h"

namespace yosk::playback_host {

// The newest manifest generation that verified, with its descriptors in the
// order of the manifest's descriptor references.
struct HostManifestLoaded {
  HostManifest manifest;
  std::vector<DeviceRuntimeDescriptor> descriptors;
};

// One rejected manifest candidate; callers only count them.
struct HostManifestRecoveryReason {
  friend bool operator==(const HostManifestRecoveryReason&, const HostManifestRecoveryReason&) = default;
};

// The area holds files, but its newest manifest generation does not verify
// (or no file is a manifest generation). `lastValid` is the newest older
// generation that verifies.
struct HostManifestRecovery {
  std::vector<HostArtifact> artifacts;
  std::vector<HostManifestRecoveryReason> reasons;
  std::optional<HostManifestLoaded> lastValid;
};

// The area holds no owned file at all.
struct HostManifestAbsent {
  friend bool operator==(const HostManifestAbsent&, const HostManifestAbsent&) = default;
};

using HostManifestLoadResult = std::variant<HostManifestLoaded, HostManifestRecovery, HostManifestAbsent>;

struct HostManifestBootstrapReady {
  HostManifestLoaded loaded;
};
struct HostManifestBootstrapRecoveryRequired {
  HostManifestRecovery recovery;
};
struct HostManifestBootstrapMigrationRequired {
  friend bool operator==(const HostManifestBootstrapMigrationRequired&,
                         const HostManifestBootstrapMigrationRequired&) = default;
};

using HostManifestBootstrapDecision =
    std::variant<HostManifestBootstrapReady, HostManifestBootstrapRecoveryRequired,
                 HostManifestBootstrapMigrationRequired>;

// Loaded → ready, recovery → recovery required, absent → migration required.
HostManifestBootstrapDecision classifyHostManifestBootstrap(const HostManifestLoadResult& result);

// A load or commit that failed on the files ("load" or "commit"). The inner
// error is kept as `cause` for the log; its text is not part of this one.
class HostManifestStorageException : public std::runtime_error {
 public:
  explicit HostManifestStorageException(std::string operation, std::exception_ptr cause = nullptr);
  const std::string& operation() const noexcept { return operation_; }
  const std::exception_ptr& cause() const noexcept { return cause_; }

 private:
  std::string operation_;
  std::exception_ptr cause_;
};

class HostManifestStore {
 public:
  // Over `applicationSupport`/playback_host; touches no file.
  explicit HostManifestStore(const std::filesystem::path& applicationSupport);

  HostManifestStore(const HostManifestStore&) = delete;
  HostManifestStore& operator=(const HostManifestStore&) = delete;

  // Fails only with HostManifestStorageException("load") (the listing, or a
  // generation number beyond 64 bits); every damaged file is a recovery result.
  async::Future<HostManifestLoadResult> load();

  // Writes the descriptors not yet on disk, then the manifest generation;
  // completes once the manifest is durable. ArgumentError (nothing written)
  // when the descriptors do not match the manifest's references;
  // HostManifestStorageException("commit") when the generation is not above
  // every manifest generation on disk (damaged ones included), an existing
  // descriptor generation differs, a target exists or a write fails.
  async::Future<void> commit(std::vector<DeviceRuntimeDescriptor> descriptors, HostManifest manifest);

  // Re-commits the last valid generation above every generation on disk and
  // returns it. StateError "Host manifest has no verified recovery
  // generation" unless the load is a recovery with a last valid generation.
  async::Future<HostManifestLoaded> recoverLastValid();

  // The highest manifest generation number on disk, damaged, refused and
  // unreadable ones included (0 when none): a caller whose own idea of the
  // current generation fell behind the disk numbers its next commit above
  // this. Fails with HostManifestStorageException("load").
  async::Future<std::int64_t> highestGeneration();

  // The digest a manifest's descriptor reference must carry.
  static std::string descriptorDigest(const DeviceRuntimeDescriptor& descriptor);

 private:
  HostGenerationFiles files_;
  async::SerialQueue queue_;
};

}  // namespace yosk::playback_host
