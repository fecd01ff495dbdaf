#pragma once
// Who this installed host is to the service: a version-4 UUID, the
// computer's name and a 32-byte installation secret, created once in the
// backed-up secure storage and afterwards only given a new name. The entry
// "yosk.playback_host.installation.v1" holds compact JSON {"id", "name",
// "secret" (unpadded base64url)}. Loop thread only; keeps nothing in memory;
// a pending call holds the storage itself. Nothing is logged.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/data/provisioning_identifiers.h"
#include "features/playback_host/data/secret_string.h"

namespace yosk::playback_host {

inline constexpr const char* kHostInstallationEntry = "yosk.playback_host.installation.v1";
inline constexpr std::size_t kInstallationSecretBytes = 32;

class HostInstallationIdentityException : public std::runtime_error {
 public:
  HostInstallationIdentityException() : std::runtime_error("Host installation identity is unavailable.") {}
};

// ArgumentError ("hostName", "must be 1–128 UTF-8 bytes") unless the name is
// 1 to 128 bytes of UTF-8.
void requireHostName(const std::string& hostName);

// Immutable but for wipe; each copy holds its own copy of the secret and
// wipes it when it goes away.
class HostInstallationIdentity {
 public:
  // ArgumentError ("id", "must be a canonical UUIDv4"), ("name", "must be
  // 1–128 UTF-8 bytes") or ("installationSecret", "must contain 32 bytes").
  HostInstallationIdentity(std::string id, std::string name, std::string installationSecret);

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::string& installationSecret() const { return secret_.value(); }
  // The id's 16 bytes.
  std::string wireId() const { return uuidV4Bytes(id_); }
  // Overwrites this copy's secret with zeros.
  void wipe() { secret_.wipe(); }

 private:
  std::string id_;
  std::string name_;
  SecretString secret_;
};

class SecureHostInstallationIdentityStore {
 public:
  explicit SecureHostInstallationIdentityStore(std::shared_ptr<storage::SecureStoragePlatform> storage,
                                               SecureRandomSource random = systemSecureRandom());

  // The stored identity, or nothing. HostInstallationIdentityException for
  // a storage failure or a malformed record; a stored name that breaks the
  // name rule fails with requireHostName's ArgumentError.
  async::Future<std::optional<HostInstallationIdentity>> read();
  // The identity under `hostName`: created when there is none, renamed when
  // the name changed (id and secret never change). The name is checked
  // before anything is read.
  async::Future<HostInstallationIdentity> readOrCreate(const std::string& hostName);

 private:
  std::shared_ptr<storage::SecureStoragePlatform> storage_;
  SecureRandomSource random_;
};

}  // namespace yosk::playback_host
