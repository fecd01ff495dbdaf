/*
 * Declares the cache and decoder probes together with the disk layers under the cache probe.
 * DiagnosticsCacheAdapter is the seam where real file operations can be replaced;
 * IoDiagnosticsCacheFilesystem turns its exceptions into failed futures, which
 * CacheDiskHealthProbe awaits and maps to reason codes. The decoder probe has no such layer, as
 * its adapter comes from the factory in the run's context.
 */
#pragma once
// The probes of the player's own machine: write, flush, read back and clean a
// nonce file in the track cache's "diagnostics" folder, and load the muted
// decoder-smoke sound on the player's route.
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/reporting/health/application/health_probe.h"

namespace yosk::health {

// Marks the files that the probe may delete: its sweep removes those in the folder whose names
// start with this. After a change of the prefix, leftovers with the old one are no longer
// recognised.
inline constexpr const char* kHealthNoncePrefix = "yosk-health-diagnostic-";

struct DiagnosticsCacheDirectory {
  std::filesystem::path path;
};
struct DiagnosticsCacheFile {
  DiagnosticsCacheDirectory directory;
  // A bare file name, joined to the directory only in path(). The sweep compares the prefix from
  // its first character, so a name with a folder in front would not match.
  std::string name;
  std::filesystem::path path() const { return directory.path / name; }
};

// Kept apart from the flush exception, and neither derives from the other, so the probe can tell
// cacheWriteFailed from cacheFlushFailed by type.
class DiagnosticsCacheWriteException : public std::runtime_error {
 public:
  DiagnosticsCacheWriteException() : std::runtime_error("diagnostics cache write failed") {}
};
class DiagnosticsCacheFlushException : public std::runtime_error {
 public:
  DiagnosticsCacheFlushException() : std::runtime_error("diagnostics cache flush failed") {}
};

std::filesystem::path diagnosticsCacheDirectoryPath(const std::filesystem::path& cacheFolder);

// The raw file operations; synchronous, failures are exceptions.
class DiagnosticsCacheAdapter {
 public:
  virtual ~DiagnosticsCacheAdapter() = default;
  virtual void createDirectory(const std::filesystem::path& dir) = 0;
  virtual std::vector<std::string> listFiles(const std::filesystem::path& dir) = 0;
  // Should throw DiagnosticsCacheFlushException when the flush fails; the probe counts any other
  // exception as a failed write.
  virtual void writeNonce(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) = 0;
  virtual std::vector<std::uint8_t> readNonce(const std::filesystem::path& file) = 0;
  virtual void remove(const std::filesystem::path& file) = 0;
  // No value means unknown, and the probe then goes on to write without a space check.
  virtual std::optional<std::uint64_t> availableBytes(const std::filesystem::path& dir) = 0;
};

// POSIX files; availableBytes always answers none.
class IoDiagnosticsCacheAdapter final : public DiagnosticsCacheAdapter {
 public:
  void createDirectory(const std::filesystem::path& dir) override;
  std::vector<std::string> listFiles(const std::filesystem::path& dir) override;
  void writeNonce(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) override;
  std::vector<std::uint8_t> readNonce(const std::filesystem::path& file) override;
  void remove(const std::filesystem::path& file) override;
  std::optional<std::uint64_t> availableBytes(const std::filesystem::path&) override { return std::nullopt; }
};

// The probe's asynchronous view of the disk.
class IoDiagnosticsCacheFilesystem {
 public:
  // The adapter must not be null, as the methods call it unchecked. They do their work before
  // returning, so a slow disk holds up the calling thread and the returned future is already
  // completed.
  explicit IoDiagnosticsCacheFilesystem(std::shared_ptr<DiagnosticsCacheAdapter> adapter) : adapter_(std::move(adapter)) {}
  async::Future<DiagnosticsCacheDirectory> resolveDiagnosticsDirectory(const std::filesystem::path& cacheFolder);
  async::Future<void> createDirectory(const DiagnosticsCacheDirectory& dir);
  async::Future<std::vector<DiagnosticsCacheFile>> listFiles(const DiagnosticsCacheDirectory& dir);
  DiagnosticsCacheFile nonceFile(const DiagnosticsCacheDirectory& dir, std::string name) { return {dir, std::move(name)}; }
  async::Future<void> writeNonce(const DiagnosticsCacheFile& file, std::vector<std::uint8_t> bytes);
  async::Future<std::vector<std::uint8_t>> readNonce(const DiagnosticsCacheFile& file);
  async::Future<void> remove(const DiagnosticsCacheFile& file);
  async::Future<std::optional<std::uint64_t>> availableBytes(const DiagnosticsCacheDirectory& dir);

 private:
  std::shared_ptr<DiagnosticsCacheAdapter> adapter_;
};

class CacheDiskHealthProbe final : public HealthProbe {
 public:
  // The random source is kept by reference and has to outlive the probe.
  CacheDiskHealthProbe(std::shared_ptr<IoDiagnosticsCacheFilesystem> filesystem, HealthRandom& random = systemHealthRandom())
      : fs_(std::move(filesystem)), random_(random) {}
  HealthProbeKind kind() const override { return HealthProbeKind::cacheReadWrite; }
  async::Future<HealthProbeResult> run(const HealthProbeContext& context,
                                       std::shared_ptr<HealthCancellationToken> token) override;

 private:
  std::shared_ptr<IoDiagnosticsCacheFilesystem> fs_;
  HealthRandom& random_;
};

// Keeps no state of its own; what a run needs comes from the context and the token.
class DecoderHealthProbe final : public HealthProbe {
 public:
  HealthProbeKind kind() const override { return HealthProbeKind::localDecoder; }
  async::Future<HealthProbeResult> run(const HealthProbeContext& context,
                                       std::shared_ptr<HealthCancellationToken> token) override;
};

}  // namespace yosk::health
