#pragma once
// A sink that keeps every record it receives, for tests.
#include <string>
#include <vector>

#include "core/logging/app_logger.h"

namespace yosk::logging::testing {

class RecordingLogSink : public LogSink {
 public:
  void add(const LogRecord& record) override { records.push_back(record); }

  // "<label> <tag> <message>" of every record, for compact expectations.
  std::vector<std::string> summaries() const {
    std::vector<std::string> out;
    for (const auto& r : records) {
      out.push_back(std::string(logLevelLabel(r.level)) + " " + r.tag + " " + r.message);
    }
    return out;
  }

  // The summaries so far, forgetting them: what happened since the last take.
  std::vector<std::string> takeSummaries() {
    auto out = summaries();
    records.clear();
    return out;
  }

  std::vector<LogRecord> records;
};

}  // namespace yosk::logging::testing
