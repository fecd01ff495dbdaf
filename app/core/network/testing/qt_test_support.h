#pragma once
// Running app futures on a real Qt loop in tests.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>

#include "core/async/future.h"
#include "core/async/qt_event_loop.h"
#include "testing/time_scale.h"

namespace yosk::network::testing {

// One QCoreApplication for the whole test binary.
inline QCoreApplication& qtApp() {
  static int argc = 1;
  static char name[] = "network_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Spins the Qt loop until `done` holds or `limit` (stretched in a sanitizer
// build) passes.
inline bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  QDeadlineTimer deadline(yosk::testing::scaled(limit).count());
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

template <class T>
bool await(const async::Future<T>& future, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return spinUntil([&] { return future.isCompleted(); }, limit);
}

// Runs `fn` as a loop entry, as Qt's signals do, and gives back its result.
template <class F>
auto enter(F fn) -> decltype(fn()) {
  std::optional<decltype(fn())> out;
  async::QtEventLoop::dispatch([&] { out.emplace(fn()); });
  return std::move(*out);
}

}  // namespace yosk::network::testing

namespace yosk::network::testing {

inline std::string UncaughtMessage(std::exception_ptr error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "?";
  }
}

}  // namespace yosk::network::testing
