#include "core/network/identity/iso_time.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include <date/date.h>

namespace yosk::network {
namespace {

struct Cursor {
  std::string_view text;
  std::size_t pos = 0;
  bool done() const { return pos >= text.size(); }
  char peek() const { return done() ? '\0' : text[pos]; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
  // Exactly n digits.
  std::optional<int> digits(int n) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
      if (done() || !std::isdigit(static_cast<unsigned char>(text[pos]))) return std::nullopt;
      value = value * 10 + (text[pos++] - '0');
    }
    return value;
  }
};

}  // namespace

std::string formatUtcIso(UtcTime time) {
  using namespace std::chrono;
  // Four year digits, the only ones parseIsoLenient reads back: a time outside
  // them (a wrong clock, an offset read past the end) is written as the
  // nearest one inside, so that a stored record is never lost on its next read.
  const UtcTime first{date::sys_days(date::year{0} / 1 / 1)};
  const UtcTime last{date::sys_days(date::year{10000} / 1 / 1) - microseconds(1)};
  time = std::clamp(time, first, last);
  const auto day = date::floor<date::days>(time);
  const date::year_month_day ymd{day};
  const date::hh_mm_ss<microseconds> tod{time - day};
  const auto micros = tod.subseconds().count();
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d.%03lld", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(tod.hours().count()),
                static_cast<int>(tod.minutes().count()), static_cast<int>(tod.seconds().count()),
                static_cast<long long>(micros / 1000));
  std::string out = buffer;
  if (micros % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, "%03lld", static_cast<long long>(micros % 1000));
    out += buffer;
  }
  return out + "Z";
}

std::optional<UtcTime> parseIsoLenient(std::string_view text) {
  using namespace std::chrono;
  Cursor c{text};
  const bool negative = c.take('-');
  if (!negative) c.take('+');
  auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  auto month = c.digits(2);
  if (!month || !c.take('-')) return std::nullopt;
  auto dayOfMonth = c.digits(2);
  if (!dayOfMonth) return std::nullopt;
  const date::year_month_day ymd{date::year{negative ? -*year : *year}, date::month{static_cast<unsigned>(*month)},
                                 date::day{static_cast<unsigned>(*dayOfMonth)}};
  if (!ymd.ok()) return std::nullopt;
  UtcTime result = time_point_cast<microseconds>(date::sys_days(ymd));
  if (c.done()) return result;
  if (!c.take('T') && !c.take('t') && !c.take(' ')) return std::nullopt;
  auto hour = c.digits(2);
  if (!hour) return std::nullopt;
  c.take(':');
  auto minute = c.digits(2);
  if (!minute) return std::nullopt;
  int second = 0;
  long long micros = 0;
  if (c.take(':') || std::isdigit(static_cast<unsigned char>(c.peek()))) {
    auto s = c.digits(2);
    if (!s) return std::nullopt;
    second = *s;
    if (c.take('.') || c.take(',')) {
      int count = 0;
      while (std::isdigit(static_cast<unsigned char>(c.peek()))) {
        if (count < 6) micros = micros * 10 + (c.peek() - '0');
        ++count;
        ++c.pos;
      }
      if (count == 0) return std::nullopt;
      for (int i = count; i < 6; ++i) micros *= 10;
    }
  }
  if (*hour > 24 || *minute > 59 || second > 59) return std::nullopt;
  result += hours(*hour) + minutes(*minute) + seconds(second) + microseconds(micros);
  if (c.done()) return result;
  if (c.take('Z') || c.take('z')) return c.done() ? std::optional(result) : std::nullopt;
  const char sign = c.peek();
  if (sign != '+' && sign != '-') return std::nullopt;
  ++c.pos;
  auto offsetHours = c.digits(2);
  if (!offsetHours) return std::nullopt;
  int offsetMinutes = 0;
  if (!c.done()) {
    c.take(':');
    auto m = c.digits(2);
    if (!m) return std::nullopt;
    offsetMinutes = *m;
  }
  if (!c.done()) return std::nullopt;
  const auto offset = hours(*offsetHours) + minutes(offsetMinutes);
  return sign == '+' ? result - offset : result + offset;
}

}  // namespace yosk::network
