/*
 * Builds and checks the host manifest and its three kinds of reference, and converts them to and
 * from JSON. Reading works from the outside in: first the object and its exact keys, then the
 * fields, with nested values going through their own fromJson, and last the constructor, which
 * applies the id rules and the rules between fields. Because those rules sit in the constructors,
 * a manifest built in code obeys them as much as one read from a document. The first broken rule
 * throws, and no partly built value is returned.
 */
#include "features/playback_host/domain/host_manifest.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/utils/errors.h"
#include "core/utils/opaque_id.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kManifest = "host_manifest";

// A SHA-256 digest is 32 bytes, hence 64 digits. Upper case is refused because digests are
// compared as text: the same digest in another case would count as a different one.
bool isLowerHexDigest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Writes null instead of leaving the key out, since the manifest's reader insists on
// selected_device_id being present.
Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

template <typename T>
Json listJson(const std::vector<T>& items) {
  // Starts as an explicit array: a default Json is null, so an empty vector would otherwise be
  // written as null instead of [].
  Json list = Json::array();
  for (const auto& item : items) list.push_back(item.toJson());
  return list;
}

// Keeps the document's order, which for descriptors is the order of the players. The first bad
// element ends the whole read, and its message carries the element's own context, such as
// "descriptor_ref", not its position in the list.
template <typename T>
std::vector<T> readList(const Json& object, std::string_view key) {
  const Json list = requireJsonList(object, key);
  std::vector<T> items;
  items.reserve(list.size());
  for (const auto& element : list) items.push_back(T::fromJson(element));
  return items;
}

// Null, absent (where the key set allows it) or a non-empty text.
std::optional<std::string> readOptionalId(const Json& object, std::string_view key) {
  const auto it = object.find(std::string(key));
  // Only pending_removal_device_id can be absent here, because both key sets in
  // HostManifest::fromJson demand selected_device_id.
  if (it == object.end() || it->is_null()) return std::nullopt;
  // An empty text is refused, not taken as null. Whether a non-empty text is a proper identifier
  // is left to the HostManifest constructor.
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw FormatError(std::string(kManifest) + "." + std::string(key) + " must be null or non-empty");
  }
  return it->get<std::string>();
}

}  // namespace

std::string_view usageModeText(UsageMode mode) { return mode == UsageMode::single ? "single" : "multi"; }

// The id is checked in the initializer list, so it is reported ahead of a bad generation or
// digest.
DeviceDescriptorReference::DeviceDescriptorReference(std::string deviceId, std::int64_t generation,
                                                     std::string sha256)
    : deviceId_(utils::requireOpaqueId(deviceId, "device_id")), generation_(generation), sha256_(std::move(sha256)) {
  if (generation_ <= 0) throw ArgumentError("generation", "must be positive", std::to_string(generation_));
  if (!isLowerHexDigest(sha256_)) throw FormatError("descriptor.sha256 must be a lower-case SHA-256 hex digest");
}

Json DeviceDescriptorReference::toJson() const {
  return {{"device_id", deviceId_}, {"generation", generation_}, {"sha256", sha256_}};
}

DeviceDescriptorReference DeviceDescriptorReference::fromJson(const Json& value) {
  constexpr std::string_view kContext = "descriptor_ref";
  const auto object = requireJsonObject(value, kContext);
  requireExactKeys(object, {"device_id", "generation", "sha256"}, kContext);
  // Each field is read into a local before the constructor call. C++ leaves the evaluation order
  // of arguments open, so reading them inside the call would leave it to chance which of two bad
  // fields is reported.
  auto deviceId = requireNonEmptyString(object, "device_id", kContext);
  const auto generation = requirePositiveInt(object, "generation", kContext);
  auto sha256 = requireNonEmptyString(object, "sha256", kContext);
  return DeviceDescriptorReference(std::move(deviceId), generation, std::move(sha256));
}

SetupOperationReference::SetupOperationReference(std::string operationId)
    : operationId_(utils::requireOpaqueId(operationId, "operation_id")) {}

// The outer braces make the object and the inner ones its single key and value. With one pair of
// braces, nlohmann::json would build an array of two strings.
Json SetupOperationReference::toJson() const { return {{"operation_id", operationId_}}; }

SetupOperationReference SetupOperationReference::fromJson(const Json& value) {
  constexpr std::string_view kContext = "setup_operation_ref";
  const auto object = requireJsonObject(value, kContext);
  requireExactKeys(object, {"operation_id"}, kContext);
  return SetupOperationReference(requireNonEmptyString(object, "operation_id", kContext));
}

// The "binding." prefix sets these failures apart from those of a descriptor reference, which
// names its id plain "device_id". Whether the device is configured can't be known here;
// HostManifest checks that.
HostBindingReference::HostBindingReference(std::string deviceId, std::string bindingId)
    : deviceId_(utils::requireOpaqueId(deviceId, "binding.device_id")),
      bindingId_(utils::requireOpaqueId(bindingId, "binding.binding_id")) {}

Json HostBindingReference::toJson() const { return {{"device_id", deviceId_}, {"binding_id", bindingId_}}; }

HostBindingReference HostBindingReference::fromJson(const Json& value) {
  constexpr std::string_view kContext = "binding_ref";
  const auto object = requireJsonObject(value, kContext);
  requireExactKeys(object, {"device_id", "binding_id"}, kContext);
  auto deviceId = requireNonEmptyString(object, "device_id", kContext);
  auto bindingId = requireNonEmptyString(object, "binding_id", kContext);
  return HostBindingReference(std::move(deviceId), std::move(bindingId));
}

