/*
 * Floors the loop's or the system clock's time to whole microseconds, so finer ticks are dropped,
 * never rounded up.
 */
#include "core/logging/log_clock.h"

#include "core/async/event_loop.h"

namespace yosk::logging {

LogTime currentLogTime() {
  const auto* loop = async::EventLoop::currentOrNull();
  const auto now = loop != nullptr ? loop->wallNow() : std::chrono::system_clock::now();
  return std::chrono::floor<std::chrono::microseconds>(now);
}

}  // namespace yosk::logging
