#include "features/playback_host/data/local_provisioning_operation.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

constexpr std::array<std::pair<LocalProvisioningKind, std::string_view>, 2> kKinds{{
    {LocalProvisioningKind::registration, "registration"},
    {LocalProvisioningKind::pairing, "pairing"},
}};

constexpr std::array<std::pair<LocalProvisioningPhase, std::string_view>, 6> kPhases{{
    {LocalProvisioningPhase::prepared, "prepared"},
    {LocalProvisioningPhase::pairingStarting, "pairingStarting"},
    {LocalProvisioningPhase::dispatching, "dispatching"},
    {LocalProvisioningPhase::uncommitted, "uncommitted"},
    {LocalProvisioningPhase::committed, "committed"},
    {LocalProvisioningPhase::acknowledged, "acknowledged"},
}};

constexpr const char* kMalformed = "Malformed provisioning operation record";

template <class E, std::size_t N>
E valueNamed(const std::array<std::pair<E, std::string_view>, N>& table, const std::string& name) {
  for (const auto& [value, valueName] : table) {
    if (valueName == name) return value;
  }
  throw FormatError(kMalformed);
}

const std::string& requireString(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) throw FormatError(kMalformed);
  return it->get_ref<const std::string&>();
}

std::optional<std::string> optionalString(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw FormatError(kMalformed);
  return it->get<std::string>();
}

}  // namespace

std::string_view localProvisioningKindName(LocalProvisioningKind kind) {
  for (const auto& [value, name] : kKinds) {
    if (value == kind) return name;
  }
  return {};
}

std::string_view localProvisioningPhaseName(LocalProvisioningPhase phase) {
  for (const auto& [value, name] : kPhases) {
    if (value == phase) return name;
  }
  return {};
}

LocalProvisioningOperation::LocalProvisioningOperation(RecoveryOperationId operationId, LocalProvisioningKind kind,
                                                       LocalProvisioningPhase phase, std::string platform,
                                                       std::string appVersion, std::optional<std::string> zoneId,
                                                       std::optional<std::string> deviceName,
                                                       std::optional<std::string> deviceId)
    : operationId_(std::move(operationId)),
      kind_(kind),
      phase_(phase),
      platform_(std::move(platform)),
      appVersion_(std::move(appVersion)),
      zoneId_(std::move(zoneId)),
      deviceName_(std::move(deviceName)),
      deviceId_(std::move(deviceId)) {}

LocalProvisioningOperation LocalProvisioningOperation::copyWith(LocalProvisioningPhase phase,
                                                                std::optional<std::string> deviceId) const {
  LocalProvisioningOperation copy = *this;
  copy.phase_ = phase;
  if (deviceId) copy.deviceId_ = std::move(deviceId);
  return copy;
}

std::string LocalProvisioningOperation::toJson() const {
  nlohmann::ordered_json json;
  json["operationId"] = operationId_.text();
  json["kind"] = std::string(localProvisioningKindName(kind_));
  json["phase"] = std::string(localProvisioningPhaseName(phase_));
  json["platform"] = platform_;
  json["appVersion"] = appVersion_;
  if (zoneId_) json["zoneId"] = *zoneId_;
  if (deviceName_) json["deviceName"] = *deviceName_;
  if (deviceId_) json["deviceId"] = *deviceId_;
  return json.dump();
}

LocalProvisioningOperation LocalProvisioningOperation::fromJson(std::string_view text) {
  const auto json = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) throw FormatError(kMalformed);
  const std::string& operationId = requireString(json, "operationId");
  const std::string& platform = requireString(json, "platform");
  const std::string& appVersion = requireString(json, "appVersion");
  const auto kind = valueNamed(kKinds, requireString(json, "kind"));
  const auto phase = valueNamed(kPhases, requireString(json, "phase"));
  auto zoneId = optionalString(json, "zoneId");
  auto deviceName = optionalString(json, "deviceName");
  auto deviceId = optionalString(json, "deviceId");
  return LocalProvisioningOperation(RecoveryOperationId::parse(operationId), kind, phase, platform, appVersion,
                                    std::move(zoneId), std::move(deviceName), std::move(deviceId));
}

}  // namespace yosk::playback_host
