#pragma once
// The failure of a start-up step as the start-up recovery shows and reports
// it, and the plain-text summary that goes into a start-up report.
#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/utils/errors.h"

namespace yosk::playback_host {

enum class WindowsStartupStep { hostIdentity, hostLaunch };
std::string_view windowsStartupStepName(WindowsStartupStep step);

using WallTime = std::chrono::system_clock::time_point;

// The stack of the calling thread as text, one frame a line.
std::string captureStackTrace();
// The short class name of an error ("WindowsStartupStepOverrun").
std::string errorTypeName(const std::exception_ptr& error);
std::string errorText(const std::exception_ptr& error);
// ISO 8601 in UTC with milliseconds, or microseconds when they are not zero.
std::string isoUtc(WallTime time);

class WindowsStartupFailure : public std::runtime_error {
 public:
  WindowsStartupFailure(WindowsStartupStep step, std::exception_ptr error, std::string stackTrace, WallTime failedAt);
  WindowsStartupStep step() const { return step_; }
  const std::exception_ptr& error() const { return error_; }
  const std::string& stackTrace() const { return stackTrace_; }
  WallTime failedAt() const { return failedAt_; }

 private:
  WindowsStartupStep step_;
  std::exception_ptr error_;
  std::string stackTrace_;
  WallTime failedAt_;
};

// A step that did not finish within its deadline; it keeps running.
class WindowsStartupStepOverrun : public TimeoutError {
 public:
  WindowsStartupStepOverrun(std::string name, std::chrono::seconds deadline);
  const std::string& name() const { return name_; }
  std::chrono::seconds deadline() const { return deadline_; }

 private:
  std::string name_;
  std::chrono::seconds deadline_;
};

class WindowsStartupFailureSummary {
 public:
  WindowsStartupFailureSummary(std::string appVersion, std::string computerName, std::string osVersion);
  // Twelve lines; the error and the stack pass through the log redaction.
  std::string encode(const WindowsStartupFailure& failure, WallTime now) const;

 private:
  std::string appVersion_;
  std::string computerName_;
  std::string osVersion_;
};

}  // namespace yosk::playback_host
