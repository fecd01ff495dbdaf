#pragma once
// The host area's files: the write-once, generation-numbered manifest and
// descriptor files, and the checksum envelope every host file is kept in.
//
// An envelope file holds exactly the canonical JSON of
// {"payload": <object>, "sha256": <64 lower-case hex digits>}, the digest
// taken over the canonical JSON of the payload alone. A reader accepts a file
// only when its text is that re-encoding character for character and the
// digest matches, so a torn, edited or half-written file is never trusted.
//
// Loop thread only; file calls are synchronous, the futures carry their
// results and errors (FileSystemError for the disk, FormatError for content,
// StateError for an existing generation, ArgumentError for a bad id). No
// serialisation here: each writer of the area runs one operation at a time.
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/async/future.h"
#include "core/storage/durable_file_replace.h"

namespace yosk::playback_host {

// One file the host area owns, by its path relative to the area's root
// ("host-manifest.3.json", "devices/<device id>/descriptor.2.json").
struct HostArtifact {
  std::string relativePath;

  // The path's single segment, or empty when it lies in a folder.
  std::string_view rootName() const;

  friend auto operator<=>(const HostArtifact&, const HostArtifact&) = default;
};

// A read that passed every envelope check.
struct VerifiedGenerationEnvelope {
  nlohmann::json payload;  // always an object
  std::string sha256;
};

class HostGenerationFiles {
 public:
  static constexpr std::string_view kAreaFolder = "playback_host";
  static constexpr std::string_view kDevicesFolder = "devices";

  // The root is `applicationSupport`/playback_host. Creates nothing on disk.
  explicit HostGenerationFiles(const std::filesystem::path& applicationSupport);

  const std::filesystem::path& root() const { return root_; }

  // The generation a file name carries: "host-manifest.<N>.json" and
  // "descriptor.<N>.json", N in decimal from 1 without leading zeros
  // (^host-manifest\.([1-9]\d*)\.json$). Absent when the name is no
  // generation; FormatError when N does not fit 64 bits.
  static std::optional<std::int64_t> manifestGenerationOf(std::string_view fileName);
  static std::optional<std::int64_t> descriptorGenerationOf(std::string_view fileName);

  std::filesystem::path manifestFile(std::int64_t generation) const;
  // ArgumentError "deviceId", "must not be a filesystem path" unless the id
  // is a safe opaque id (one segment, no "." or "..", no separator).
  std::filesystem::path descriptorFile(std::string_view deviceId, std::int64_t generation) const;
  // The folder of one player's descriptors; the same id check.
  std::filesystem::path deviceFolder(std::string_view deviceId) const;
  std::filesystem::path fileFor(const HostArtifact& artifact) const;

  // Every owned file, sorted by relative path: root files starting
  // "host-manifest." and devices/<folder>/ files starting "descriptor."
  // (leftover temporaries included). Plain files only, links not followed.
  async::Future<std::vector<HostArtifact>> listArtifacts() const;

  // The highest manifest generation among root artifacts; 0 when none.
  static std::int64_t highestManifestGeneration(const std::vector<HostArtifact>& artifacts);

  // Creates a new generation file, durably (temporary file, flush, a rename
  // that refuses an existing target, folder flush). StateError "Generation
  // artifact already exists" when the file is there; it is left untouched.
  async::Future<void> writeEnvelope(std::filesystem::path file, nlohmann::json payload);

  // Reads and verifies an envelope. FileSystemError when the file cannot be
  // read or is not UTF-8 (the latter without an OS error); FormatError for
  // anything else wrong.
  async::Future<VerifiedGenerationEnvelope> readEnvelope(std::filesystem::path file) const;
  // The same checks on a file's text (known to be UTF-8); FormatError.
  static VerifiedGenerationEnvelope verifyEnvelope(std::string_view text);

  // The lower-case hex SHA-256 of the payload's canonical JSON.
  static std::string sha256(const nlohmann::json& payload);
  // The exact file text of an envelope over the payload.
  static std::string envelopeText(const nlohmann::json& payload);

 private:
  std::filesystem::path root_;
  storage::DurableFileReplace files_;
};

}  // namespace yosk::playback_host
