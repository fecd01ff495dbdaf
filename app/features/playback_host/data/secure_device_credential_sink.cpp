/*
 * Keeps each device's token, metadata and generation together as one JSON record in the secure
 * storage, and moves three-entry credentials into that form when they are read. The public reads,
 * ordinary writes and the final checks of clearing and promotion go through one committed read,
 * which prefers the record and falls back to the older entries. Record writes share one procedure
 * that reads the record back and compares it. Staged tokens live in two separate entries until
 * promotion turns them into a record. Nothing is cached, so each call works from what the storage
 * holds.
 */
#include "features/playback_host/data/secure_device_credential_sink.h"

#include <array>
#include <charconv>
#include <climits>

#include <nlohmann/json.hpp>

#include "core/async/attempt.h"
#include "core/network/identity/device_token_form.h"
#include "core/utils/encoding.h"
#include "features/playback_host/data/secure_store_support_detail.h"

namespace yosk::playback_host {
namespace {

using Storage = std::shared_ptr<storage::SecureStoragePlatform>;
using Failure = DeviceCredentialStoreException;
using Damaged = DeviceCredentialRecordDamaged;
using Unreadable = DeviceCredentialStoreUnreadable;
using Text = std::optional<std::string>;

// The limit counts bytes, so a non-ASCII character uses up more than one. An id of 256 bytes
// becomes 342 characters of unpadded base64url.
constexpr std::size_t kMaxDeviceIdBytes = 256;
// decodeRecord refuses any other version as damaged, so raising this number also needs a decoder
// that still accepts the records already stored.
constexpr int kRecordVersion = 1;

struct StoredCredential {
  DeviceScopedCredential credential;
  std::int64_t generation;
};

// Building this validates the id, since entryBase throws for an empty or overlong one. Base64url
// text has no dot, so one device's suffixed names cannot run into another's.
struct Names {
  explicit Names(const std::string& deviceId) : base(SecureDeviceCredentialSink::entryBase(deviceId)) {}
  std::string base;
  std::string record() const { return base + ".credential_record"; }
  std::string token() const { return base + ".token"; }
  std::string metadata() const { return base + ".metadata"; }
  std::string generation() const { return base + ".credential_generation"; }
  std::string stagedToken() const { return base + ".migration_staged_token"; }
  std::string stagedGeneration() const { return base + ".migration_staged_credential_generation"; }
};

// Wipes a read value that may hold a token when the scope ends.
struct WipeText {
  // This is a reference, so the guarded value must be declared before the guard; it is then still
  // alive when the destructor wipes it.
  Text& text;
  ~WipeText() {
    if (text) wipeString(*text);
  }
};

// Decimal digits of an integer above 0; nothing otherwise.
std::optional<std::int64_t> parseGeneration(const std::string& text) {
  // The largest 64-bit value, 9223372036854775807, has 19 digits. Longer text is refused outright,
  // even if it only has extra leading zeros.
  if (text.empty() || text.size() > 19) return std::nullopt;
  for (const char c : text) {
    // from_chars would accept a leading minus sign, so the digit check comes first.
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Nineteen nines pass the length check but overflow, and from_chars reports that as an error.
  // "0" parses and is refused by the lower bound, while "007" gives 7.
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return std::nullopt;
  return value;
}

// The parser stores non-negative integers as unsigned and negative ones as signed, so both kinds
// are handled. A number written as 2.0 is a floating-point value and gives nothing.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  // Without the range check, 9223372036854775808 would turn negative in the cast.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value.get<std::uint64_t>());
  }
  return std::nullopt;
}

// These keys are the ones metadataFromJson demands, so a field added or renamed here must change
// there too. The ordered type keeps them in the sequence of assignment.
nlohmann::ordered_json metadataJson(const DeviceProvisioningMetadata& m) {
  nlohmann::ordered_json json;
  json["deviceId"] = m.deviceId();
  json["zoneId"] = m.zoneId();
  json["zoneName"] = m.zoneName();
  json["branchId"] = m.branchId();
  json["branchName"] = m.branchName();
  json["name"] = m.name();
  json["platform"] = m.platform();
  json["status"] = m.status();
  json["customerId"] = m.customerId();
  json["customerName"] = m.customerName();
  json["maxDevices"] = m.maxDevices();
  return json;
}

// Every field is required and must have the right type; extra keys are ignored. Any breach ends in
// the same Damaged error, so callers need not tell the causes apart.
DeviceProvisioningMetadata metadataFromJson(const nlohmann::json& json, const std::string& deviceId) {
  if (!json.is_object()) throw Damaged();
  auto text = [&](const char* key) -> std::string {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string()) throw Damaged();
    return it->get<std::string>();
  };
  const auto limit = json.find("maxDevices");
  // A missing limit and one that is not an integer both come out as nothing here, so a single
  // check refuses them.
  const auto maxDevices = limit == json.end() ? std::nullopt : jsonInteger(*limit);
  if (!maxDevices || *maxDevices < 1) throw Damaged();
  // The id inside must match the device whose entry was read, so metadata copied under another
  // device's name is not accepted as that device's.
  if (text("deviceId") != deviceId) throw Damaged();
  try {
    return DeviceProvisioningMetadata(text("deviceId"), text("zoneId"), text("zoneName"), text("branchId"),
                                      text("branchName"), text("name"), text("platform"), text("status"),
                                      text("customerId"), text("customerName"), *maxDevices);
  } catch (const ArgumentError&) {
    throw Damaged();
  }
}

