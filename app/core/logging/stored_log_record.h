#pragma once
// One line of the log files: compact JSON with "version", "provenance", "at"
// and "line", in that order.
#include <optional>
#include <string>
#include <string_view>

#include "core/logging/log_record.h"

namespace yosk::logging {

struct StoredLogRecord {
  LogProvenance provenance;
  LogTime at;
  std::string line;

  static StoredLogRecord fromRecord(const LogRecord& record);

  // The JSON object, without the line break.
  std::string encode() const;
  // None for anything that is not a version-1 line of a host or device.
  static std::optional<StoredLogRecord> tryDecode(std::string_view text);
};

}  // namespace yosk::logging
