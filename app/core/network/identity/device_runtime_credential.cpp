#include "core/network/identity/device_runtime_credential.h"

#include <cctype>

#include "core/async/attempt.h"
#include "core/network/identity/device_token_form.h"

namespace yosk::network {
namespace {

bool isCanonicalId(const std::string& id) {
  if (id.empty()) return false;
  auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  return !blank(id.front()) && !blank(id.back());
}

void requireGeneration(std::int64_t generation, const char* name) {
  if (generation <= 0) throw ArgumentError(name, "must be positive");
}

void requireToken(const std::string& token) {
  if (!isDeviceTokenForm(token)) {
    throw ArgumentError("token", "must be a non-empty device token starting with the device-token prefix");
  }
}

}  // namespace

DeviceRuntimeCredential::DeviceRuntimeCredential(std::string deviceId, std::int64_t generation,
                                                 std::shared_ptr<ProvisionedDeviceRuntimeCredentialStore> store,
                                                 std::optional<std::string> token)
    : deviceId_(std::move(deviceId)), generation_(generation), token_(std::move(token)), store_(std::move(store)) {}

std::shared_ptr<DeviceRuntimeCredential> DeviceRuntimeCredential::create(
    std::string deviceId, std::int64_t generation, std::shared_ptr<ProvisionedDeviceRuntimeCredentialStore> store,
    std::optional<std::string> token) {
  if (!isCanonicalId(deviceId)) throw ArgumentError("deviceId", "must be a non-empty canonical ID");
  requireGeneration(generation, "generation");
  if (!store) throw ArgumentError("store", "must be given");
  if (token) requireToken(*token);
  return std::shared_ptr<DeviceRuntimeCredential>(
      new DeviceRuntimeCredential(std::move(deviceId), generation, std::move(store), std::move(token)));
}

std::optional<DeviceRuntimeCredentialSnapshot> DeviceRuntimeCredential::snapshot() const {
  if (!token_) return std::nullopt;
  return DeviceRuntimeCredentialSnapshot{generation_, *token_};
}

async::Future<std::optional<DeviceRuntimeCredentialSnapshot>> DeviceRuntimeCredential::readBack() {
  auto self = shared_from_this();
  return chain_.run([self] { return self->doReadBack(); });
}

async::Future<bool> DeviceRuntimeCredential::clearIfGeneration(std::int64_t generation) {
  auto self = shared_from_this();
  return chain_.run([self, generation] { return self->doClear(generation); });
}

async::Future<std::optional<DeviceRuntimeCredentialSnapshot>> DeviceRuntimeCredential::doReadBack() {
  auto self = shared_from_this();
  const std::int64_t started = generation_;
  auto stored = co_await store_->read(deviceId_);
  if (generation_ == started) {
    if (stored && !stored->token.empty()) {
      requireGeneration(stored->generation, "generation");
      generation_ = stored->generation;
      requireToken(stored->token);
      token_ = stored->token;
    } else {
      token_.reset();
    }
  }
  co_return snapshot();
}

async::Future<bool> DeviceRuntimeCredential::doClear(std::int64_t generation) {
  auto self = shared_from_this();
  requireGeneration(generation, "generation");
  if (generation_ != generation) co_return false;
  // A newer credential stored meanwhile (the player was provisioned again)
  // is not this runtime's to delete.
  auto reading = store_->read(deviceId_);
  const auto stored = co_await reading;
  if (stored && !stored->token.empty() && stored->generation != generation) co_return false;
  auto remembered = std::move(token_);
  token_.reset();
  auto clearing = async::attempt([&]() -> async::Future<void> {
    co_await store_->clear(deviceId_);
    auto after = co_await store_->read(deviceId_);
    if (after && !after->token.empty()) {
      throw StateError("Credential clear for " + deviceId_ + " did not read back");
    }
  });
  const auto cleared = co_await clearing;
  if (cleared.failed()) {
    if (generation_ == generation) token_ = std::move(remembered);
    cleared.rethrowIfFailed();
  }
  co_return true;
}

}  // namespace yosk::network