// The returned text contains the token in the clear, so the caller has to wipe it, as writeRecord
// does.
std::string encodeRecord(const DeviceScopedCredential& credential, std::int64_t generation) {
  nlohmann::ordered_json json;
  json["version"] = kRecordVersion;
  json["generation"] = generation;
  json["token"] = credential.deviceToken();
  json["metadata"] = metadataJson(credential.metadata());
  std::string text = json.dump();
  detail::wipeJson(json);
  return text;
}

StoredCredential decodeRecord(const std::string& text, const std::string& deviceId) {
  // With exceptions off, text that does not parse yields a discarded value. That is not an object,
  // so the first check below reports it as damaged.
  auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // A local guard is used because the function leaves by return and by several throws, and the
  // parsed tree holds the token in each case.
  struct Wipe {
    nlohmann::json& json;
    ~Wipe() { detail::wipeJson(json); }
  } wipe{json};
  try {
    if (!json.is_object()) throw Damaged();
    const auto version = json.find("version");
    const auto generation = json.find("generation");
    const auto token = json.find("token");
    const auto metadata = json.find("metadata");
    if (version == json.end() || jsonInteger(*version) != kRecordVersion) throw Damaged();
    if (generation == json.end() || token == json.end() || metadata == json.end()) throw Damaged();
    const auto value = jsonInteger(*generation);
    if (!value || !token->is_string() || !metadata->is_object()) throw Damaged();
    // The type checks above must come first: get_ref throws a JSON type error on a value that is
    // not a string, which would surface as Unreadable instead of Damaged.
    if (*value < 1 || token->get_ref<const std::string&>().empty()) throw Damaged();
    return StoredCredential{DeviceScopedCredential(metadataFromJson(*metadata, deviceId), token->get<std::string>()),
                            *value};
  } catch (const Failure&) {
    // Damaged derives from Failure, so it passes through unchanged. This handler has to stand
    // before the catch-all, which would turn it into Unreadable.
    throw;
  } catch (...) {
    throw Unreadable();
  }
}

async::Future<Text> readName(Storage storage, std::string name) {
  return detail::mapFailure([storage, name] { return storage->read(name, detail::noOptions()); },
                            detail::always<Unreadable>);
}

// Step one of the committed read: the current record alone.
async::Future<std::optional<StoredCredential>> readRecord(Storage storage, std::string deviceId) {
  const Names names(deviceId);
  auto reading = readName(storage, names.record());
  Text text = co_await reading;
  WipeText wipe{text};
  if (!text) co_return std::nullopt;
  co_return decodeRecord(*text, deviceId);
}

async::Future<void> writeRecord(Storage storage, StoredCredential stored) {
  // decodeRecord refuses a generation below 1, so it is stopped before it can replace a good
  // record.
  if (stored.generation < 1) throw Failure();
  const std::string deviceId = stored.credential.metadata().deviceId();
  const Names names(deviceId);
  std::string text = encodeRecord(stored.credential, stored.generation);
  // The guard lives in the coroutine frame, so the text stays intact while the write is pending
  // and is wiped however the coroutine ends.
  WipeOnExit wipe(text);
  auto writing = storage->write(names.record(), text, detail::noOptions());
  co_await writing;
  auto reading = readRecord(storage, deviceId);
  const auto back = co_await reading;
  // The read-back goes through the full decoder, so this proves that a later read will accept the
  // record, not just that some bytes were stored.
  if (!back || back->generation != stored.generation || !back->credential.sameAs(stored.credential)) {
    throw Failure();
  }
}

