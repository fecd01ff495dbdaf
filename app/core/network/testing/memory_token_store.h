#pragma once
// A player's device token kept in memory, for tests of what follows the token.
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/network/identity/device_identity.h"

namespace yosk::network::testing {

class MemoryTokenStore : public DeviceTokenStore {
 public:
  explicit MemoryTokenStore(std::optional<std::string> token = std::nullopt) : token(std::move(token)) {}
  async::Future<std::optional<std::string>> read() override {
    return async::Future<std::optional<std::string>>::value(token);
  }
  async::Future<void> write(std::string value) override {
    token = std::move(value);
    return async::Future<void>::value();
  }
  async::Future<void> clear() override {
    token.reset();
    return async::Future<void>::value();
  }
  std::optional<std::string> token;
};

}  // namespace yosk::network::testing
