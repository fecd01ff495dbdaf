/*
 * Keeps one provisioning operation as JSON under a name built from the scope, so stores with
 * different scopes do not meet. Each public method copies the storage pointer and the name into
 * its closure, which lets a pending call outlive the store. All failures, parse errors included,
 * come out as the store's single exception.
 */
#include "features/playback_host/data/secure_provisioning_operation_store.h"

#include "features/playback_host/data/secure_store_support_detail.h"

namespace yosk::playback_host {
namespace {

using Failure = ProvisioningOperationStoreException;
using Storage = std::shared_ptr<storage::SecureStoragePlatform>;

async::Future<std::optional<LocalProvisioningOperation>> readRecord(Storage storage, std::string name) {
  auto reading = storage->read(name, detail::noOptions());
  const std::optional<std::string> text = co_await reading;
  if (!text) co_return std::nullopt;
  // A value that is present but does not parse throws here; only a missing entry gives nothing.
  co_return LocalProvisioningOperation::fromJson(*text);
}

async::Future<void> writeRecord(Storage storage, std::string name, LocalProvisioningOperation operation) {
  auto writing = storage->write(name, operation.toJson(), detail::noOptions());
  co_await writing;
  auto reading = readRecord(storage, name);
  const auto stored = co_await reading;
  // Id, phase and device id decide whether the write counts; other fields are not compared. If
  // "committed" with device-9 was written and "committed" with device-8 comes back, the write
  // fails.
  if (!stored || !(stored->operationId() == operation.operationId()) || stored->phase() != operation.phase() ||
      stored->deviceId() != operation.deviceId()) {
    throw Failure();
  }
}

// The record is read first, so a damaged one fails here and stays; discard is the way to remove
// it. An empty entry is success, which makes a repeated clear harmless.
async::Future<void> clearRecord(Storage storage, std::string name, RecoveryOperationId operationId) {
  auto reading = detail::mapFailure([storage, name] { return readRecord(storage, name); }, detail::always<Failure>);
  const auto stored = co_await reading;
  if (!stored) co_return;
  // Checked before the delete, so a late clear for one operation cannot remove the record of
  // another.
  if (!(stored->operationId() == operationId)) throw Failure();
  auto deleting = storage->deleteKey(name, detail::noOptions());
  co_await deleting;
}

}  // namespace

SecureProvisioningOperationStore::SecureProvisioningOperationStore(
    std::shared_ptr<storage::SecureStoragePlatform> storage, std::string scope)
    : storage_(std::move(storage)), name_("yosk.playback_host.provisioning.operation." + scope) {}

async::Future<std::optional<LocalProvisioningOperation>> SecureProvisioningOperationStore::read() {
  return detail::mapFailure([storage = storage_, name = name_] { return readRecord(storage, name); },
                            detail::always<Failure>);
}

async::Future<void> SecureProvisioningOperationStore::write(LocalProvisioningOperation operation) {
  return detail::mapFailure([storage = storage_, name = name_,
                             operation = std::move(operation)] { return writeRecord(storage, name, operation); },
                            detail::always<Failure>);
}

async::Future<void> SecureProvisioningOperationStore::clear(RecoveryOperationId operationId) {
  return detail::mapFailure([storage = storage_, name = name_,
                             operationId = std::move(operationId)] { return clearRecord(storage, name, operationId); },
                            detail::always<Failure>);
}

async::Future<void> SecureProvisioningOperationStore::discard() {
  return detail::mapFailure(
      [storage = storage_, name = name_] { return storage->deleteKey(name, detail::noOptions()); },
      detail::always<Failure>);
}

}  // namespace yosk::playback_host