// The write procedure: the record, then its read-back.
async::Future<void> writeVerified(Storage storage, StoredCredential stored) {
  return detail::mapFailure([storage, stored = std::move(stored)] { return writeRecord(storage, stored); },
                            detail::unlessFamily<Failure>);
}

// Deletes the older names one after another; a failure ends it quietly.
async::Future<void> deleteOlderForm(Storage storage, Names names) {
  // The token goes first, so a run that stops after one deletion leaves no usable older
  // credential, only an incomplete set that a later read treats as a leftover.
  const std::array<std::string, 3> older{names.token(), names.metadata(), names.generation()};
  for (const std::string& name : older) {
    auto deleting = async::attempt(storage->deleteKey(name, detail::noOptions()));
    const auto outcome = co_await deleting;
    // Stopping quietly is acceptable because the result does not depend on this cleanup: either
    // the new record is already verified, or the entries were unusable anyway.
    if (outcome.failed()) co_return;
  }
}

// The record wins whenever it exists, and a damaged one throws before the older entries are looked
// at, so old data never stands in for it.
async::Future<std::optional<StoredCredential>> readCommitted(Storage storage, std::string deviceId) {
  const Names names(deviceId);
  auto current = readRecord(storage, deviceId);
  auto stored = co_await current;
  if (stored) co_return stored;

  auto readingToken = readName(storage, names.token());
  Text token = co_await readingToken;
  WipeText wipeToken{token};
  auto readingMetadata = readName(storage, names.metadata());
  Text metadata = co_await readingMetadata;
  auto readingGeneration = readName(storage, names.generation());
  Text generationText = co_await readingGeneration;

  if (!token && !metadata && !generationText) co_return std::nullopt;
  const auto generation = generationText ? parseGeneration(*generationText) : std::nullopt;
  // An incomplete or unusable older form is a leftover, not a credential.
  bool leftover = !token || !metadata || !generationText || !generation || token->empty();
  std::optional<DeviceProvisioningMetadata> decoded;
  if (!leftover) {
    const auto json = nlohmann::json::parse(*metadata, nullptr, /*allow_exceptions=*/false);
    // Text that is not JSON counts as damage and leaves the entries in place, as does an object
    // with a bad field. Valid JSON of another kind, such as `[]`, is a leftover and gets deleted.
    if (json.is_discarded()) throw Damaged();
    if (json.is_object()) {
      decoded = metadataFromJson(json, deviceId);
    } else {
      leftover = true;
    }
  }
  if (leftover) {
    auto deleting = deleteOlderForm(storage, names);
    co_await deleting;
    co_return std::nullopt;
  }
  // The dereferences rely on the leftover test: at this point the token, the generation and the
  // decoded metadata are all present.
  StoredCredential migrated{DeviceScopedCredential(std::move(*decoded), *token), *generation};
  // The record must be verified before the old entries go. If the process stops in between, both
  // forms exist and the next read simply takes the record; the reverse order could lose the
  // credential.
  auto writing = writeVerified(storage, migrated);
  co_await writing;
  auto deleting = deleteOlderForm(storage, names);
  co_await deleting;
  co_return migrated;
}

// Errors of the store's own family, including a failed write during the rewrite, keep their type;
// others are reported as Unreadable.
async::Future<std::optional<StoredCredential>> committedRead(Storage storage, std::string deviceId) {
  return detail::mapFailure([storage, deviceId] { return readCommitted(storage, deviceId); },
                            detail::unlessFamily<Unreadable, Failure>);
}

async::Future<void> writeCredential(Storage storage, DeviceScopedCredential credential) {
  auto reading = committedRead(storage, credential.metadata().deviceId());
  // If the present credential cannot be read or is damaged, this throws and nothing is written, so
  // the generation is never silently reset to 1. A token replacing one of generation 4 is stored
  // with generation 4 again.
  const auto current = co_await reading;
  const std::int64_t generation = current ? current->generation : 1;
  auto writing = writeVerified(storage, StoredCredential{std::move(credential), generation});
  co_await writing;
}

