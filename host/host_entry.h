#pragma once
// Start-up of the host program: single instance, the Qt application, the
// data folder, the main window and the event loop, with the fixed message
// texts and exit codes (0 normal end or hand-off, 1 a fatal start-up
// condition).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/app_window.h"

namespace yosk::host {

inline constexpr const char* kProductName = "YOSK ZUV";
inline constexpr const char* kInstanceKey = "YOSK.YOSK ZUV";

// A modal error box without owner (standard error without a display): the
// text, a blank line, and the error code.
void showErrorBox(const std::string& text, unsigned code);
void showInformationBox(const std::string& text);

// The folder "data" next to the executable; nullopt when the executable's
// path cannot be read (errno tells why).
std::optional<std::filesystem::path> locateDataDirectory();
EngineProject buildProjectPaths(const std::filesystem::path& dataFolder);
// The arguments after the program name, as UTF-8; one that is not valid
// UTF-8 is passed on as an empty string.
std::vector<std::string> getCommandLineArguments(int argc, char** argv);

int hostMain(int argc, char** argv);

}  // namespace yosk::host
