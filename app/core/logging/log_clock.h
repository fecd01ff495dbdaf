#pragma once
#include "core/logging/log_record.h"

namespace yosk::logging {

// The wall time of the current event loop (virtual in tests), or the system
// clock when the thread has no loop.
LogTime currentLogTime();

}  // namespace yosk::logging