async::Future<void> clearDevice(Storage storage, std::string deviceId) {
  const Names names(deviceId);
  const std::array<std::string, 6> all{names.record(),           names.token(),
                                       names.metadata(),         names.stagedToken(),
                                       names.stagedGeneration(), names.generation()};
  // Unlike deleteOlderForm, a failed deletion here ends the whole operation with an error, and the
  // entries after it in the list stay.
  for (const std::string& name : all) {
    auto deleting = storage->deleteKey(name, detail::noOptions());
    co_await deleting;
  }
  // Asking the committed read checks the record and the older form together, so a credential that
  // would still be found makes the clear fail.
  auto reading = committedRead(storage, deviceId);
  const auto left = co_await reading;
  if (left) throw Failure();
}

bool isStagedTokenForm(const std::string& token) { return network::isDeviceTokenForm(token); }

// Staging is a pair: both entries absent means nothing is staged, but one without the other, or a
// malformed value, is an error. Nothing is deleted here, in contrast to an incomplete older form.
async::Future<std::optional<DeviceRuntimeStoredCredential>> readStaging(Storage storage, std::string deviceId) {
  const Names names(deviceId);
  auto readingToken = readName(storage, names.stagedToken());
  Text token = co_await readingToken;
  WipeText wipe{token};
  auto readingGeneration = readName(storage, names.stagedGeneration());
  const Text generationText = co_await readingGeneration;
  if (!token && !generationText) co_return std::nullopt;
  const auto generation = generationText ? parseGeneration(*generationText) : std::nullopt;
  if (!token || !isStagedTokenForm(*token) || !generation) throw Failure();
  co_return DeviceRuntimeStoredCredential{*token, *generation};
}

async::Future<void> writeStaging(Storage storage, std::int64_t generation, std::string deviceId, std::string token) {
  WipeOnExit wipe(token);
  if (!isStagedTokenForm(token) || generation < 1) throw Failure();
  const Names names(deviceId);
  // In an empty staging area, a stop between the two writes leaves only the generation, which
  // readStaging refuses, so a half-finished staging is not taken for a usable one.
  auto writingGeneration = storage->write(names.stagedGeneration(), std::to_string(generation), detail::noOptions());
  co_await writingGeneration;
  auto writingToken = storage->write(names.stagedToken(), token, detail::noOptions());
  co_await writingToken;
  auto reading = readStaging(storage, deviceId);
  auto staged = co_await reading;
  // The comparison has to be made before the next step, because wiping also empties the token that
  // was read back.
  const bool same = staged && staged->token == token && staged->generation == generation;
  if (staged) wipeString(staged->token);
  if (!same) throw Failure();
}

// Promotion runs in a fixed order: match the staged pair, write and verify the record, delete the
// staging entries, then confirm both results. The record takes the staged generation, not that of
// a credential it may replace.
async::Future<void> promoteStaging(Storage storage, DeviceProvisioningMetadata metadata, std::int64_t generation) {
  if (generation < 1) throw Failure();
  const std::string deviceId = metadata.deviceId();
  const Names names(deviceId);
  auto readingStaging = readStaging(storage, deviceId);
  auto staged = co_await readingStaging;
  // With generation 3 staged, a request to promote 2 fails here, before any entry has been
  // changed.
  if (!staged || staged->generation != generation) throw Failure();
  const DeviceScopedCredential credential(std::move(metadata), staged->token);
  // The wipe must follow the building of the credential, which takes its token from this value.
  wipeString(staged->token);
  auto writing = writeVerified(storage, StoredCredential{credential, generation});
  co_await writing;
  // Staging is deleted only after the record is verified, so a failed write leaves the staged
  // token available for another attempt.
  auto deletingToken = storage->deleteKey(names.stagedToken(), detail::noOptions());
  co_await deletingToken;
  auto deletingGeneration = storage->deleteKey(names.stagedGeneration(), detail::noOptions());
  co_await deletingGeneration;
  auto reading = committedRead(storage, deviceId);
  const auto promoted = co_await reading;
  auto readingLeft = readStaging(storage, deviceId);
  const auto left = co_await readingLeft;
  // Success needs both halves: the committed token and generation match what was staged, and the
  // staging area reads as empty.
  if (!promoted || promoted->credential.deviceToken() != credential.deviceToken() ||
      promoted->generation != generation || left) {
    throw Failure();
  }
}

}  // namespace

