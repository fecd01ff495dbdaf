#pragma once
// UTC times in the ISO-8601 text of the stored records.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::network {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

// "2026-01-05T09:00:00.000Z": milliseconds always, microseconds only when not zero.
std::string formatUtcIso(UtcTime time);
// Date, or date and time with optional seconds, fraction and zone ("Z" or
// ±hh[:mm]); a time without a zone is read as UTC. Nothing when it does not parse.
std::optional<UtcTime> parseIsoLenient(std::string_view text);

}  // namespace yosk::network
