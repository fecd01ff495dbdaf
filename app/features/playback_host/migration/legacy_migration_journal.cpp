/*
 * Keeps the migration's progress as an immutable value and converts it to and from JSON. The
 * constructor checks ids and generations, so values made by advance and fromJson pass the same
 * test. Checksums are judged apart, by isPersistable, because a value may exist in memory before
 * its descriptor checksum is known. Reading is stricter than writing: toJson writes any value,
 * while fromJson refuses one that lacks a checksum its stage needs.
 */
#include "features/playback_host/migration/legacy_migration_journal.h"

#include <array>
#include <utility>

#include "core/utils/errors.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {

namespace {

using nlohmann::json;

constexpr std::string_view kContext = "legacy_migration_journal";

// Serves both directions, writing and parsing. The names are stored in journals, so renaming one
// makes existing journals fail as having an invalid stage, and a new stage needs a row here.
constexpr std::array<std::pair<LegacyMigrationJournalStage, std::string_view>, 4> kStages{{
    {LegacyMigrationJournalStage::journaled, "journaled"},
    {LegacyMigrationJournalStage::unverifiedReady, "unverified_ready"},
    {LegacyMigrationJournalStage::verifiedReady, "verified_ready"},
    {LegacyMigrationJournalStage::hostCommitted, "host_committed"},
}};

// Upper case is refused, so a digest has a single spelling and can be compared as plain text.
bool isLowerHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Null means the checksum is not known yet and is accepted here; whether the stage allows that is
// decided later by isPersistable. The key itself must exist, which fromJson ensures by calling
// requireExactKeys first.
std::optional<std::string> checksumField(const json& object, const char* key) {
  const auto& value = object.at(key);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string() || !isLowerHexDigest(value.get_ref<const std::string&>()))
    throw FormatError("Migration descriptor checksum is invalid.");
  return value.get<std::string>();
}

// An absent checksum is written as null rather than left out, because fromJson demands the full
// set of keys.
json checksumJson(const std::optional<std::string>& checksum) { return checksum ? json(*checksum) : json(nullptr); }

}  // namespace

std::string_view legacyMigrationJournalStageJson(LegacyMigrationJournalStage stage) {
  for (const auto& [value, name] : kStages) {
    if (value == stage) return name;
  }
  // Reached only for a value outside the enum, since the four stages are all in the table.
  return "journaled";
}

LegacyMigrationJournal::LegacyMigrationJournal(Fields fields) : f_(std::move(fields)) {
  // The verified descriptor needs a later generation of its own, since a stored generation may not
  // be overwritten with different content. The defaults 1 and 2 pass; 2 and 2 would throw.
  if (f_.hostId.empty() || f_.deviceId.empty() || f_.zoneId.empty() || f_.hostManifestGeneration <= 0 ||
      f_.unverifiedDescriptorGeneration <= 0 || f_.verifiedDescriptorGeneration <= f_.unverifiedDescriptorGeneration ||
      f_.verifiedCredentialGeneration <= 0) {
    throw ArgumentError("journal", "Migration journal is invalid.");
  }
}

// Tests presence only; the form of a digest is checked when it is parsed.
bool LegacyMigrationJournal::isPersistable() const {
  switch (f_.stage) {
    case LegacyMigrationJournalStage::journaled:
    case LegacyMigrationJournalStage::unverifiedReady:
      return f_.unverifiedDescriptorChecksum.has_value();
    case LegacyMigrationJournalStage::verifiedReady:
    case LegacyMigrationJournalStage::hostCommitted:
      return f_.unverifiedDescriptorChecksum.has_value() && f_.verifiedDescriptorChecksum.has_value();
  }
  return false;
}

// Works on a copy and goes through the constructor again. Any stage is accepted, so keeping the
// order is up to the caller. A checksum can be replaced but not cleared: going from journaled to
// verifiedReady with only the verified digest given keeps the unverified one, and the result is
// persistable.
LegacyMigrationJournal LegacyMigrationJournal::advance(LegacyMigrationJournalStage stage,
                                                       std::optional<std::string> unverifiedDescriptorChecksum,
                                                       std::optional<std::string> verifiedDescriptorChecksum) const {
  Fields next = f_;
  next.stage = stage;
  if (unverifiedDescriptorChecksum) next.unverifiedDescriptorChecksum = std::move(unverifiedDescriptorChecksum);
  if (verifiedDescriptorChecksum) next.verifiedDescriptorChecksum = std::move(verifiedDescriptorChecksum);
  return LegacyMigrationJournal(std::move(next));
}

