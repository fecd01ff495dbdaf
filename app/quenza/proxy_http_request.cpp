#include "quenza/proxy_http_request.h"

#include "core/utils/ascii.h"

namespace yosk::quenza {
namespace {

// 18 digits stay below INT64_MAX, so the end + 1 asked of a source cannot overflow.
constexpr std::size_t kMaxRangeDigits = 18;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Takes a run of digits off the front of `text`; none when there is no digit
// or the run is longer than kMaxRangeDigits.
std::optional<std::int64_t> takeNumber(std::string_view& text) {
  std::size_t n = 0;
  while (n < text.size() && n <= kMaxRangeDigits && isDigit(text[n])) ++n;
  if (n == 0 || n > kMaxRangeDigits) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  return value;
}

// Whether every line of a request head, the unfinished last one too, is within
// kMaxProxyHeadLine.
bool linesWithinCap(std::string_view head) {
  for (std::size_t pos = 0; pos <= head.size();) {
    auto next = head.find("\r\n", pos);
    std::size_t end = next == std::string_view::npos ? head.size() : next;
    if (end - pos > kMaxProxyHeadLine) return false;
    if (next == std::string_view::npos) break;
    pos = next + 2;
  }
  return true;
}

}  // namespace

std::optional<ByteRange> parseByteRange(std::string_view value) {
  constexpr std::string_view unit = "bytes=";
  if (value.substr(0, unit.size()) != unit) return std::nullopt;
  value.remove_prefix(unit.size());
  ByteRange range;
  auto start = takeNumber(value);
  if (!start) return std::nullopt;
  range.start = *start;
  if (!value.empty() && value.front() == '-') {
    value.remove_prefix(1);
    if (!value.empty() && isDigit(value.front())) {
      range.end = takeNumber(value);
      if (!range.end || *range.end < range.start) return std::nullopt;
    }
  }
  return range;
}

ProxyRequestHead readProxyRequestHead(std::string_view received) {
  using Kind = ProxyRequestHead::Kind;
  const auto only = [](Kind kind) {
    ProxyRequestHead head;
    head.kind = kind;
    return head;
  };
  const auto endOfHead = received.find("\r\n\r\n");
  // The last read may complete a head past its cap: the cap holds all the same.
  const std::string_view seen = received.substr(0, endOfHead);
  if (seen.size() > kMaxProxyRequestHead || !linesWithinCap(seen)) return only(Kind::drop);
  if (endOfHead == std::string_view::npos) return only(Kind::incomplete);
  const std::string_view head = seen;
  const auto lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 == std::string_view::npos ? 0 : sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return only(Kind::drop);
  if (line.substr(0, sp1) != "GET") return only(Kind::methodNotAllowed);
  ProxyRequestHead request = only(Kind::get);
  request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  std::size_t pos = lineEnd == std::string_view::npos ? head.size() : lineEnd + 2;
  while (pos < head.size()) {
    const auto next = head.find("\r\n", pos);
    const std::string_view h = head.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    pos = next == std::string_view::npos ? head.size() : next + 2;
    const auto colon = h.find(':');
    if (colon == std::string_view::npos) continue;
    if (asciiLower(h.substr(0, colon)) == "range" && !request.range) {
      std::string_view v = h.substr(colon + 1);
      const auto first = v.find_first_not_of(" \t");
      v.remove_prefix(first == std::string_view::npos ? v.size() : first);
      request.range = std::string(v.substr(0, v.find(',')));
    }
  }
  // An absolute-form target keeps only its path and query.
  if (request.target.rfind("http://", 0) == 0) {
    const auto slash = request.target.find('/', 7);
    request.target = slash == std::string::npos ? "/" : request.target.substr(slash);
  }
  return request;
}

}  // namespace yosk::quenza
