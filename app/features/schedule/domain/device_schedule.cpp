#include "features/schedule/domain/device_schedule.h"

#include <cstdio>

namespace yosk::schedule {
namespace {

std::string md4(int md) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", md);
  return text;
}

bool isInt(const nlohmann::json& v) { return v.is_number_integer() || v.is_number_unsigned(); }

}  // namespace

bool ScheduleSeason::contains(int month, int day) const {
  if (isEmpty()) return true;
  const int md = month * 100 + day;
  if (seasonStartMd <= seasonEndMd) return seasonStartMd <= md && md <= seasonEndMd;
  return md >= seasonStartMd || md <= seasonEndMd;
}

bool ScheduleSeason::isWellFormed() const {
  auto inRange = [](int md) { return md >= 101 && md <= 1231; };
  return inRange(seasonStartMd) && inRange(seasonEndMd);
}

bool ScheduleSeason::isSelectable(int md) {
  const int month = md / 100;
  const int day = md % 100;
  if (month < 1 || month > 12) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return day >= 1 && day <= kDays[month - 1];
}

bool ScheduleSeason::hasSelectableBoundaries() const {
  return isWellFormed() && isSelectable(seasonStartMd) && isSelectable(seasonEndMd);
}

ScheduleSeason ScheduleSeason::fromProto(const music::v1::SeasonRange& message) {
  return ScheduleSeason{message.start_md(), message.end_md()};
}

ScheduleEntry ScheduleEntry::fromProto(const music::v1::ScheduleEntry& message) {
  ScheduleEntry entry;
  entry.dowMask = message.dow_mask();
  entry.startMinute = message.start_minute();
  entry.endMinute = message.end_minute();
  entry.channelId = message.channel_id();
  entry.sourceScheduleName = message.source_schedule_name();
  if (message.has_season()) entry.season = ScheduleSeason::fromProto(message.season());
  // proto3 without presence: zero is the absent volume.
  if (message.volume() >= 1 && message.volume() <= 100) entry.volume = message.volume();
  entry.shuffle = message.shuffle();
  return entry;
}

music::v1::ScheduleEntry ScheduleEntry::toProto() const {
  music::v1::ScheduleEntry message;
  message.set_dow_mask(dowMask);
  message.set_start_minute(startMinute);
  message.set_end_minute(endMinute);
  message.set_channel_id(channelId);
  message.set_shuffle(shuffle);
  if (volume) message.set_volume(*volume);
  return message;
}

music::v1::ScheduleEntry ScheduleEntry::toSeasonalProto() const {
  auto message = toProto();
  message.mutable_season()->set_start_md(season.seasonStartMd);
  message.mutable_season()->set_end_md(season.seasonEndMd);
  return message;
}

nlohmann::ordered_json ScheduleEntry::toJson() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["dowMask"] = dowMask;
  object["startMinute"] = startMinute;
  object["endMinute"] = endMinute;
  object["channelId"] = channelId;
  if (!sourceScheduleName.empty()) object["sourceScheduleName"] = sourceScheduleName;
  if (isSeasonal()) {
    object["seasonStartMd"] = season.seasonStartMd;
    object["seasonEndMd"] = season.seasonEndMd;
  }
  if (volume) object["volume"] = *volume;
  if (shuffle) object["shuffle"] = true;
  return object;
}

std::optional<ScheduleEntry> ScheduleEntry::decode(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  for (const char* key : {"dowMask", "startMinute", "endMinute"}) {
    if (!value.contains(key) || !isInt(value[key])) return std::nullopt;
  }
  if (!value.contains("channelId") || !value["channelId"].is_string()) return std::nullopt;
  ScheduleEntry entry;
  entry.dowMask = value["dowMask"].get<int>();
  entry.startMinute = value["startMinute"].get<int>();
  entry.endMinute = value["endMinute"].get<int>();
  entry.channelId = value["channelId"].get<std::string>();
  if (value.contains("sourceScheduleName") && value["sourceScheduleName"].is_string()) {
    entry.sourceScheduleName = value["sourceScheduleName"].get<std::string>();
  }
  if (value.contains("seasonStartMd") || value.contains("seasonEndMd")) {
    if (!value.contains("seasonStartMd") || !value.contains("seasonEndMd") || !isInt(value["seasonStartMd"]) ||
        !isInt(value["seasonEndMd"])) {
      return std::nullopt;
    }
    entry.season = ScheduleSeason{value["seasonStartMd"].get<int>(), value["seasonEndMd"].get<int>()};
  }
  if (value.contains("volume") && isInt(value["volume"])) {
    const auto volume = value["volume"].get<std::int64_t>();
    if (volume >= 1 && volume <= 100) entry.volume = static_cast<int>(volume);
  }
  entry.shuffle = value.contains("shuffle") && value["shuffle"].is_boolean() && value["shuffle"].get<bool>();
  return entry;
}

