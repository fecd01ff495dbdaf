#pragma once
// How far the move of the earlier single-player install into the host layout
// has come: the stage, the ids and generations it promised to write, and the
// checksums of the descriptors it wrote. Immutable; a step is a new value.
//
// ArgumentError "Migration journal is invalid." for a value that breaks the
// invariants; FormatError from fromJson for a document of the wrong shape.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace yosk::playback_host {

enum class LegacyMigrationJournalStage { journaled, unverifiedReady, verifiedReady, hostCommitted };

// "journaled", "unverified_ready", "verified_ready", "host_committed".
std::string_view legacyMigrationJournalStageJson(LegacyMigrationJournalStage stage);

inline constexpr std::int64_t kLegacyJournalSchemaVersion = 2;
inline constexpr const char* kLegacyTokenKey = "yosk_device_token";
inline constexpr const char* kLegacyIdentityKey = "yosk_paired_device";

class LegacyMigrationJournal {
 public:
  struct Fields {
    LegacyMigrationJournalStage stage;
    std::string hostId;
    std::string deviceId;
    std::string zoneId;
    std::int64_t hostManifestGeneration = 1;
    std::int64_t unverifiedDescriptorGeneration = 1;
    std::int64_t verifiedDescriptorGeneration = 2;
    std::int64_t verifiedCredentialGeneration = 2;
    std::optional<std::string> unverifiedDescriptorChecksum = std::nullopt;
    std::optional<std::string> verifiedDescriptorChecksum = std::nullopt;

    bool operator==(const Fields&) const = default;
  };

  explicit LegacyMigrationJournal(Fields fields);

  LegacyMigrationJournalStage stage() const { return f_.stage; }
  const std::string& hostId() const { return f_.hostId; }
  const std::string& deviceId() const { return f_.deviceId; }
  const std::string& zoneId() const { return f_.zoneId; }
  std::int64_t hostManifestGeneration() const { return f_.hostManifestGeneration; }
  std::int64_t unverifiedDescriptorGeneration() const { return f_.unverifiedDescriptorGeneration; }
  std::int64_t verifiedDescriptorGeneration() const { return f_.verifiedDescriptorGeneration; }
  std::int64_t verifiedCredentialGeneration() const { return f_.verifiedCredentialGeneration; }
  const std::optional<std::string>& unverifiedDescriptorChecksum() const { return f_.unverifiedDescriptorChecksum; }
  const std::optional<std::string>& verifiedDescriptorChecksum() const { return f_.verifiedDescriptorChecksum; }

  // The unverified checksum from the first stage on, both from verifiedReady.
  bool isPersistable() const;

  // The next value: the stage set, a checksum replaced only when given.
  LegacyMigrationJournal advance(LegacyMigrationJournalStage stage,
                                 std::optional<std::string> unverifiedDescriptorChecksum = std::nullopt,
                                 std::optional<std::string> verifiedDescriptorChecksum = std::nullopt) const;

  // The 13 keys of the journal's payload.
  nlohmann::json toJson() const;
  static LegacyMigrationJournal fromJson(const nlohmann::json& value);

  bool operator==(const LegacyMigrationJournal&) const = default;

 private:
  Fields f_;
};

}  // namespace yosk::playback_host
