#include "core/logging/log_clock.h"

namespace yosk::logging {

LogTime currentLogTime() {
  return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace yosk::logging
