#pragma once
// The component's logging seam: one function that takes a level, a tag and a
// message. By default records go to the installed app logger (with its own
// provenance); before one is installed, warnings and errors go to standard
// error. A player's runtime may set a function that writes through its
// ScopedAppLogger instead. Loop thread only.
#include <functional>
#include <string>

namespace yosk::quenza {

enum class LogLevel { debug, info, warn, error };
using LogFunction = std::function<void(LogLevel, const std::string& tag, const std::string& message)>;

void setLogFunction(LogFunction f);
void log(LogLevel level, const std::string& tag, const std::string& message);

}  // namespace yosk::quenza
