#include "core/network/identity/pending_device_revoke_store.h"

#include <nlohmann/json.hpp>

#include "core/async/event_loop.h"
#include "core/storage/secure_storage_platform.h"
#include "core/storage/serialized_storage_mutation.h"

namespace yosk::network {
namespace {

std::shared_ptr<storage::SecureStoragePlatform> secureStorage() { return storage::SecureStoragePlatform::instance(); }

// The one chain of every instance. Its futures belong to an event loop, so a
// chain is never carried over to another loop (tests make one per test).
storage::SerializedStorageMutation& sharedMutation() {
  static async::EventLoop* owner = nullptr;
  static std::unique_ptr<storage::SerializedStorageMutation> mutation;
  auto* current = &async::EventLoop::current();
  if (!mutation || owner != current) {
    mutation = std::make_unique<storage::SerializedStorageMutation>();
    owner = current;
  }
  return *mutation;
}

}  // namespace

async::Future<std::vector<PendingDeviceRevoke>> SecurePendingDeviceRevokeStore::readAll() {
  auto text = co_await secureStorage()->read(kPendingRevokesKey, {});
  std::vector<PendingDeviceRevoke> records;
  if (!text || text->empty()) co_return records;
  auto json = nlohmann::json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_array()) {
    // Unreadable as a whole: one corrupt write must not block later revokes.
    co_await secureStorage()->deleteKey(kPendingRevokesKey, {});
    co_return records;
  }
  for (const auto& element : json) {
    try {
      records.push_back(PendingDeviceRevoke::fromJson(element));
    } catch (const FormatError&) {
      // Only this record is lost; the next put or remove writes the list without it.
    }
  }
  co_return records;
}

async::Future<void> SecurePendingDeviceRevokeStore::put(PendingDeviceRevoke record) {
  return sharedMutation().run([record] { return doPut(record); });
}

async::Future<void> SecurePendingDeviceRevokeStore::remove(std::string deviceId) {
  return sharedMutation().run([deviceId] { return doRemove(deviceId); });
}

async::Future<void> SecurePendingDeviceRevokeStore::doPut(PendingDeviceRevoke record) {
  auto records = co_await SecurePendingDeviceRevokeStore().readAll();
  std::erase_if(records, [&](const auto& r) { return r.deviceId() == record.deviceId(); });
  records.push_back(std::move(record));
  if (records.size() > kMaxPendingRevokes) records.erase(records.begin(), records.end() - kMaxPendingRevokes);
  co_await write(records);
}

async::Future<void> SecurePendingDeviceRevokeStore::doRemove(std::string deviceId) {
  auto records = co_await SecurePendingDeviceRevokeStore().readAll();
  const auto before = records.size();
  std::erase_if(records, [&](const auto& r) { return r.deviceId() == deviceId; });
  if (records.size() != before) co_await write(records);
}

async::Future<void> SecurePendingDeviceRevokeStore::write(const std::vector<PendingDeviceRevoke>& records) {
  if (records.empty()) return secureStorage()->deleteKey(kPendingRevokesKey, {});
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& record : records) list.push_back(record.toJson());
  return secureStorage()->write(kPendingRevokesKey, list.dump(), {});
}

}  // namespace yosk::network
