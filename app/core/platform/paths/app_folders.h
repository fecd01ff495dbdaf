#pragma once
// The app's folders on Linux (XDG base directories). Tests point XDG_* at
// temporary folders. None of these functions creates anything.
#include <filesystem>
#include <optional>
#include <string_view>

namespace yosk::platform {

// $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
std::filesystem::path xdgDataHome();

// $XDG_CACHE_HOME, or ~/.cache when unset or not absolute.
std::filesystem::path xdgCacheHome();

// $XDG_CONFIG_HOME when absolute, else ~/.config.
std::filesystem::path xdgConfigHome();

// The app's cache folder: <cache home>/yosk-zuv.
std::filesystem::path appCacheDirectory();

// The application-support folder: <data home>/yosk-zuv.
std::filesystem::path appSupportDirectory();

// The per-user key folder, outside the app data so that a wipe or copy of the
// app data never carries keys: <data home>/yosk-zuv-keys.
std::filesystem::path userKeyDirectory();

// A user directory of the XDG user-dirs rules ("DESKTOP", "DOWNLOAD"), read
// from $XDG_CONFIG_HOME/user-dirs.dirs (lines XDG_<NAME>_DIR="$HOME/..." or
// an absolute path). None when it is not set, malformed, or the home folder
// itself (the rules' way of turning a directory off).
std::optional<std::filesystem::path> xdgUserDirectory(std::string_view name);

}  // namespace yosk::platform
