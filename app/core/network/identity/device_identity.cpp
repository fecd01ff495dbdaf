#include "core/network/identity/device_identity.h"

#include <nlohmann/json.hpp>

#include "core/storage/secure_storage_platform.h"
#include "core/utils/errors.h"

namespace yosk::network {
namespace {

std::shared_ptr<storage::SecureStoragePlatform> secureStorage() { return storage::SecureStoragePlatform::instance(); }

}  // namespace

async::Future<std::optional<std::string>> SecureDeviceTokenStore::read() {
  return secureStorage()->read(kDeviceTokenKey, {});
}

async::Future<void> SecureDeviceTokenStore::write(std::string token) {
  return secureStorage()->write(kDeviceTokenKey, token, {});
}

async::Future<void> SecureDeviceTokenStore::clear() { return secureStorage()->deleteKey(kDeviceTokenKey, {}); }

async::Future<std::optional<PairedDeviceInfo>> SecurePairedDeviceStore::read() {
  auto text = co_await secureStorage()->read(kPairedDeviceKey, {});
  if (!text || text->empty()) co_return std::nullopt;
  nlohmann::json json;
  try {
    json = nlohmann::json::parse(*text);
  } catch (const nlohmann::json::parse_error&) {
    throw FormatError("The stored pairing is not JSON");
  }
  if (!json.is_object()) co_return std::nullopt;
  co_return PairedDeviceInfo::fromJson(json);
}

async::Future<void> SecurePairedDeviceStore::write(PairedDeviceInfo info) {
  return secureStorage()->write(kPairedDeviceKey, info.toJson().dump(), {});
}

async::Future<void> SecurePairedDeviceStore::clear() { return secureStorage()->deleteKey(kPairedDeviceKey, {}); }

async::Future<void> DeviceTokenController::clearIfCurrent(const std::string& token) {
  if (writeInFlight() || currentToken() != token) return async::Future<void>::value();
  return clear();
}

}  // namespace yosk::network
