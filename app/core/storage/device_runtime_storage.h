#pragma once
// Where one player keeps its own files: a folder per player under "devices"
// of the application-support folder, named by its id, with one child folder
// per store ("downloads", "reporting"). The removal of a player deletes its
// folder under "devices" as a whole. Nothing here creates a folder.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/paths/app_folders.h"
#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"

namespace yosk::storage {

inline constexpr const char* kDeviceRuntimeFolderName = "devices";

// The player's folder name: the unpadded base64url form of its id's UTF-8
// bytes. ArgumentError ("deviceId", "must be a canonical opaque ID") for an id
// that is empty or not trimmed.
inline std::string deviceRuntimeStorageSegment(std::string_view deviceId) {
  if (!utils::isTrimmedNonEmpty(deviceId)) throw ArgumentError("deviceId", "must be a canonical opaque ID");
  return utils::base64UrlEncode(deviceId);
}

// The folder of one per-player store: <appSupport>/devices/<segment>/<child>,
// or <appSupport>/<child> without a namespace. ArgumentError ("child", "must
// be one safe path segment") for an empty child or one holding "/" or "\",
// checked first.
inline std::filesystem::path deviceRuntimeStorageDirectoryForNamespace(const std::optional<std::string>& storageNamespace,
                                                                       std::string_view child) {
  if (child.empty() || child.find_first_of("/\\") != std::string_view::npos || child == "." || child == "..") {
    throw ArgumentError("child", "must be one safe path segment");
  }
  const std::filesystem::path appSupport = platform::appSupportDirectory();
  if (!storageNamespace) return appSupport / std::string(child);
  return appSupport / kDeviceRuntimeFolderName / deviceRuntimeStorageSegment(*storageNamespace) / std::string(child);
}

}  // namespace yosk::storage
