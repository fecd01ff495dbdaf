#pragma once
// Start at sign-in through the desktop session's autostart folder
// ($XDG_CONFIG_HOME/autostart): one entry "yosk-zuv.desktop", named after
// the application so that it meets no other program's entry, that runs the
// program; the command is the executable's path in double quotes. Entries
// that earlier builds wrote under the name of the executable's folder or
// "YOSK ZUV" count while they run this program and go with the next change.
// An entry whose desktop has switched it off (Hidden=true,
// X-GNOME-Autostart-enabled=false) requires approval. Entries of other
// programs are never changed, also one that carries our name. Every write is
// read back; a mismatch fails the change.
// Loop thread only; file calls are synchronous.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/settings/application/os_autostart_gateway.h"

namespace yosk::settings {

inline constexpr const char* kAutostartEntryName = "yosk-zuv";
inline constexpr const char* kAutostartFallbackName = "YOSK ZUV";

// The names earlier builds gave the entry of an executable: its folder's base
// name (when it has one), then the fallback; never the entry name itself.
std::vector<std::string> supersededAutostartNames(const std::filesystem::path& executable);
// The Exec value that runs the executable: its path in double quotes, with
// the desktop entry's escapes. ArgumentError for a path with control
// characters, which an entry cannot carry.
std::string autostartCommand(const std::filesystem::path& executable);

struct DesktopEntry {
  std::optional<std::string> exec;
  bool switchedOff = false;
};
// The [Desktop Entry] group's Exec and whether it is switched off.
DesktopEntry parseDesktopEntry(const std::string& text);

class XdgAutostartGateway final : public OsAutostartGateway {
 public:
  using WriteFile = std::function<async::Future<void>(std::filesystem::path, std::string)>;
  using StartupTool = std::function<bool()>;

  struct Options {
    std::filesystem::path executable;    // resolved
    std::filesystem::path autostartDir;  // $XDG_CONFIG_HOME/autostart
    WriteFile write;                     // durable replace by default
    // Which startup tool to run, found on PATH by default; none: hidden.
    std::optional<std::string> startupTool;
    StartupTool launch;  // starts `startupTool` detached by default
  };
  explicit XdgAutostartGateway(Options options);

  // For the running program, its autostart folder and the desktop's tool;
  // null when the program's own path cannot be had or written in an entry.
  static std::shared_ptr<XdgAutostartGateway> forRunningProgram();

  const std::string& entryName() const { return name_; }
  const std::string& command() const { return command_; }

  async::Future<OsAutostartCapability> capability() override;
  async::Future<OsAutostartStatus> status() override;
  async::Future<void> setEnabled(bool enabled) override;
  bool offersSystemLoginItems() const override { return options_.startupTool.has_value(); }
  async::Future<bool> openSystemLoginItems() override;

 private:
  std::filesystem::path entryPath(const std::string& name) const;
  // The entry under the name; none when there is no file.
  std::optional<DesktopEntry> readEntry(const std::string& name) const;
  bool isOurs(const std::string& name) const;
  OsAutostartStatus currentStatus() const;
  async::Future<void> change(bool enabled);

  Options options_;
  std::string name_;
  std::vector<std::string> superseded_;
  std::string command_;
};

}  // namespace yosk::settings
