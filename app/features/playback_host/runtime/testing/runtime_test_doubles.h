/*
 * Gives runtime tests fakes whose state lies in public members: a test seeds them before the run
 * and reads them back after it. Calls do their work at once and return a settled future, except
 * where the future comes from a promise the test owns. Those are held, for a hung revoke, and
 * drain, for the shutdown drain; each stays pending until the test settles it, which lets a test
 * look at the runtime halfway through a step.
 */
#pragma once
// Small stand-ins that player-runtime tests share: in-memory value stores, a
// pending-revoke store, a service that answers or holds RevokeDevice, and a
// reporting port whose drain the test holds.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/network/identity/pending_device_revoke_store.h"
#include "core/network/identity/persisted_value.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime_ports.h"
#include "gen/rpc/transport.h"
#include "gen/service_clients.h"

namespace yosk::playback_host::testing {

template <class T>
class MemoryValueStore : public network::ValueStore<T> {
 public:
  explicit MemoryValueStore(std::optional<T> value = std::nullopt) : value(std::move(value)) {}
  async::Future<std::optional<T>> read() override { return async::Future<std::optional<T>>::value(value); }
  async::Future<void> write(T next) override {
    value = std::move(next);
    return async::Future<void>::value();
  }
  async::Future<void> clear() override {
    value.reset();
    return async::Future<void>::value();
  }
  std::optional<T> value;
};

class MemoryPendingRevokeStore : public network::PendingDeviceRevokeStore {
 public:
  async::Future<std::vector<network::PendingDeviceRevoke>> readAll() override {
    return async::Future<std::vector<network::PendingDeviceRevoke>>::value(records);
  }
  async::Future<void> put(network::PendingDeviceRevoke record) override {
    // Any older record of the device goes first, so a put replaces instead of adding, and the new
    // record lands at the end: putting A, B, then A again leaves B, A.
    std::erase_if(records, [&](const auto& r) { return r.deviceId() == record.deviceId(); });
    records.push_back(std::move(record));
    return async::Future<void>::value();
  }
  async::Future<void> remove(std::string deviceId) override {
    std::erase_if(records, [&](const auto& r) { return r.deviceId() == deviceId; });
    return async::Future<void>::value();
  }
  std::vector<network::PendingDeviceRevoke> records;
};

// Answers RevokeDevice at once, or holds it when `hang` is set.
class RevokeService : public rpc::Transport {
 public:
  async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request, rpc::CallOptions) override {
    // A call to another method fails through the returned future and leaves revoked untouched.
    if (method.name != "RevokeDevice") return async::Future<std::string>::error(StateError("unexpected call"));
    music::v1::RevokeDeviceRequest r;
    r.ParseFromString(request);
    // Recorded before the hang check, so a test can see that the request arrived while its answer
    // is still pending.
    revoked.push_back(r.device_id());
    if (hang) return held.future();
    return async::Future<std::string>::value(music::v1::RevokeDeviceResponse().SerializeAsString());
  }
  async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo&, std::string, rpc::CallOptions) override {
    return async::Future<rpc::StreamResponse>::error(StateError("no streams"));
  }
  std::vector<std::string> revoked;
  bool hang = false;
  async::Promise<std::string> held;
};

class HeldReportingPort : public DeviceRuntimeReportingPort {
 public:
  async::Future<void> persistRetryIntent() override {
    calls.push_back("persistRetryIntent");
    return async::Future<void>::value();
  }
  async::Future<void> drainForShutdown() override {
    calls.push_back("drainForShutdown");
    // Checked after the call is logged, so a failing drain still shows in calls; when set, it wins
    // over the drain promise.
    if (drainError) return async::Future<void>::error(drainError);
    return drain.future();
  }
  std::vector<std::string> calls;
  std::exception_ptr drainError;
  async::Promise<void> drain;
};

}  // namespace yosk::playback_host::testing
