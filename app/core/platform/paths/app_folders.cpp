#include "core/platform/paths/app_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace yosk::platform {
namespace {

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

std::filesystem::path appCacheDirectory() { return xdgCacheHome() / "yosk-zuv"; }

std::filesystem::path appSupportDirectory() { return xdgDataHome() / "yosk-zuv"; }

std::filesystem::path userKeyDirectory() { return xdgDataHome() / "yosk-zuv-keys"; }

}  // namespace yosk::platform
