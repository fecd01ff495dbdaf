#pragma once
// The component's logging seam until the app logger is wired in: one function
// that takes a level, a dotted tag and a message. Start-up installs a function
// that forwards to the app logger; by default warnings and errors go to
// standard error. Loop thread only.
#include <functional>
#include <string>

namespace yosk::quenza {

enum class LogLevel { debug, info, warn, error };
using LogFunction = std::function<void(LogLevel, const std::string& tag, const std::string& message)>;

void setLogFunction(LogFunction f);
void log(LogLevel level, const std::string& tag, const std::string& message);

}  // namespace yosk::quenza
