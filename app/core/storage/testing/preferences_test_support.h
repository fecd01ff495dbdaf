#pragma once
// Helpers for tests over the preferences files: writing files, describing a
// folder compactly, collecting the store's log lines.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <cctype>
#include <string>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/file_io.h"
#include "core/storage/preferences_file_codec.h"
#include "core/storage/preferences_file_recovery.h"

namespace yosk::storage::testing {

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
  fileio::createDirectories(p.parent_path());
  fileio::removeIfExists(p);
  fileio::writeNewFileSynced(p, {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()},
                             0644);
}

inline std::string describeValue(const PreferenceValue& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return *s;
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "true" : "false";
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  return "[list]";
}

// "k=v k2=v2" with the key prefix dropped.
inline std::string describeValues(const PreferenceMap& values) {
  std::string out;
  for (const auto& [key, value] : values) {
    if (!out.empty()) out += " ";
    out += (key.starts_with("app.") ? key.substr(4) : key) + "=" + describeValue(value);
  }
  return out;
}

// Replaces the run of digits after each `marker` with "<t>" when it has at
// least `minDigits` digits (and, for temporaries, the "-<n>" after it).
inline std::string maskStamp(std::string name, const std::string& marker, std::size_t minDigits,
                             bool withSequence) {
  for (std::size_t at = name.find(marker); at != std::string::npos; at = name.find(marker, at + 1)) {
    const std::size_t start = at + marker.size();
    std::size_t end = start;
    while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    if (end - start < minDigits) continue;
    if (withSequence && end < name.size() && name[end] == '-') {
      ++end;
      while (end < name.size() && std::isdigit(static_cast<unsigned char>(name[end]))) ++end;
    }
    name.replace(start, end - start, "<t>");
  }
  return name;
}

// "P" stands for the primary's name; long time stamps become "<t>".
inline std::string normaliseName(std::string name) {
  const std::string primary = PreferencesFiles::kPrimaryName;
  if (name.starts_with(primary)) name = "P" + name.substr(primary.size());
  name = maskStamp(name, "corrupt-", 10, false);
  name = maskStamp(name, "unreadable-", 10, false);
  return maskStamp(name, ".tmp.", 1, true);
}

// Every entry of the folder as "name=content", sorted.
inline std::vector<std::string> describeFolder(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  if (!std::filesystem::exists(folder)) return out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::string desc;
    if (entry.is_directory()) {
      desc = "dir";
    } else {
      const Bytes bytes = fileio::readAllBytes(entry.path());
      const auto decoded = PreferencesFileCodec::decode(bytes);
      if (std::holds_alternative<EmptyPreferences>(decoded)) {
        desc = "empty";
      } else if (const auto* valid = std::get_if<ValidPreferences>(&decoded)) {
        desc = describeValues(valid->values);
      } else {
        desc = "corrupt";
      }
    }
    out.push_back(normaliseName(entry.path().filename().string()) + "=" + desc);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Installs a logger for the test's life and returns "<label> <message>" of
// the preferences store's records.
class PreferencesLog {
 public:
  PreferencesLog() {
    logger_ = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("test"));
    logger_->addSink(sink_);
    logging::AppLogger::install(logger_);
  }
  ~PreferencesLog() { logging::AppLogger::uninstall(); }

  std::vector<std::string> take() {
    std::vector<std::string> out;
    for (const auto& r : sink_->records) {
      if (r.tag == kPreferencesLogTag) {
        out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.message);
      }
    }
    sink_->records.clear();
    return out;
  }
  const std::vector<logging::LogRecord>& records() const { return sink_->records; }

 private:
  std::shared_ptr<logging::AppLogger> logger_;
  std::shared_ptr<logging::testing::RecordingLogSink> sink_ =
      std::make_shared<logging::testing::RecordingLogSink>();
};

}  // namespace yosk::storage::testing
