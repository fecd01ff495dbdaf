#pragma once
// Device revokes that have still to reach the service, kept in secure storage
// only (the records hold device tokens) under "yosk_pending_device_revokes":
// a JSON array, oldest first, at most 5. Every change of every instance runs
// on one process-wide chain, reading the entry afresh, so concurrent changes
// never lose each other's records. Loop thread only; nothing here is logged.
#include <memory>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/network/identity/pending_device_revoke.h"

namespace yosk::network {

inline constexpr const char* kPendingRevokesKey = "yosk_pending_device_revokes";
inline constexpr std::size_t kMaxPendingRevokes = 5;

class PendingDeviceRevokeStore {
 public:
  virtual ~PendingDeviceRevokeStore() = default;
  virtual async::Future<std::vector<PendingDeviceRevoke>> readAll() = 0;
  // Replaces the device's record (moving it to the end); keeps the last 5.
  virtual async::Future<void> put(PendingDeviceRevoke record) = 0;
  // Writes only when a record of that device was there.
  virtual async::Future<void> remove(std::string deviceId) = 0;
};

class SecurePendingDeviceRevokeStore : public PendingDeviceRevokeStore {
 public:
  // An entry that is not a JSON array is deleted and reads as empty; a
  // malformed record in it is left out, the others are kept.
  async::Future<std::vector<PendingDeviceRevoke>> readAll() override;
  async::Future<void> put(PendingDeviceRevoke record) override;
  async::Future<void> remove(std::string deviceId) override;

 private:
  static async::Future<void> doPut(PendingDeviceRevoke record);
  static async::Future<void> doRemove(std::string deviceId);
  static async::Future<void> write(const std::vector<PendingDeviceRevoke>& records);
};

inline const auto pendingDeviceRevokeStoreProvider = di::Provider<std::shared_ptr<PendingDeviceRevokeStore>>(
    "pendingDeviceRevokeStoreProvider", [](di::Ref) -> std::shared_ptr<PendingDeviceRevokeStore> {
      return std::make_shared<SecurePendingDeviceRevokeStore>();
    });

}  // namespace yosk::network
