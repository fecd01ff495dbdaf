#pragma once
// The observable state of one player runtime, its generation fence and the
// errors of its shutdown.
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace yosk::playback_host {

struct DeviceRuntimeIdle {};
struct DeviceRuntimeStarting {};
struct DeviceRuntimeReady {};
struct DeviceRuntimeFailed {
  std::exception_ptr error;
};
struct DeviceRuntimeStopping {};
struct DeviceRuntimeStopped {};

using DeviceRuntimeState = std::variant<DeviceRuntimeIdle, DeviceRuntimeStarting, DeviceRuntimeReady,
                                        DeviceRuntimeFailed, DeviceRuntimeStopping, DeviceRuntimeStopped>;

// The same constant state; two Failed states are never the same.
bool sameDeviceRuntimeState(const DeviceRuntimeState& a, const DeviceRuntimeState& b);
// "Idle", "Starting", "Ready", "Failed", "Stopping", "Stopped".
std::string deviceRuntimeStateName(const DeviceRuntimeState& state);

// Accepts callbacks of one runtime generation until it is invalidated, for
// good.
class RuntimeGenerationFence {
 public:
  // ArgumentError("runtimeGeneration", "Must be positive") for a generation below 1.
  explicit RuntimeGenerationFence(std::int64_t generation);
  std::int64_t generation() const { return generation_; }
  bool isOpen() const { return open_; }
  void invalidate() { open_ = false; }
  bool accepts(std::int64_t generation) const { return open_ && generation == generation_; }

 private:
  std::int64_t generation_;
  bool open_ = true;
};

// One failed operation of a shutdown: the operation's name and its error.
struct DeviceRuntimeOperationFailure {
  std::string operation;
  std::exception_ptr error;
};

// Every failed operation of one shutdown; the runtime still ended Stopped.
class DeviceRuntimeShutdownException : public std::runtime_error {
 public:
  explicit DeviceRuntimeShutdownException(std::vector<DeviceRuntimeOperationFailure> failures);
  const std::vector<DeviceRuntimeOperationFailure>& failures() const { return failures_; }

 private:
  std::vector<DeviceRuntimeOperationFailure> failures_;
};

// Takes the start error's place when logging the start failure failed too.
class DeviceRuntimeStartupLoggingException : public std::runtime_error {
 public:
  DeviceRuntimeStartupLoggingException(std::exception_ptr startError, std::exception_ptr loggingError);
  const std::exception_ptr& startError() const { return startError_; }
  const std::exception_ptr& loggingError() const { return loggingError_; }

 private:
  std::exception_ptr startError_;
  std::exception_ptr loggingError_;
};

}  // namespace yosk::playback_host