// The argument is moved from first, so the checks must look at fields_ and not at the parameter.
// Setup operation references and the usage mode take no part in the rules between fields: single
// mode with two players is accepted.
HostManifest::HostManifest(Fields fields) : fields_(std::move(fields)) {
  utils::requireOpaqueId(fields_.hostId, "host_id");
  if (fields_.selectedDeviceId) utils::requireOpaqueId(*fields_.selectedDeviceId, "selected_device_id");
  if (fields_.pendingRemovalDeviceId) {
    utils::requireOpaqueId(*fields_.pendingRemovalDeviceId, "pending_removal_device_id");
  }

  if (fields_.schemaVersion != 1 || fields_.generation <= 0) {
    throw ArgumentError("Unsupported manifest schema or generation");
  }

  // Serves both for finding duplicates and for looking up ids. Two references to dev-a leave one
  // entry in the set against two in the vector, so a player can't appear with two generations at
  // once.
  std::set<std::string> devices;
  for (const auto& reference : fields_.descriptorReferences) devices.insert(reference.deviceId());
  const bool distinct = devices.size() == fields_.descriptorReferences.size();
  // Without players there must be no selection; with players there must be one, and it must be
  // among them. The test for a value comes before the dereference.
  const bool selectionExact = devices.empty() ? !fields_.selectedDeviceId
                                              : fields_.selectedDeviceId && devices.contains(*fields_.selectedDeviceId);
  // A removal is optional and may name the selected player. In a manifest without players, a
  // pending removal is refused.
  const bool removalKnown = !fields_.pendingRemovalDeviceId || devices.contains(*fields_.pendingRemovalDeviceId);
  if (!distinct || !selectionExact || !removalKnown) {
    throw ArgumentError("Descriptor references must have an exact selection and pending removal");
  }

  std::set<std::string> bound;
  for (const auto& binding : fields_.bindingReferences) {
    // A player may lack a binding but can't have two: for a second binding of dev-a, insert
    // reports false and the manifest is refused with the same message as for an unknown device.
    if (!devices.contains(binding.deviceId()) || !bound.insert(binding.deviceId()).second) {
      throw ArgumentError("Binding references must belong to configured devices");
    }
  }
}

Json HostManifest::toJson() const {
  return {{"schema_version", fields_.schemaVersion},
          {"generation", fields_.generation},
          {"host_id", fields_.hostId},
          {"customer_context", fields_.customerContext.toJson()},
          {"usage_mode", usageModeText(fields_.usageMode)},
          {"selected_device_id", optionalText(fields_.selectedDeviceId)},
          {"pending_removal_device_id", optionalText(fields_.pendingRemovalDeviceId)},
          {"descriptor_references", listJson(fields_.descriptorReferences)},
          {"setup_operation_references", listJson(fields_.setupOperationReferences)},
          {"binding_references", listJson(fields_.bindingReferences)}};
}

HostManifest HostManifest::fromJson(const Json& value) {
  const auto object = requireJsonObject(value, kManifest);
  // Two key sets, so that only this one key may be missing. toJson writes it in any case, so a
  // nine-key document comes back with ten keys and its text doesn't survive a round trip
  // unchanged.
  if (object.contains("pending_removal_device_id")) {
    requireExactKeys(object,
                     {"schema_version", "generation", "host_id", "customer_context", "usage_mode",
                      "selected_device_id", "pending_removal_device_id", "descriptor_references",
                      "setup_operation_references", "binding_references"},
                     kManifest);
  } else {
    requireExactKeys(object,
                     {"schema_version", "generation", "host_id", "customer_context", "usage_mode",
                      "selected_device_id", "descriptor_references", "setup_operation_references",
                      "binding_references"},
                     kManifest);
  }
  const auto schemaVersion = requirePositiveInt(object, "schema_version", kManifest);
  const auto generation = requirePositiveInt(object, "generation", kManifest);
  auto hostId = requireNonEmptyString(object, "host_id", kManifest);
  auto customerContext = VerifiedCustomerContext::fromJson(object.at("customer_context"));
  const Json& mode = object.at("usage_mode");
  // The type test has to come first: get_ref on a value that isn't a string throws the JSON
  // library's own error instead of FormatError. A number and "Single" thus end in the same
  // failure.
  const bool single = mode.is_string() && mode.get_ref<const std::string&>() == "single";
  const bool multi = mode.is_string() && mode.get_ref<const std::string&>() == "multi";
  if (!single && !multi) throw FormatError("usage_mode must be single or multi");
  auto selectedDeviceId = readOptionalId(object, "selected_device_id");
  auto pendingRemovalDeviceId = readOptionalId(object, "pending_removal_device_id");
  auto descriptorReferences = readList<DeviceDescriptorReference>(object, "descriptor_references");
  auto setupOperationReferences = readList<SetupOperationReference>(object, "setup_operation_references");
  auto bindingReferences = readList<HostBindingReference>(object, "binding_references");
  // Shape is settled by now, the rules are not: schema_version 2, for example, passes
  // requirePositiveInt and is refused by the constructor.
  return HostManifest(Fields{
      .schemaVersion = schemaVersion,
      .generation = generation,
      .hostId = std::move(hostId),
      .customerContext = std::move(customerContext),
      .usageMode = single ? UsageMode::single : UsageMode::multi,
      .selectedDeviceId = std::move(selectedDeviceId),
      .pendingRemovalDeviceId = std::move(pendingRemovalDeviceId),
      .descriptorReferences = std::move(descriptorReferences),
      .setupOperationReferences = std::move(setupOperationReferences),
      .bindingReferences = std::move(bindingReferences),
  });
}

}  // namespace yosk::playback_host
