/*
 * Converts log records to one line of JSON each and back. Encoding accepts bad UTF-8, and decoding
 * answers unusable text with none instead of an exception, so one damaged line does not stop a
 * reader.
 */
#include "core/logging/stored_log_record.h"

#include <nlohmann/json.hpp>

namespace yosk::logging {

StoredLogRecord StoredLogRecord::fromRecord(const LogRecord& record) {
  return StoredLogRecord{record.provenance, record.time, record.toLine()};
}

std::string StoredLogRecord::encode() const {
  // The ordered type keeps the keys as inserted; plain nlohmann::json would sort them by name.
  nlohmann::ordered_json provenanceJson;
  provenanceJson["kind"] = std::string(logProvenanceKindName(provenance.kind));
  provenanceJson["hostId"] = provenance.hostId;
  if (provenance.kind == LogProvenanceKind::device) {
    // A missing id is written as an empty string, which tryDecode still accepts as a device line.
    provenanceJson["deviceId"] = provenance.deviceId.value_or("");
  }
  nlohmann::ordered_json j;
  j["version"] = 1;
  j["provenance"] = std::move(provenanceJson);
  j["at"] = formatLogTime(at);
  j["line"] = line;
  // Text that is not valid UTF-8 must not lose the whole line.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<StoredLogRecord> StoredLogRecord::tryDecode(std::string_view text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  const auto version = j.find("version");
  // Compared as a double, so both 1 and 1.0 pass.
  if (version == j.end() || !version->is_number() || version->get<double>() != 1.0) {
    return std::nullopt;
  }
  const auto prov = j.find("provenance");
  const auto line = j.find("line");
  if (prov == j.end() || !prov->is_object() || line == j.end() || !line->is_string()) {
    return std::nullopt;
  }
  const auto kind = prov->find("kind");
  const auto hostId = prov->find("hostId");
  if (kind == prov->end() || !kind->is_string() || hostId == prov->end() ||
      !hostId->is_string()) {
    return std::nullopt;
  }
  const auto deviceId = prov->find("deviceId");
  // A null id counts as absent: it is fine on a host line, while a device line with it is refused.
  const bool hasDeviceId = deviceId != prov->end() && !deviceId->is_null();
  LogProvenance provenance;
  if (*kind == "host" && !hasDeviceId) {
    provenance = LogProvenance::host(hostId->get<std::string>());
  } else if (*kind == "device" && hasDeviceId && deviceId->is_string()) {
    provenance = LogProvenance::device(hostId->get<std::string>(), deviceId->get<std::string>());
  } else {
    return std::nullopt;
  }
  LogTime at{};
  if (const auto atJson = j.find("at"); atJson != j.end() && atJson->is_string()) {
    // A missing or unreadable time does not cost the line; the record gets a default LogTime.
    at = parseLogTime(atJson->get<std::string>()).value_or(LogTime{});
  }
  return StoredLogRecord{std::move(provenance), at, line->get<std::string>()};
}

}  // namespace yosk::logging
