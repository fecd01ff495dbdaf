/*
 * Holds a device's runtime descriptor as a checked value and carries it to and from JSON. The
 * constructors keep the rules, so a descriptor read from a document and one built in code pass the
 * same checks. Reading tests the shape first and raises FormatError, then hands the fields to the
 * constructor, which may still refuse them with ArgumentError. Revoking makes a new descriptor
 * through that constructor and leaves the old one as it was. The digest is taken over the
 * canonical text of toJson, so a changed key or value there changes it.
 */
#include "features/playback_host/domain/device_runtime_descriptor.h"

#include <limits>
#include <utility>

#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "core/utils/sha256.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {
namespace {

using Json = nlohmann::json;

// Prefix of the reading errors, as in "device_descriptor.host_id must be a non-empty string".
constexpr std::string_view kDescriptor = "device_descriptor";

// Stricter than requireNonEmptyString, which lets a value of blanks through.
void requireDisplayValue(const std::string& text, std::string_view key) {
  if (!utils::isTrimmedNonEmpty(text)) {
    throw ArgumentError(std::string(key), "must be a non-empty trimmed value", text);
  }
}

// Reads a status by comparing with the texts deviceRuntimeStatusText writes, so each spelling
// exists once. A new status must be added to this list too, or its text could be written but not
// read back. A non-string gives nullopt, the same as an unknown text.
std::optional<DeviceRuntimeStatus> statusFromText(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  for (const auto status : {DeviceRuntimeStatus::active, DeviceRuntimeStatus::legacyIdentityUnverified,
                            DeviceRuntimeStatus::faulted, DeviceRuntimeStatus::revoked}) {
    if (text == deviceRuntimeStatusText(status)) return status;
  }
  return std::nullopt;
}

}  // namespace

// These texts are part of the JSON form: changing one makes documents that hold the old text
// unreadable and alters the digest of descriptors with that status.
std::string_view deviceRuntimeStatusText(DeviceRuntimeStatus status) {
  switch (status) {
    case DeviceRuntimeStatus::active: return "active";
    case DeviceRuntimeStatus::legacyIdentityUnverified: return "legacy_identity_unverified";
    case DeviceRuntimeStatus::faulted: return "faulted";
    case DeviceRuntimeStatus::revoked: return "revoked";
  }
  // Reached only by a value outside the four enumerators.
  return "faulted";
}

// All six parameters have the same type, so nothing but their order tells them apart, and a
// swapped pair would compile. The members take what requireOpaqueId returns.
DeviceNamespaceReferences::DeviceNamespaceReferences(std::string credentialKeyId, std::string scheduleStoreId,
                                                     std::string downloadRegistryId, std::string reportingQueueId,
                                                     std::string supportStoreId, std::string consentStoreId)
    : credentialKeyId_(utils::requireOpaqueId(credentialKeyId, "credential_key_id")),
      scheduleStoreId_(utils::requireOpaqueId(scheduleStoreId, "schedule_store_id")),
      downloadRegistryId_(utils::requireOpaqueId(downloadRegistryId, "download_registry_id")),
      reportingQueueId_(utils::requireOpaqueId(reportingQueueId, "reporting_queue_id")),
      supportStoreId_(utils::requireOpaqueId(supportStoreId, "support_store_id")),
      consentStoreId_(utils::requireOpaqueId(consentStoreId, "consent_store_id")) {}

// Derives the references from the device id: "dev1" gives "dev1.credential", "dev1.schedule" and
// so on. The constructor checks the suffixed texts, so each of them has to be a valid opaque id,
// not just the device id.
DeviceNamespaceReferences DeviceNamespaceReferences::forNewDevice(std::string_view deviceId) {
  const std::string id(deviceId);
  return DeviceNamespaceReferences(id + ".credential", id + ".schedule", id + ".downloads", id + ".reports",
                                   id + ".support", id + ".consent");
}

