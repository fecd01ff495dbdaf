/*
 * Keeps the identity of this installation, an id, a name and a 32-byte secret, as one JSON entry
 * in secure storage. Asking for it by name returns the stored one, renames it with id and secret
 * kept, or draws a new one if the entry is absent. A written identity is read back through the
 * same parser and compared before the caller gets it. Texts and JSON trees that carry the secret
 * are wiped on the way out, also when an exception leaves.
 */
#include "features/playback_host/data/host_installation_identity.h"

#include <array>

#include <nlohmann/json.hpp>
#include <openssl/crypto.h>

#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "features/playback_host/data/recovery_receipt.h"
#include "features/playback_host/data/secure_store_support_detail.h"

namespace yosk::playback_host {
namespace {

using Failure = HostInstallationIdentityException;
using Storage = std::shared_ptr<storage::SecureStoragePlatform>;

constexpr std::size_t kMaxNameBytes = 128;
constexpr const char* kNameMessage = "must be 1–128 UTF-8 bytes";

bool isHostName(const std::string& name) {
  // The limit counts bytes, not characters: 64 two-byte letters make 128 and pass, 65 make 130 and
  // do not.
  return !name.empty() && name.size() <= kMaxNameBytes && utils::isValidUtf8(name);
}

// The 32 bytes of the stored secret text; FormatError otherwise. The
// decoded bytes are wiped before a refusal.
SecretString decodeSecret(const std::string& text) {
  SecretString secret(decodeBase64UrlStrict(text));
  if (secret.size() != kInstallationSecretBytes) throw FormatError("Malformed installation secret");
  return secret;
}

async::Future<std::optional<HostInstallationIdentity>> readIdentity(Storage storage) {
  auto reading = detail::mapFailure([storage] { return storage->read(kHostInstallationEntry, detail::noOptions()); },
                                    detail::always<Failure>);
  std::optional<std::string> text = co_await reading;
  // Only a missing entry yields nullopt. A damaged one throws, so readOrCreateIdentity never
  // replaces it with a new identity.
  if (!text) co_return std::nullopt;
  WipeOnExit wipeText(*text);
  // Malformed text gives a discarded value instead of an exception; that is not an object, so it
  // ends in Failure below.
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  // The parsed tree holds its own copy of the secret, so it needs a wipe besides that of the text.
  struct Wipe {
    nlohmann::json& json;
    ~Wipe() { detail::wipeJson(json); }
  } wipeJson{json};
  if (!json.is_object()) throw Failure();
  const auto id = json.find("id");
  const auto name = json.find("name");
  const auto secretText = json.find("secret");
  // The types are checked first because get_ref throws the library's own exception on a value that
  // is not a string.
  if (id == json.end() || name == json.end() || secretText == json.end() || !id->is_string() || !name->is_string() ||
      !secretText->is_string()) {
    throw Failure();
  }
  std::optional<SecretString> secret;
  try {
    secret.emplace(decodeSecret(secretText->get_ref<const std::string&>()));
    // Called only for its FormatError; the bytes are not used.
    uuidV4Bytes(id->get_ref<const std::string&>());
  } catch (const FormatError&) {
    throw Failure();
  }
  requireHostName(name->get_ref<const std::string&>());
  co_return HostInstallationIdentity(id->get<std::string>(), name->get<std::string>(), secret->value());
}

bool sameSecret(const std::string& a, const std::string& b) {
  // CRYPTO_memcmp takes the same time wherever the bytes differ. It needs equal lengths, hence the
  // size check first.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Returns the identity as read back, not the one passed in, so success means that the stored entry
// can be parsed again.
async::Future<HostInstallationIdentity> persist(Storage storage, HostInstallationIdentity identity) {
  nlohmann::ordered_json json;
  json["id"] = identity.id();
  json["name"] = identity.name();
  json["secret"] = utils::base64UrlEncode(identity.installationSecret());
  std::string text = json.dump();
  // The tree is no longer needed once dumped, so its secret does not stay in memory during the
  // write.
  detail::wipeJson(json);
  WipeOnExit wipeText(text);
  auto writing = storage->write(kHostInstallationEntry, text, detail::noOptions());
  co_await writing;
  auto reading = readIdentity(storage);
  auto back = co_await reading;
  if (!back || back->id() != identity.id() || back->name() != identity.name() ||
      !sameSecret(back->installationSecret(), identity.installationSecret())) {
    if (back) back->wipe();
    throw Failure();
  }
  co_return std::move(*back);
}

async::Future<HostInstallationIdentity> persistVerified(Storage storage, HostInstallationIdentity identity) {
  // persist takes its arguments by value: its coroutine keeps its own copies after the lambda has
  // returned.
  return detail::mapFailure([storage, identity = std::move(identity)] { return persist(storage, identity); },
                            detail::always<Failure>);
}

async::Future<HostInstallationIdentity> readOrCreateIdentity(Storage storage, SecureRandomSource random,
                                                             std::string hostName) {
  auto reading = readIdentity(storage);
  std::optional<HostInstallationIdentity> current = co_await reading;
  if (!current) {
    std::array<std::uint8_t, kInstallationSecretBytes> drawn{};
    struct Wipe {
      std::array<std::uint8_t, kInstallationSecretBytes>& bytes;
      ~Wipe() { storage::wipeMemory(bytes.data(), bytes.size()); }
    } wipeDrawn{drawn};
    // The secret is drawn before the id, from the same source; a scripted source must supply its
    // bytes in that order.
    random(drawn);
    const auto id = RecoveryOperationId::generate(random);
    HostInstallationIdentity created(id.text(), hostName,
                                     std::string(reinterpret_cast<const char*>(drawn.data()), drawn.size()));
    auto persisting = persistVerified(storage, std::move(created));
    co_return co_await persisting;
  }
  // An unchanged name causes no write.
  if (current->name() == hostName) co_return std::move(*current);
  HostInstallationIdentity renamed(current->id(), hostName, current->installationSecret());
  // The renamed identity has its own copy of the secret, so the old one is wiped before the wait
  // for storage.
  current->wipe();
  auto persisting = persistVerified(storage, std::move(renamed));
  co_return co_await persisting;
}

}  // namespace

void requireHostName(const std::string& hostName) {
  if (!isHostName(hostName)) throw ArgumentError("hostName", kNameMessage);
}

HostInstallationIdentity::HostInstallationIdentity(std::string id, std::string name, std::string installationSecret)
    : secret_(std::move(installationSecret)) {
  // Two checks with one message: the first covers the canonical text form, the second the UUID
  // version.
  if (!isCanonicalUuidText(id)) throw ArgumentError("id", "must be a canonical UUIDv4");
  try {
    uuidV4Bytes(id);
  } catch (const FormatError&) {
    throw ArgumentError("id", "must be a canonical UUIDv4");
  }
  if (!isHostName(name)) throw ArgumentError("name", kNameMessage);
  if (secret_.size() != kInstallationSecretBytes) throw ArgumentError("installationSecret", "must contain 32 bytes");
  id_ = std::move(id);
  name_ = std::move(name);
}

SecureHostInstallationIdentityStore::SecureHostInstallationIdentityStore(
    std::shared_ptr<storage::SecureStoragePlatform> storage, SecureRandomSource random)
    : storage_(std::move(storage)), random_(std::move(random)) {}

async::Future<std::optional<HostInstallationIdentity>> SecureHostInstallationIdentityStore::read() {
  return readIdentity(storage_);
}

async::Future<HostInstallationIdentity> SecureHostInstallationIdentityStore::readOrCreate(const std::string& hostName) {
  // A bad name comes back as a failed future, not as an exception from the call, and storage is
  // not touched.
  try {
    requireHostName(hostName);
  } catch (const ArgumentError&) {
    return async::Future<HostInstallationIdentity>::error(std::current_exception());
  }
  return readOrCreateIdentity(storage_, random_, hostName);
}

}  // namespace yosk::playback_host
