/*
 * Implements the comparison and naming of runtime states, the check on a generation fence's start
 * value, and the shutdown and startup errors, which keep their causes as exception pointers.
 */
#include "features/playback_host/runtime/device_runtime_state.h"

#include "core/utils/errors.h"

namespace yosk::playback_host {

bool sameDeviceRuntimeState(const DeviceRuntimeState& a, const DeviceRuntimeState& b) {
  // Checking only a for Failed is enough, because equal indexes mean b holds the same alternative.
  return a.index() == b.index() && !std::holds_alternative<DeviceRuntimeFailed>(a);
}

std::string deviceRuntimeStateName(const DeviceRuntimeState& state) {
  static const char* const kNames[] = {"Idle", "Starting", "Ready", "Failed", "Stopping", "Stopped"};
  // The table must follow the order of the alternatives in DeviceRuntimeState: index 3 is Failed
  // in both.
  return kNames[state.index()];
}

RuntimeGenerationFence::RuntimeGenerationFence(std::int64_t generation) : generation_(generation) {
  // 0 is refused and 1 is the lowest generation accepted.
  if (generation <= 0) throw ArgumentError("runtimeGeneration", "Must be positive", std::to_string(generation));
}

DeviceRuntimeShutdownException::DeviceRuntimeShutdownException(std::vector<DeviceRuntimeOperationFailure> failures)
    : std::runtime_error("DeviceRuntimeShutdownException(" + std::to_string(failures.size()) + " failures)"),
      failures_(std::move(failures)) {}

DeviceRuntimeStartupLoggingException::DeviceRuntimeStartupLoggingException(std::exception_ptr startError,
                                                                           std::exception_ptr loggingError)
    : std::runtime_error("Device runtime failed and the failure could not be logged"),
      startError_(std::move(startError)),
      loggingError_(std::move(loggingError)) {}

}  // namespace yosk::playback_host
