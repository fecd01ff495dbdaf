#pragma once
// The setup account's refresh token, which lets the host restore the
// signed-in setup account after a restart: one text in the backed-up secure
// storage. Every write and clear is read back. Loop thread only; keeps
// nothing in memory; a pending call holds the storage itself. Nothing is
// logged, and no error text carries the token.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/async/future.h"
#include "core/storage/secure_storage_platform.h"

namespace yosk::playback_host {

// The name stored tokens are found by; it must stay exactly so.
inline constexpr const char* kHostAccountRefreshEntry = "ledt.ufutwxrz_fuph.wwgrmhk.kgpencf.l3";

class HostAccountRefreshStoreException : public std::runtime_error {
 public:
  HostAccountRefreshStoreException() : std::runtime_error("Host account refresh storage is unavailable.") {}
};

// Where the setup account's refresh token is kept; each call fails only
// with HostAccountRefreshStoreException.
class HostAccountRefreshStore {
 public:
  virtual ~HostAccountRefreshStore() = default;
  virtual async::Future<std::optional<std::string>> read() = 0;
  virtual async::Future<void> write(const std::string& refreshToken) = 0;
  virtual async::Future<void> clear() = 0;
};

// Holds nothing: reading and clearing fail; nothing writes to it (the
// store of a pairing's authorisation, which has no account to keep).
class UnavailableHostAccountRefreshStore final : public HostAccountRefreshStore {
 public:
  async::Future<std::optional<std::string>> read() override {
    return async::Future<std::optional<std::string>>::error(HostAccountRefreshStoreException());
  }
  async::Future<void> write(const std::string&) override {
    return async::Future<void>::error(HostAccountRefreshStoreException());
  }
  async::Future<void> clear() override { return async::Future<void>::error(HostAccountRefreshStoreException()); }
};

class SecureHostAccountRefreshStore final : public HostAccountRefreshStore {
 public:
  explicit SecureHostAccountRefreshStore(std::shared_ptr<storage::SecureStoragePlatform> storage);

  // A token must be non-empty, without surrounding white space, and never a
  // device token (the device-token prefix); anything else, stored or given,
  // and every storage failure is HostAccountRefreshStoreException.
  async::Future<std::optional<std::string>> read() override;
  // Checks the token before writing; completes once it reads back equal.
  async::Future<void> write(const std::string& refreshToken) override;
  // Completes once nothing is stored.
  async::Future<void> clear() override;

 private:
  std::shared_ptr<storage::SecureStoragePlatform> storage_;
};

}  // namespace yosk::playback_host