SecureDeviceCredentialSink::SecureDeviceCredentialSink(std::shared_ptr<storage::SecureStoragePlatform> storage)
    : storage_(std::move(storage)) {}

// The check throws directly from this call. For "player-1" the result is
// "yosk.playback_host.device.v1.cGxheWVyLTE", to which the entry suffixes are appended.
std::string SecureDeviceCredentialSink::entryBase(const std::string& deviceId) {
  if (deviceId.empty() || deviceId.size() > kMaxDeviceIdBytes) throw Failure();
  return "yosk.playback_host.device.v1." + utils::base64UrlEncode(deviceId);
}

async::Future<std::optional<DeviceScopedCredential>> SecureDeviceCredentialSink::read(const std::string& deviceId) {
  return committedRead(storage_, deviceId).then([](const std::optional<StoredCredential>& stored) {
    return stored ? std::optional(stored->credential) : std::nullopt;
  });
}

// The whole record is decoded even though only the number is returned, so damaged metadata makes
// this read fail too.
async::Future<std::optional<std::int64_t>> SecureDeviceCredentialSink::readCredentialGeneration(
    const std::string& deviceId) {
  return committedRead(storage_, deviceId).then([](const std::optional<StoredCredential>& stored) {
    return stored ? std::optional(stored->generation) : std::nullopt;
  });
}

async::Future<std::optional<DeviceRuntimeStoredCredential>> SecureDeviceCredentialSink::readRuntimeCredential(
    const std::string& deviceId) {
  return committedRead(storage_, deviceId).then([](const std::optional<StoredCredential>& stored) {
    // The empty optional is spelled out with its type because both returns of the lambda must
    // deduce the same one.
    if (!stored) return std::optional<DeviceRuntimeStoredCredential>();
    return std::optional(DeviceRuntimeStoredCredential{stored->credential.deviceToken(), stored->generation});
  });
}

async::Future<void> SecureDeviceCredentialSink::write(DeviceScopedCredential credential) {
  // The closure captures the storage pointer and the credential rather than `this`, so the work
  // does not depend on the sink staying alive.
  return detail::mapFailure(
      [storage = storage_, credential = std::move(credential)] { return writeCredential(storage, credential); },
      detail::unlessFamily<Failure>);
}

async::Future<void> SecureDeviceCredentialSink::clear(const std::string& deviceId) {
  return detail::mapFailure([storage = storage_, deviceId] { return clearDevice(storage, deviceId); },
                            detail::unlessFamily<Failure>);
}

async::Future<void> SecureDeviceCredentialSink::writeMigrationStaging(std::int64_t generation,
                                                                      const std::string& deviceId,
                                                                      const std::string& deviceToken) {
  // The token is captured as a SecretString, so the closure's copy is wiped when the closure goes;
  // writeStaging wipes the plain copy it receives.
  return detail::mapFailure(
      [storage = storage_, generation, deviceId, token = SecretString(deviceToken)] {
        return writeStaging(storage, generation, deviceId, token.value());
      },
      detail::unlessFamily<Failure>);
}

async::Future<std::optional<DeviceRuntimeStoredCredential>> SecureDeviceCredentialSink::readMigrationStaging(
    const std::string& deviceId) {
  return detail::mapFailure([storage = storage_, deviceId] { return readStaging(storage, deviceId); },
                            detail::unlessFamily<Failure>);
}

async::Future<void> SecureDeviceCredentialSink::promoteMigrationStaging(DeviceProvisioningMetadata metadata,
                                                                        std::int64_t generation) {
  return detail::mapFailure([storage = storage_, metadata = std::move(metadata),
                             generation] { return promoteStaging(storage, metadata, generation); },
                            detail::unlessFamily<Failure>);
}

std::shared_ptr<network::ProvisionedDeviceRuntimeCredentialStore> provisionedDeviceRuntimeCredentialStore(
    std::shared_ptr<SecureDeviceCredentialSink> sink) {
  // The returned store takes over this shared pointer, so the caller need not keep the sink alive
  // separately.
  return std::make_shared<network::ProvisionedDeviceRuntimeCredentialStore>(std::move(sink));
}

}  // namespace yosk::playback_host
