// What the app reads back from its own log files, line by line as a bundle
// is built, and the redaction every logged text goes through. A stored line
// that reads encodes to a line that reads the same; the cut keeps at most
// its 8,192 UTF-16 units, and neither the cut nor a redaction pass turns
// UTF-8 into anything else.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/logging/log_record.h"
#include "core/logging/log_redaction.h"
#include "core/logging/stored_log_record.h"
#include "core/utils/utf16.h"

namespace lg = yosk::logging;

namespace {

void storedLines(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const auto stored = lg::StoredLogRecord::tryDecode(line)) {
      const auto again = lg::StoredLogRecord::tryDecode(stored->encode());
      if (!again || again->provenance != stored->provenance || again->line != stored->line || again->at != stored->at)
        std::abort();
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

void redaction(std::string_view text) {
  const bool utf8 = yosk::utils::isValidUtf8(text);
  const std::string cut = lg::capLogText(text);
  if (utf8 && (!yosk::utils::isValidUtf8(cut) || yosk::utils::utf16Length(cut) > lg::kMaxLoggedTextUnits)) std::abort();
  for (const std::string& out :
       {lg::redactLogText(cut), lg::redactUrlQueries(text), lg::maskBearerTokens(text), lg::maskDeviceScheme(text),
        lg::maskPlatformKeys(text), lg::maskJwts(text), lg::maskEmails(text), lg::basenameAbsolutePaths(text)}) {
    if (utf8 && !yosk::utils::isValidUtf8(out)) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  storedLines(text);
  redaction(text);
  if (const auto time = lg::parseLogTime(text)) {
    if (lg::parseLogTime(lg::formatLogTime(*time)) != time) std::abort();
  }
  return 0;
}
