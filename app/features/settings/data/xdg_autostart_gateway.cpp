/*
 * Registers the program for start at sign-in through a desktop entry, and tells its own entries
 * from other programs' by their Exec text alone. The command is computed once at construction;
 * readEntry parses a file, and currentStatus compares the Exec under the present and the
 * superseded names with that command. setEnabled wraps change, which writes or removes files and
 * then asks currentStatus whether the result holds. No status is cached, so an edit made by the
 * desktop shows at the next call.
 */
#include "features/settings/data/xdg_autostart_gateway.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <sstream>
#include <thread>

#include "core/platform/paths/app_folders.h"
#include "core/storage/durable_file_replace.h"
#include "core/storage/file_io.h"
#include "core/utils/errors.h"

// POSIX leaves this declaration to the program; it hands the tool the player's own environment,
// which a desktop tool needs to find its session.
extern char** environ;

namespace yosk::settings {
namespace {

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The desktop's own startup tools, most specific first.
std::optional<std::string> findStartupTool() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  // Tools are the outer loop, so the order of this list beats the order of PATH: an earlier tool
  // in the last folder wins over a later tool in the first.
  for (const char* tool : {"gnome-session-properties", "xfce4-session-settings", "lxqt-config-session"}) {
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');) {
      if (dir.empty()) continue;
      const auto candidate = std::filesystem::path(dir) / tool;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
  }
  return std::nullopt;
}

bool launchDetached(const std::string& program) {
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = 0;
  // Zero means that the process was spawned, not that the tool went on to run well.
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // Reaped aside so that the tool never lingers as a zombie of the player.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// The command goes in as it is, so it must already carry its escapes and hold no line break, which
// would start a new key. autostartCommand sees to both.
std::string entryText(const std::string& command) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=YOSK ZUV\n"
         "Exec=" +
         command +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace

std::vector<std::string> supersededAutostartNames(const std::filesystem::path& executable) {
  std::vector<std::string> names;
  const std::string folder = executable.parent_path().filename().string();
  // The entry's own name must stay out of the list: change removes superseded entries after
  // writing, so for /opt/yosk-zuv/yosk_music it would delete the entry it had just written.
  // Leaving out the fallback avoids listing it twice.
  if (!folder.empty() && folder != "." && folder != kAutostartEntryName && folder != kAutostartFallbackName) {
    names.push_back(folder);
  }
  names.push_back(kAutostartFallbackName);
  return names;
}

std::string autostartCommand(const std::filesystem::path& executable) {
  std::string quoted = "\"";
  for (const char c : executable.string()) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      throw ArgumentError("executable", "must not contain control characters");
    }
    // Inside quotes these four are escaped for the command line, and '%'
    // is doubled so that it is no field code.
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value's own escape: a backslash is written twice.
  std::string value;
  // This must be a second pass over the finished command, as it also doubles the backslashes added
  // above: $ becomes \$ and then \\$, and a backslash in the path ends up as four.
  for (const char c : quoted) {
    if (c == '\\') value += '\\';
    value += c;
  }
  return value;
}

// Values are kept raw, escapes included, so that exec can be compared with autostartCommand's
// text. The last Exec of the group wins, while switchedOff stays set once either key has set it.
// Only the exact, lower-case true and false count.
DesktopEntry parseDesktopEntry(const std::string& text) {
  DesktopEntry entry;
  bool inMain = false;
  std::stringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::string trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed.front() == '[') {
      inMain = trimmed == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    // Only the first '=' splits the line, so a path that contains one stays whole.
    const auto eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = trim(std::string_view(trimmed).substr(0, eq));
    const std::string value = trim(std::string_view(trimmed).substr(eq + 1));
    if (key == "Exec") entry.exec = value;
    if (key == "Hidden" && value == "true") entry.switchedOff = true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") entry.switchedOff = true;
  }
  return entry;
}

XdgAutostartGateway::XdgAutostartGateway(Options options)
    : options_(std::move(options)),
      name_(kAutostartEntryName),
      superseded_(supersededAutostartNames(options_.executable)),
      command_(autostartCommand(options_.executable)) {
  if (!options_.write) {
    // Shared, because std::function needs a copyable callable; the copies then use one replacer,
    // which lives as long as they do.
    auto replace = std::make_shared<storage::DurableFileReplace>();
    options_.write = [replace](std::filesystem::path target, std::string text) {
      return replace->replace(std::move(target), std::move(text));
    };
  }
  if (!options_.launch) {
    options_.launch = [tool = options_.startupTool] { return tool && launchDetached(*tool); };
  }
}

