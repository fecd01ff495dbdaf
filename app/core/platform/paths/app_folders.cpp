/*
 * Builds the app's paths from environment variables with the home directory as fallback, and looks
 * up user directories in the user-dirs file. Nothing is cached: each call reads the environment,
 * and the file where needed, again.
 */
#include "core/platform/paths/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace yosk::platform {
namespace {

// Without an absolute HOME, the password entry of the current user id is used, then the root
// folder.
std::filesystem::path homeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) {
    return pw->pw_dir;
  }
  return "/";
}

}  // namespace

std::filesystem::path xdgDataHome() {
  // Relative values are invalid under the XDG base directory rules: ignored.
  if (const char* v = std::getenv("XDG_DATA_HOME"); v != nullptr && v[0] == '/') return v;
  return homeDirectory() / ".local" / "share";
}

std::filesystem::path xdgCacheHome() {
  if (const char* v = std::getenv("XDG_CACHE_HOME"); v != nullptr && v[0] == '/') return v;
  return homeDirectory() / ".cache";
}

std::filesystem::path xdgConfigHome() {
  if (const char* v = std::getenv("XDG_CONFIG_HOME"); v != nullptr && v[0] == '/') return v;
  return homeDirectory() / ".config";
}

std::filesystem::path appCacheDirectory() { return xdgCacheHome() / "yosk-zuv"; }

std::filesystem::path appSupportDirectory() { return xdgDataHome() / "yosk-zuv"; }

std::filesystem::path userKeyDirectory() { return xdgDataHome() / "yosk-zuv-keys"; }

std::optional<std::filesystem::path> xdgUserDirectory(std::string_view name) {
  std::ifstream file(xdgConfigHome() / "user-dirs.dirs");
  const std::string key = "XDG_" + std::string(name) + "_DIR=";
  std::optional<std::filesystem::path> found;
  for (std::string line; std::getline(file, line);) {
    if (!line.starts_with(key)) continue;
    std::string value = line.substr(key.size());
    // The length check stops a lone quote from counting as both the opening and the closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    std::filesystem::path path;
    if (value.starts_with("$HOME")) {
      const std::string rest = value.substr(5);
      // "$HOME/Bureau" leaves "/Bureau" and passes; "$HOMER/x" leaves "R/x" and is skipped.
      if (!rest.empty() && rest.front() != '/') continue;
      // The leading slash must go, because joining an absolute path would replace the home
      // directory instead of extending it.
      const auto relative = std::filesystem::path(rest).relative_path();
      path = relative.empty() ? homeDirectory() : homeDirectory() / relative;
    } else if (value.starts_with("/")) {
      path = value;
    } else {
      continue;
    }
    // The loop goes on, so the last valid line for a name wins.
    found = path.lexically_normal();
  }
  // Both sides are normalised so that spellings such as "$HOME/./" still count as the home folder.
  // An empty relative path means the root, which is refused too.
  if (found && (found->empty() || *found == homeDirectory().lexically_normal() || found->relative_path().empty()))
    return std::nullopt;
  return found;
}

}  // namespace yosk::platform
