/*
 * Turns a failed start-up step into text for the recovery and the report. A WindowsStartupFailure
 * carries the step, the original exception, a stack and the time, and the summary later unpacks
 * these through the helpers here. Two of the helpers rethrow the stored exception to read its type
 * and message, so it must not be null: rethrowing a null one is undefined.
 */
#include "features/playback_host/lifecycle/windows_startup_failure.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <typeinfo>

#include "core/logging/log_redaction.h"

namespace yosk::playback_host {

std::string_view windowsStartupStepName(WindowsStartupStep step) {
  return step == WindowsStartupStep::hostIdentity ? "hostIdentity" : "hostLaunch";
}

std::string captureStackTrace() {
  void* frames[64];
  const int count = ::backtrace(frames, 64);
  // backtrace_symbols returns one allocated block for the pointers and the strings, so a single
  // free releases all of it; a null result gives an empty trace.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count), &std::free);
  std::string text;
  // Frame 0 is this function, so the loop starts at 1 and numbers the caller as #0.
  for (int i = 1; symbols && i < count; ++i) {
    if (!text.empty()) text += '\n';
    // "<module path>(<symbol>+<offset>) [<address>]": the module by its name alone.
    std::string frame = symbols.get()[i];
    const auto open = frame.find('(');
    // Searching back from the bracket cuts only the folder: "/opt/app/host(run+0x1f)" becomes
    // "host(run+0x1f)". Without a bracket the whole line is searched.
    const auto slash = frame.rfind('/', open);
    if (slash != std::string::npos) frame.erase(0, slash + 1);
    text += "#" + std::to_string(i - 1) + " " + frame;
  }
  return text;
}

std::string errorTypeName(const std::exception_ptr& error) {
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    // typeid on the reference gives the thrown class, not std::exception. type_info objects last
    // for the whole program, so the pointer stays valid after the handler.
    type = &typeid(e);
  } catch (...) {
    return "unknown";
  }
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                   &std::free);
  // If demangling fails, the mangled name is used;
  // "yosk::playback_host::WindowsStartupStepOverrun" is then cut to what follows its last "::".
  std::string full = status == 0 && name ? name.get() : type->name();
  const auto colon = full.rfind("::");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string isoUtc(WallTime time) {
  using namespace std::chrono;
  const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
  auto seconds = micros / 1'000'000;
  auto fraction = micros % 1'000'000;
  // Division truncates towards zero, so a time before the epoch has a negative fraction: -1
  // microsecond gives second 0 and fraction -1, corrected to second -1 and fraction 999999.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[48];
  // A fraction of 250000 prints as .250 and one of 250001 as .250001.
  if (fraction % 1000 == 0) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(fraction / 1000));
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(fraction));
  }
  return text;
}

// The base class is built first, so errorText reads the error before it is moved into error_.
WindowsStartupFailure::WindowsStartupFailure(WindowsStartupStep step, std::exception_ptr error, std::string stackTrace,
                                             WallTime failedAt)
    : std::runtime_error("Windows startup failed at " + std::string(windowsStartupStepName(step)) + ": " +
                         errorText(error)),
      step_(step),
      error_(std::move(error)),
      stackTrace_(std::move(stackTrace)),
      failedAt_(failedAt) {}

WindowsStartupStepOverrun::WindowsStartupStepOverrun(std::string name, std::chrono::seconds deadline)
    : TimeoutError("Timed out: the startup step \"" + name + "\" did not finish within " +
                   std::to_string(deadline.count()) + "s."),
      name_(std::move(name)),
      deadline_(deadline) {}

WindowsStartupFailureSummary::WindowsStartupFailureSummary(std::string appVersion, std::string computerName,
                                                           std::string osVersion)
    : appVersion_(std::move(appVersion)), computerName_(std::move(computerName)), osVersion_(std::move(osVersion)) {}

std::string WindowsStartupFailureSummary::encode(const WindowsStartupFailure& failure, WallTime now) const {
  return "YOSK ZUV startup failure report\nApp version: " + appVersion_ + "\nComputer name: " + computerName_ +
         "\nWindows: " + osVersion_ + "\nFailed at: " + isoUtc(failure.failedAt()) + "\nReported at: " + isoUtc(now) +
         "\nStep: " + std::string(windowsStartupStepName(failure.step())) +
         "\nError type: " + errorTypeName(failure.error()) +
         "\nError: " + logging::redactLogText(errorText(failure.error())) + "\n\nStack trace:\n" +
         logging::redactLogText(failure.stackTrace());
}

}  // namespace yosk::playback_host