std::shared_ptr<XdgAutostartGateway> XdgAutostartGateway::forRunningProgram() {
  Options options;
  std::error_code error;
  options.executable = std::filesystem::canonical("/proc/self/exe", error);
  // Without its own path the program cannot be started at sign-in: no gateway.
  if (error) return nullptr;
  options.autostartDir = platform::xdgConfigHome() / "autostart";
  options.startupTool = findStartupTool();
  try {
    return std::make_shared<XdgAutostartGateway>(std::move(options));
  } catch (const ArgumentError&) {
    return nullptr;  // a path an entry cannot carry
  }
}

std::filesystem::path XdgAutostartGateway::entryPath(const std::string& name) const {
  return options_.autostartDir / (name + ".desktop");
}

std::optional<DesktopEntry> XdgAutostartGateway::readEntry(const std::string& name) const {
  const auto path = entryPath(name);
  if (!storage::fileio::exists(path)) return std::nullopt;
  const auto bytes = storage::fileio::readAllBytes(path);
  return parseDesktopEntry(std::string(bytes.begin(), bytes.end()));
}

bool XdgAutostartGateway::isOurs(const std::string& name) const {
  const auto entry = readEntry(name);
  // An entry without an Exec compares unequal, so it counts as another program's.
  return entry && entry->exec == command_;
}

OsAutostartStatus XdgAutostartGateway::currentStatus() const {
  std::optional<DesktopEntry> registered;
  // Our entry under the present name decides alone, even when switched off: with Hidden=true there
  // and an active older entry, the answer is requiresApproval.
  if (auto own = readEntry(name_); own && own->exec == command_) {
    registered = own;
  } else {
    for (const auto& name : superseded_) {
      if (auto older = readEntry(name); older && older->exec == command_) {
        registered = older;
        break;
      }
    }
  }
  if (!registered) return OsAutostartStatus::disabled;
  return registered->switchedOff ? OsAutostartStatus::requiresApproval : OsAutostartStatus::enabled;
}

async::Future<OsAutostartCapability> XdgAutostartGateway::capability() {
  return async::Future<OsAutostartCapability>::value({});
}

async::Future<OsAutostartStatus> XdgAutostartGateway::status() {
  return async::futureOf([this] { return currentStatus(); });
}

// Any error of the change reaches the caller as one type that keeps the requested direction and
// the cause. The gateway must outlive the returned future, since the coroutine uses its members
// after it resumes.
async::Future<void> XdgAutostartGateway::setEnabled(bool enabled) {
  std::exception_ptr cause;
  try {
    auto changing = change(enabled);
    co_await changing;
  } catch (...) {
    cause = std::current_exception();
  }
  if (cause) throw OsAutostartFailure(enabled, cause);
}

async::Future<void> XdgAutostartGateway::change(bool enabled) {
  const auto own = entryPath(name_);
  if (enabled) {
    // Another program's entry that happens to carry our name stays as it is.
    if (storage::fileio::exists(own) && !isOurs(name_)) {
      throw StateError("another program's autostart entry is named " + own.filename().string());
    }
    storage::fileio::createDirectories(options_.autostartDir, 0700);
    auto writing = options_.write(own, entryText(command_));
    co_await writing;
  } else if (isOurs(name_)) {
    storage::fileio::removeIfExists(own);
  }
  // Older entries go only after the new one is written, so a failed write leaves them working.
  // They go when switching off too, or currentStatus would still find one and report enabled.
  for (const auto& name : superseded_) {
    if (isOurs(name)) storage::fileio::removeIfExists(entryPath(name));
  }
  const auto after = currentStatus();
  const auto expected = enabled ? OsAutostartStatus::enabled : OsAutostartStatus::disabled;
  if (after != expected) throw StateError("the autostart entry did not read back as written");
}

async::Future<bool> XdgAutostartGateway::openSystemLoginItems() {
  // Without a tool launch is not called at all.
  if (!options_.startupTool) return async::Future<bool>::value(false);
  return async::Future<bool>::value(options_.launch());
}

}  // namespace yosk::settings