json LegacyMigrationJournal::toJson() const {
  // The keys must stay the same as the list in fromJson; a key added on one side only makes
  // written journals unreadable.
  return json{
      {"schema_version", kLegacyJournalSchemaVersion},
      {"stage", std::string(legacyMigrationJournalStageJson(f_.stage))},
      {"legacy_token_key", kLegacyTokenKey},
      {"legacy_identity_key", kLegacyIdentityKey},
      {"host_id", f_.hostId},
      {"device_id", f_.deviceId},
      {"zone_id", f_.zoneId},
      {"host_manifest_generation", f_.hostManifestGeneration},
      {"unverified_descriptor_generation", f_.unverifiedDescriptorGeneration},
      {"verified_descriptor_generation", f_.verifiedDescriptorGeneration},
      {"verified_credential_generation", f_.verifiedCredentialGeneration},
      {"unverified_descriptor_checksum", checksumJson(f_.unverifiedDescriptorChecksum)},
      {"verified_descriptor_checksum", checksumJson(f_.verifiedDescriptorChecksum)},
  };
}

LegacyMigrationJournal LegacyMigrationJournal::fromJson(const json& value) {
  const json& object = requireJsonObject(value, kContext);
  requireExactKeys(object,
                   {"schema_version", "stage", "legacy_token_key", "legacy_identity_key", "host_id", "device_id",
                    "zone_id", "host_manifest_generation", "unverified_descriptor_generation",
                    "verified_descriptor_generation", "verified_credential_generation",
                    "unverified_descriptor_checksum", "verified_descriptor_checksum"},
                   kContext);
  const auto schema = requirePositiveInt(object, "schema_version", kContext);
  const auto& tokenKey = object.at("legacy_token_key");
  const auto& identityKey = object.at("legacy_identity_key");
  // The source key names are fixed, so a journal that names other storage entries is refused
  // instead of being applied to these two.
  if (schema != kLegacyJournalSchemaVersion || !tokenKey.is_string() || tokenKey != kLegacyTokenKey ||
      !identityKey.is_string() || identityKey != kLegacyIdentityKey) {
    throw FormatError("Migration journal schema or source keys are invalid.");
  }
  const auto& stageValue = object.at("stage");
  // Stays empty both for a value that is not a string and for an unknown name, so the two end in
  // the same error.
  std::optional<LegacyMigrationJournalStage> stage;
  if (stageValue.is_string()) {
    for (const auto& [candidate, name] : kStages) {
      if (stageValue.get_ref<const std::string&>() == name) stage = candidate;
    }
  }
  if (!stage) throw FormatError("Migration journal stage is invalid.");
  Fields fields{
      .stage = *stage,
      .hostId = requireNonEmptyString(object, "host_id", kContext),
      .deviceId = requireNonEmptyString(object, "device_id", kContext),
      .zoneId = requireNonEmptyString(object, "zone_id", kContext),
      .hostManifestGeneration = requirePositiveInt(object, "host_manifest_generation", kContext),
      .unverifiedDescriptorGeneration = requirePositiveInt(object, "unverified_descriptor_generation", kContext),
      .verifiedDescriptorGeneration = requirePositiveInt(object, "verified_descriptor_generation", kContext),
      .verifiedCredentialGeneration = requirePositiveInt(object, "verified_credential_generation", kContext),
  };
  fields.unverifiedDescriptorChecksum = checksumField(object, "unverified_descriptor_checksum");
  fields.verifiedDescriptorChecksum = checksumField(object, "verified_descriptor_checksum");
  // The field checks above look at one value at a time; the relation between them is tested here.
  // Descriptor generations 1 and 1 are each positive, yet this throws ArgumentError, not
  // FormatError.
  LegacyMigrationJournal journal(std::move(fields));
  // A verified_ready journal with a null verified checksum parses up to this point and is refused
  // here, since a restart would have nothing to compare the descriptor with.
  if (!journal.isPersistable()) throw FormatError("Migration journal is missing its intended descriptor checksum.");
  return journal;
}

}  // namespace yosk::playback_host
