#include "quenza_platform_interface/quenza_log.h"

#include <cstdio>

namespace yosk::quenza {
namespace {

LogFunction& current() {
  static LogFunction f;
  return f;
}

}  // namespace

void setLogFunction(LogFunction f) { current() = std::move(f); }

void log(LogLevel level, const std::string& tag, const std::string& message) {
  if (auto& f = current()) {
    f(level, tag, message);
    return;
  }
  if (level == LogLevel::warn || level == LogLevel::error)
    std::fprintf(stderr, "%s %s: %s\n", level == LogLevel::warn ? "W" : "E", tag.c_str(), message.c_str());
}

}  // namespace yosk::quenza
