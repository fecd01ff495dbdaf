// The schedule and the station day a player keeps in its preferences, read
// as their stores read them. A document that decodes writes back to one that
// decodes to the same text.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "features/schedule/domain/device_schedule.h"
#include "features/station/domain/station_day.h"

namespace {

template <class Document>
void readBack(const nlohmann::json& parsed) {
  const auto document = Document::decode(parsed);
  if (!document) return;
  const std::string written = document->toJson().dump();
  const auto again = Document::decode(nlohmann::json::parse(written));
  if (!again || again->toJson().dump() != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const std::exception&) {
    return 0;
  }
  if (!parsed.is_object()) return 0;
  readBack<yosk::schedule::DeviceSchedule>(parsed);
  readBack<yosk::station::StationDay>(parsed);
  if (const auto at = parsed.find("at"); at != parsed.end() && at->is_string()) {
    (void)yosk::station::parseStationInstant(at->get<std::string>());
  }
  return 0;
}
