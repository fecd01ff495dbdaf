/*
 * Serves credentials from a public map that tests can fill and inspect directly, answering with
 * futures that are already complete.
 */
#pragma once
// Player credentials kept in memory, for tests that build players' transports.
#include <map>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/network/identity/device_runtime_credential.h"

namespace yosk::network::testing {

class MemoryCredentialSink : public DeviceCredentialSink {
 public:
  std::map<std::string, DeviceRuntimeStoredCredential> records;

  async::Future<std::optional<DeviceRuntimeStoredCredential>> readRuntimeCredential(const std::string& id) override {
    auto it = records.find(id);
    return async::Future<std::optional<DeviceRuntimeStoredCredential>>::value(
        it == records.end() ? std::nullopt : std::optional(it->second));
  }
  // Clearing an id that has no record also succeeds. The record is gone as soon as the call
  // returns, before anyone waits on the future.
  async::Future<void> clear(const std::string& id) override {
    records.erase(id);
    return async::Future<void>::value();
  }
};

}  // namespace yosk::network::testing
