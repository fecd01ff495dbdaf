#pragma once
// Counting what a recording sink heard, for tests.
#include <algorithm>
#include <string>

#include "core/logging/testing/recording_log_sink.h"

namespace yosk::schedule::testing {

inline int countMessages(const logging::testing::RecordingLogSink& sink, const std::string& message) {
  return static_cast<int>(std::count_if(sink.records.begin(), sink.records.end(),
                                        [&](const logging::LogRecord& r) { return r.message == message; }));
}

}  // namespace yosk::schedule::testing
