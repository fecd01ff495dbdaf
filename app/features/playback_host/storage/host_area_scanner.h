#pragma once
// Reads the host area without trusting its manifest: the newest manifest that
// reads on its own and each player folder's newest descriptor, for the
// rebuild of a damaged manifest. Never writes.
//
// Loop thread only; runs outside the manifest store's queue. A newer schema
// (HostAreaNewerSchema) or a file that cannot be opened or read (a
// FileSystemError with an OS error) ends the scan; any other fault of a file
// (not UTF-8, not JSON, an envelope that does not verify, a payload the
// models refuse) only skips that file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/domain/device_runtime_descriptor.h"
#include "features/playback_host/domain/host_manifest.h"
#include "features/playback_host/storage/host_generation_files.h"

namespace yosk::playback_host {

struct ScannedPlayer {
  std::string folderName;  // the player's device id
  std::optional<DeviceRuntimeDescriptor> descriptor;
  std::int64_t highestDescriptorGeneration = 0;  // among the file names; 0 when none
};

struct HostAreaScan {
  std::int64_t highestManifestGeneration = 0;  // among the file names; 0 when none
  std::optional<HostManifest> manifest;
  std::vector<ScannedPlayer> players;  // by folder name, UTF-16 code-unit order
};

// A manifest or descriptor payload declares a schema version above 1.
class HostAreaNewerSchema : public std::runtime_error {
 public:
  HostAreaNewerSchema() : std::runtime_error("The Host area was written by a newer app version.") {}
};

class HostAreaScanner {
 public:
  // Over `applicationSupport`/playback_host; touches no file.
  explicit HostAreaScanner(const std::filesystem::path& applicationSupport);

  const std::filesystem::path& root() const { return files_.root(); }

  async::Future<HostAreaScan> scan() const;

 private:
  HostGenerationFiles files_;
};

}  // namespace yosk::playback_host
