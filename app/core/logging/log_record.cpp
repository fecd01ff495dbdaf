/*
 * Turns levels, provenances and times into fixed text and reads such times back. formatLogTime and
 * parseLogTime form a pair: the writer limits its output to what the reader accepts, so a change
 * to one format has to reach the other. LogRecord::toLine puts the time and level text in front of
 * the tag and message, then indents error and trace below; provenance does not appear in the line.
 * Nothing here keeps state between calls.
 */
#include "core/logging/log_record.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace yosk::logging {

std::string_view logLevelLabel(LogLevel level) {
  switch (level) {
    case LogLevel::debug:
      return "D";
    case LogLevel::info:
      return "I";
    case LogLevel::warn:
      return "W";
    case LogLevel::error:
      return "E";
  }
  // Reached when level holds a value outside the enumerators, for instance after a cast from an
  // integer.
  return "?";
}

std::string_view logProvenanceKindName(LogProvenanceKind kind) {
  return kind == LogProvenanceKind::host ? "host" : "device";
}

LogProvenance LogProvenance::host(std::string hostId) {
  return LogProvenance{LogProvenanceKind::host, std::move(hostId), std::nullopt};
}

LogProvenance LogProvenance::device(std::string hostId, std::string deviceId) {
  return LogProvenance{LogProvenanceKind::device, std::move(hostId), std::move(deviceId)};
}

std::string LogProvenance::toString() const {
  if (kind == LogProvenanceKind::host) return "LogProvenance.host(" + hostId + ")";
  // deviceId is optional even for the device kind, so a missing one prints as empty text instead
  // of throwing.
  return "LogProvenance.device(" + hostId + ", " + deviceId.value_or("") + ")";
}

LogProvenance singleDeviceProcessProvenance() { return LogProvenance::host("legacy-singleton"); }

LogProvenance singleDeviceLogProvenance(const std::optional<std::string>& deviceId) {
  return LogProvenance::device("legacy-singleton",
                               deviceId && !deviceId->empty() ? *deviceId : "unpaired");
}

std::string formatLogTime(LogTime time) {
  using namespace std::chrono;
  // The text has four year digits and parseLogTime reads no others; a time
  // outside them (a wrong clock, an offset read past the end) is written as
  // the nearest one inside.
  constexpr LogTime first{sys_days(year(0) / January / 1)};
  constexpr LogTime last{sys_days(year(10000) / January / 1) - microseconds(1)};
  time = std::clamp(time, first, last);
  // floor rounds toward the past, which keeps the time of day non-negative before 1970: one second
  // before the epoch gives day -1 and 23:59:59.
  const auto day = floor<days>(time);
  const year_month_day ymd{day};
  const hh_mm_ss<microseconds> tod{time - day};
  const auto micros = tod.subseconds().count();
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03lld",
                        static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                        static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                        static_cast<int>(tod.minutes().count()),
                        static_cast<int>(tod.seconds().count()),
                        static_cast<long long>(micros / 1000));
  std::string out(buf, static_cast<std::size_t>(n));
  // The remainder follows the milliseconds directly and makes a six-digit fraction: 120004 prints
  // "120" and then "004".
  if (micros % 1000 != 0) {
    n = std::snprintf(buf, sizeof buf, "%03lld", static_cast<long long>(micros % 1000));
    out.append(buf, static_cast<std::size_t>(n));
  }
  out.push_back('Z');
  return out;
}

std::optional<LogTime> parseLogTime(std::string_view s) {
  using namespace std::chrono;
  std::size_t i = 0;
  // Reads exactly that many digits; i and out change only on success, so a failed attempt can be
  // ignored or followed by another.
  const auto number = [&](std::size_t digits, int& out) {
    if (s.size() - i < digits) return false;
    int v = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += digits;
    return true;
  };
  const auto expect = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  int y, mo, d, h, mi, sec = 0;
  if (!number(4, y) || !expect('-') || !number(2, mo) || !expect('-') || !number(2, d)) {
    return std::nullopt;
  }
  if (!(expect('T') || expect('t') || expect(' ')) || !number(2, h) || !expect(':') ||
      !number(2, mi)) {
    return std::nullopt;
  }
  // Seconds are optional, and a fraction is read only after them.
  long long micros = 0;
  if (expect(':')) {
    if (!number(2, sec)) return std::nullopt;
    if (expect('.') || expect(',')) {
      std::size_t digits = 0;
      while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        // Digits past the sixth are consumed but dropped, not rounded: ".1234567" gives 123456.
        if (digits < 6) micros = micros * 10 + (s[i] - '0');
        ++digits;
        ++i;
      }
      if (digits == 0) return std::nullopt;
      // Short fractions are scaled up to microseconds: ".5" becomes 500000.
      for (std::size_t k = digits; k < 6; ++k) micros *= 10;
    }
  }
  minutes offset{0};
  if (expect('Z') || expect('z')) {
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    const int sign = s[i] == '-' ? -1 : 1;
    ++i;
    int oh, om = 0;
    if (!number(2, oh)) return std::nullopt;
    if (expect(':')) {
      if (!number(2, om)) return std::nullopt;
    } else {
      // The result is ignored because minutes may be absent: "+01" leaves om at 0 and "+0130"
      // reads 30. A stray single digit stays unread and fails the end check.
      number(2, om);
    }
    offset = minutes(sign * (oh * 60 + om));
  }
  if (i != s.size()) return std::nullopt;
  const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
  // ok() knows month lengths and leap years, so February 30 fails here. Second 60 is refused too.
  if (!ymd.ok() || h > 23 || mi > 59 || sec > 59) return std::nullopt;
  // Local time is UTC plus the offset, hence the subtraction: 10:05:02+01:00 becomes 09:05:02.
  return LogTime(sys_days(ymd)) + hours(h) + minutes(mi) + seconds(sec) + microseconds(micros) -
         offset;
}

namespace {

bool isTrailingSpace(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0d); }

// The result is a view into the caller's text and lives only as long as that text.
std::string_view trimRight(std::string_view s) {
  while (!s.empty() && isTrailingSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string LogRecord::toLine() const {
  std::string line = formatLogTime(time);
  line.push_back(' ');
  line.append(logLevelLabel(level));
  line.push_back(' ');
  line.append(tag);
  line.push_back(' ');
  line.append(message);
  if (error) {
    line.append("\n  error: ");
    line.append(*error);
  }
  if (stackTrace) {
    // Trimming the whole trace first removes blank lines at its end; blank lines in the middle
    // stay as indented empty ones.
    std::string_view rest = trimRight(*stackTrace);
    for (;;) {
      const std::size_t nl = rest.find('\n');
      line.append("\n  ");
      // On the last line nl is npos, and substr then takes all that is left.
      line.append(trimRight(rest.substr(0, nl)));
      if (nl == std::string_view::npos) break;
      rest.remove_prefix(nl + 1);
    }
  }
  return line;
}

}  // namespace yosk::logging
