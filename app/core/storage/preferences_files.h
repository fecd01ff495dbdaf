#pragma once
// The files of the preferences store, all in the application-support folder.
#include <chrono>
#include <filesystem>
#include <string>

namespace yosk::storage {

struct PreferencesFiles {
  static constexpr const char* kPrimaryName = "shared_preferences.json";
  static constexpr const char* kCorruptMarker = ".corrupt-";
  static constexpr const char* kUnreadableMarker = ".unreadable-";

  explicit PreferencesFiles(const std::filesystem::path& folder)
      : folder(folder), primary(folder / kPrimaryName), backup(folder / (std::string(kPrimaryName) + ".bak")) {}

  // The file's path, the marker and the time in UTC microseconds.
  static std::filesystem::path setAsidePath(const std::filesystem::path& file, const char* marker,
                                            std::chrono::system_clock::time_point now) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    return std::filesystem::path(file.string() + marker + std::to_string(micros));
  }

  std::filesystem::path folder;
  std::filesystem::path primary;
  std::filesystem::path backup;
};

}  // namespace yosk::storage