Json DeviceNamespaceReferences::toJson() const {
  // nlohmann turns this list of key and value pairs into an object. The keys must stay the same
  // set as in fromJson, which refuses an extra or a missing one.
  return {{"credential_key_id", credentialKeyId_},   {"schedule_store_id", scheduleStoreId_},
          {"download_registry_id", downloadRegistryId_}, {"reporting_queue_id", reportingQueueId_},
          {"support_store_id", supportStoreId_},     {"consent_store_id", consentStoreId_}};
}

DeviceNamespaceReferences DeviceNamespaceReferences::fromJson(const Json& value) {
  constexpr std::string_view kContext = "namespace_references";
  const auto object = requireJsonObject(value, kContext);
  requireExactKeys(object,
                   {"credential_key_id", "schedule_store_id", "download_registry_id", "reporting_queue_id",
                    "support_store_id", "consent_store_id"},
                   kContext);
  // Reading into locals fixes the order of the checks. C++ leaves the evaluation order of function
  // arguments open, so calls placed in the argument list could report either of two bad fields
  // first.
  auto credentialKeyId = requireNonEmptyString(object, "credential_key_id", kContext);
  auto scheduleStoreId = requireNonEmptyString(object, "schedule_store_id", kContext);
  auto downloadRegistryId = requireNonEmptyString(object, "download_registry_id", kContext);
  auto reportingQueueId = requireNonEmptyString(object, "reporting_queue_id", kContext);
  auto supportStoreId = requireNonEmptyString(object, "support_store_id", kContext);
  auto consentStoreId = requireNonEmptyString(object, "consent_store_id", kContext);
  return DeviceNamespaceReferences(std::move(credentialKeyId), std::move(scheduleStoreId),
                                   std::move(downloadRegistryId), std::move(reportingQueueId),
                                   std::move(supportStoreId), std::move(consentStoreId));
}

// The fields are moved in first and checked in place; a throw from the body means that no
// descriptor comes into being.
DeviceRuntimeDescriptor::DeviceRuntimeDescriptor(Fields fields) : fields_(std::move(fields)) {
  utils::requireOpaqueId(fields_.hostId, "host_id");
  utils::requireOpaqueId(fields_.deviceId, "device_id");
  utils::requireOpaqueId(fields_.zoneId, "zone_id");
  requireDisplayValue(fields_.deviceName, "device_name");
  requireDisplayValue(fields_.zoneName, "zone_name");
  utils::requireOpaqueId(fields_.branchId, "branch_id");
  requireDisplayValue(fields_.branchName, "branch_name");
  requireDisplayValue(fields_.platform, "platform");
  // Absence is allowed, but a reference that is present has to be a valid opaque id.
  if (fields_.outputBindingReference) {
    utils::requireOpaqueId(*fields_.outputBindingReference, "output_binding_reference");
  }
  if (fields_.schemaVersion != 1 || fields_.generation <= 0) {
    throw ArgumentError("Unsupported descriptor schema or generation");
  }
  // Status and customer context are tied in both directions: the legacy status forbids a context,
  // while active, faulted and revoked require one.
  const bool legacy = fields_.status == DeviceRuntimeStatus::legacyIdentityUnverified;
  if (legacy && fields_.customerContext) {
    throw ArgumentError("Legacy identity must not claim verified customer context");
  }
  if (!legacy && !fields_.customerContext) {
    throw ArgumentError("Verified customer context is required for this status");
  }
}

// Generation 3 becomes a revoked generation 4 with the other fields unchanged. The constructor
// checks the copy again, so a descriptor without customer context is refused here with
// ArgumentError.
DeviceRuntimeDescriptor DeviceRuntimeDescriptor::asRevoked() const {
  // Tested before the addition, because overflow of a signed integer is undefined behaviour.
  if (fields_.generation == std::numeric_limits<std::int64_t>::max()) {
    throw StateError("Descriptor generation cannot grow");
  }
  Fields next = fields_;
  next.generation += 1;
  next.status = DeviceRuntimeStatus::revoked;
  return DeviceRuntimeDescriptor(std::move(next));
}