std::string entryKey(const ScheduleEntry& entry) {
  std::string key = std::to_string(entry.dowMask) + "|" + std::to_string(entry.startMinute) + "|" +
                    std::to_string(entry.endMinute) + "|" + entry.channelId;
  if (entry.isSeasonal()) key += "|s" + md4(entry.season.seasonStartMd) + "-" + md4(entry.season.seasonEndMd);
  return key;
}

std::vector<ScheduleEntry> DeviceSchedule::allEntries() const {
  std::vector<ScheduleEntry> all = entries;
  all.insert(all.end(), seasonalEntries.begin(), seasonalEntries.end());
  return all;
}

DeviceSchedule DeviceSchedule::fromProto(const music::v1::Schedule& message) {
  DeviceSchedule schedule;
  schedule.enabled = message.enabled();
  schedule.version = message.version();
  schedule.timezone = message.timezone();
  for (const auto& m : message.entries()) {
    auto entry = ScheduleEntry::fromProto(m);
    if (!entry.isSeasonal()) schedule.entries.push_back(std::move(entry));
  }
  for (const auto& m : message.seasonal_entries()) {
    auto entry = ScheduleEntry::fromProto(m);
    if (entry.season.isWellFormed()) schedule.seasonalEntries.push_back(std::move(entry));
  }
  return schedule;
}

nlohmann::ordered_json DeviceSchedule::toJson() const {
  nlohmann::ordered_json document = nlohmann::ordered_json::object();
  document["schemaVersion"] = kSchemaVersion;
  document["enabled"] = enabled;
  document["version"] = version;
  document["timezone"] = timezone;
  document["entries"] = nlohmann::ordered_json::array();
  for (const auto& entry : entries) document["entries"].push_back(entry.toJson());
  if (!seasonalEntries.empty()) {
    document["seasonalEntries"] = nlohmann::ordered_json::array();
    for (const auto& entry : seasonalEntries) document["seasonalEntries"].push_back(entry.toJson());
  }
  return document;
}

std::optional<DeviceSchedule> DeviceSchedule::decode(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto has = [&](const char* key) { return document.contains(key); };
  if (!has("schemaVersion") || !isInt(document["schemaVersion"]) ||
      document["schemaVersion"].get<std::int64_t>() != kSchemaVersion) {
    return std::nullopt;
  }
  if (!has("enabled") || !document["enabled"].is_boolean()) return std::nullopt;
  if (!has("version") || !isInt(document["version"])) return std::nullopt;
  if (!has("timezone") || !document["timezone"].is_string()) return std::nullopt;
  if (!has("entries") || !document["entries"].is_array()) return std::nullopt;
  const nlohmann::json noSeasonal = nlohmann::json::array();
  const nlohmann::json* seasonal = &noSeasonal;
  if (has("seasonalEntries") && !document["seasonalEntries"].is_null()) {
    if (!document["seasonalEntries"].is_array()) return std::nullopt;
    seasonal = &document["seasonalEntries"];
  }
  DeviceSchedule schedule;
  schedule.enabled = document["enabled"].get<bool>();
  schedule.version = document["version"].get<std::int64_t>();
  schedule.timezone = document["timezone"].get<std::string>();
  for (const auto& value : document["entries"]) {
    auto entry = ScheduleEntry::decode(value);
    if (!entry || entry->isSeasonal()) return std::nullopt;
    schedule.entries.push_back(std::move(*entry));
  }
  for (const auto& value : *seasonal) {
    auto entry = ScheduleEntry::decode(value);
    if (!entry || !entry->season.isWellFormed()) return std::nullopt;
    schedule.seasonalEntries.push_back(std::move(*entry));
  }
  return schedule;
}

}  // namespace yosk::schedule
