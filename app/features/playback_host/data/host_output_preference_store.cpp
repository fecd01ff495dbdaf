#include "features/playback_host/data/host_output_preference_store.h"


#include "core/storage/file_io.h"
#include "core/utils/opaque_id.h"
#include "core/utils/errors.h"
#include "core/utils/sha256.h"
#include "core/utils/utf16.h"
#include "features/playback_host/domain/canonical_json.h"

namespace yosk::playback_host {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::optional<std::string> nullableText(const json& value) {
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) throw FormatError("chosen output fields are invalid");
  return value.get<std::string>();
}

ChosenOutputs decode(const std::string& text) {
  if (!utils::isValidUtf8(text)) throw FormatError("output preferences are not UTF-8 text");
  const json envelope = requireJsonObject(parseStrictJson(text), "output_preferences_envelope");
  requireExactKeys(envelope, {"payload", "sha256"}, "output_preferences_envelope");
  const std::string digest = requireNonEmptyString(envelope, "sha256", "output_preferences_envelope");
  const json payload = requireJsonObject(envelope.at("payload"), "output_preferences_envelope.payload");
  if (utils::sha256Hex(canonicalJson(payload)) != digest ||
      canonicalJson(json{{"payload", payload}, {"sha256", digest}}) != text)
    throw FormatError("output preferences checksum is invalid");
  requireExactKeys(payload, {"chosen_outputs"}, "output_preferences");
  const json chosen = requireJsonObject(payload.at("chosen_outputs"), "output_preferences.chosen_outputs");
  ChosenOutputs out;
  for (const auto& [deviceId, value] : chosen.items()) {
    utils::requireOpaqueId(deviceId, "output_preferences.device_id");
    requireJsonObject(value, "output_preferences.chosen_output");
    requireExactKeys(value, {"endpoint_id", "hardware_parent", "label"}, "output_preferences.chosen_output");
    auto label = nullableText(value.at("label"));
    auto parent = nullableText(value.at("hardware_parent"));
    const std::string endpoint = requireNonEmptyString(value, "endpoint_id", "output_preferences.chosen_output");
    out.insert_or_assign(deviceId, WindowsOutputIdentity(WindowsEndpointId::parse(endpoint), std::move(label),
                                                         std::move(parent)));
  }
  return out;
}

json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

HostOutputPreferenceStore::HostOutputPreferenceStore(const fs::path& applicationSupport,
                                                     storage::DurableFileReplace files)
    : file_(applicationSupport / "playback_host" / "output-preferences.json"), files_(std::move(files)) {}

async::Future<ChosenOutputs> HostOutputPreferenceStore::read() const {
  return async::futureOf([file = file_] {
    if (!storage::fileio::exists(file)) return ChosenOutputs{};
    const auto bytes = storage::fileio::readAllBytes(file);
    return decode(std::string(bytes.begin(), bytes.end()));
  });
}

async::Future<void> HostOutputPreferenceStore::write(ChosenOutputs chosenOutputs) {
  if (chosenOutputs.empty()) {
    return async::futureOf([file = file_] { storage::fileio::removeIfExists(file); });
  }
  json outputs = json::object();
  for (const auto& [deviceId, identity] : chosenOutputs) {
    outputs[deviceId] = json{{"endpoint_id", identity.endpointId().value()},
                             {"hardware_parent", orNull(identity.hardwareParent())},
                             {"label", orNull(identity.label())}};
  }
  const json payload{{"chosen_outputs", std::move(outputs)}};
  std::string text = canonicalJson(json{{"payload", payload}, {"sha256", utils::sha256Hex(canonicalJson(payload))}});
  return async::futureOf([this, text = std::move(text)]() -> async::Future<void> {
    storage::fileio::createDirectories(file_.parent_path());
    return files_.replace(file_, text);
  });
}

}  // namespace yosk::playback_host
