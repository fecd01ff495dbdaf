#include "quenza_platform_interface/quenza_log.h"

#include <cstdio>

#include "core/logging/app_logger.h"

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
  if (auto logger = logging::AppLogger::installed()) {
    static const logging::LogLevel levels[] = {logging::LogLevel::debug, logging::LogLevel::info,
                                               logging::LogLevel::warn, logging::LogLevel::error};
    logger->emit(levels[static_cast<int>(level)], logger->provenance(), tag, message, std::nullopt, std::nullopt);
    return;
  }
  if (level == LogLevel::warn || level == LogLevel::error)
    std::fprintf(stderr, "%s %s: %s\n", level == LogLevel::warn ? "W" : "E", tag.c_str(), message.c_str());
}

}  // namespace yosk::quenza