Json DeviceRuntimeDescriptor::toJson() const {
  const auto& f = fields_;
  // Absent optionals are written as null and not left out, because fromJson demands the full set
  // of keys.
  return {{"schema_version", f.schemaVersion},
          {"generation", f.generation},
          {"host_id", f.hostId},
          {"device_id", f.deviceId},
          {"zone_id", f.zoneId},
          {"device_name", f.deviceName},
          {"zone_name", f.zoneName},
          {"branch_id", f.branchId},
          {"branch_name", f.branchName},
          {"platform", f.platform},
          {"customer_context", f.customerContext ? f.customerContext->toJson() : Json(nullptr)},
          {"namespace_references", f.namespaceReferences.toJson()},
          {"output_binding_reference", f.outputBindingReference ? Json(*f.outputBindingReference) : Json(nullptr)},
          {"status", deviceRuntimeStatusText(f.status)}};
}

DeviceRuntimeDescriptor DeviceRuntimeDescriptor::fromJson(const Json& value) {
  const auto object = requireJsonObject(value, kDescriptor);
  // Once the key set is confirmed, the calls to object.at below cannot fail on a missing key.
  requireExactKeys(object,
                   {"schema_version", "generation", "host_id", "device_id", "zone_id", "device_name", "zone_name",
                    "branch_id", "branch_name", "platform", "customer_context", "namespace_references",
                    "output_binding_reference", "status"},
                   kDescriptor);
  // Refers into the local object, which lives until the return statement that uses it again.
  const Json& binding = object.at("output_binding_reference");
  // Checks the type only; the content of a string, even an empty one, is left to the constructor's
  // opaque id check.
  if (!binding.is_null() && !binding.is_string()) {
    throw FormatError("device_descriptor.output_binding_reference is invalid");
  }
  // A version of 2 passes here as a positive integer and is refused later by the constructor, with
  // ArgumentError instead of FormatError.
  const auto schemaVersion = requirePositiveInt(object, "schema_version", kDescriptor);
  const auto generation = requirePositiveInt(object, "generation", kDescriptor);
  auto hostId = requireNonEmptyString(object, "host_id", kDescriptor);
  auto deviceId = requireNonEmptyString(object, "device_id", kDescriptor);
  auto zoneId = requireNonEmptyString(object, "zone_id", kDescriptor);
  auto deviceName = requireNonEmptyString(object, "device_name", kDescriptor);
  auto zoneName = requireNonEmptyString(object, "zone_name", kDescriptor);
  auto branchId = requireNonEmptyString(object, "branch_id", kDescriptor);
  auto branchName = requireNonEmptyString(object, "branch_name", kDescriptor);
  auto platform = requireNonEmptyString(object, "platform", kDescriptor);
  const Json& customer = object.at("customer_context");
  // Null means no context. Whether that is allowed depends on the status, which the constructor
  // decides.
  auto customerContext =
      customer.is_null() ? std::nullopt : std::optional(VerifiedCustomerContext::fromJson(customer));
  auto namespaceReferences = DeviceNamespaceReferences::fromJson(object.at("namespace_references"));
  const auto status = statusFromText(object.at("status"));
  if (!status) throw FormatError("device status is invalid");
  // Designated initializers have to follow the order in which Fields declares its members.
  return DeviceRuntimeDescriptor(Fields{
      .schemaVersion = schemaVersion,
      .generation = generation,
      .hostId = std::move(hostId),
      .deviceId = std::move(deviceId),
      .zoneId = std::move(zoneId),
      .deviceName = std::move(deviceName),
      .zoneName = std::move(zoneName),
      .branchId = std::move(branchId),
      .branchName = std::move(branchName),
      .platform = std::move(platform),
      .customerContext = std::move(customerContext),
      .namespaceReferences = std::move(namespaceReferences),
      .outputBindingReference = binding.is_null() ? std::nullopt : std::optional(binding.get<std::string>()),
      .status = *status,
  });
}

// The text is rebuilt from the fields, so key order and whitespace of the document a descriptor
// was read from do not affect the digest. A text field with ill-formed UTF-8 would make
// canonicalJson throw ArgumentError.
std::string descriptorSha256(const DeviceRuntimeDescriptor& descriptor) {
  return utils::sha256Hex(canonicalJson(descriptor.toJson()));
}

}  // namespace yosk::playback_host
