#pragma once
// Test helpers: an ordered log of events, and a scoped uncaught-error trap.
#include <exception>
#include <string>
#include <vector>

#include "core/async/event_loop.h"

namespace yosk::async::testing {

struct Recorder {
  std::vector<std::string> events;
  void operator()(std::string e) { events.push_back(std::move(e)); }
};

// Captures every error that reaches the uncaught handler while it lives.
class UncaughtTrap {
 public:
  UncaughtTrap() {
    previous_ = setUncaughtErrorHandler([this](std::exception_ptr e) { errors.push_back(message(e)); });
  }
  ~UncaughtTrap() { setUncaughtErrorHandler(std::move(previous_)); }
  static std::string message(std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      return ex.what();
    } catch (...) {
      return "?";
    }
  }
  std::vector<std::string> errors;

 private:
  UncaughtErrorHandler previous_;
};

}  // namespace yosk::async::testing
