/*
 * Checks the request head reader and the byte range parser as pure functions, with no socket or
 * thread. Both tests walk a table of inputs, flatten each result to a short string and compare it
 * with the expected text, so a new case is one more row. The rows share no state and their order
 * does not matter.
 */
#include "quenza/proxy_http_request.h"

#include <gtest/gtest.h>

#include <string>

namespace yosk::quenza {
namespace {

// Target and range appear only for a GET, so the other kinds are compared by kind alone. A missing
// Range header adds no brackets, while an empty value would show as " []".
std::string describe(const ProxyRequestHead& head) {
  switch (head.kind) {
    case ProxyRequestHead::Kind::incomplete: return "incomplete";
    case ProxyRequestHead::Kind::drop: return "drop";
    case ProxyRequestHead::Kind::methodNotAllowed: return "405";
    case ProxyRequestHead::Kind::get: return "GET " + head.target + (head.range ? " [" + *head.range + "]" : "");
  }
  return "?";
}

TEST(ProxyHttpRequestTest, ReadsTheRequestHead) {
  // One byte past the line cap: a row holding it totals just over 8 KiB, under the 16 KiB head
  // cap, so the line cap alone drops it.
  const std::string longLine(kMaxProxyHeadLine + 1, 'x');
  struct Row {
    std::string received;
    std::string expected;
  } rows[] = {
      {"GET /id/a HTTP/1.1\r\nHost: x\r\n", "incomplete"},
      {"GET /id/a HTTP/1.1\r\n\r\n", "GET /id/a"},
      {"GET /id/a?x=1 HTTP/1.1\r\nRange: bytes=5-\r\n\r\n", "GET /id/a?x=1 [bytes=5-]"},
      // The first Range header, up to its first comma, blanks before it dropped.
      {"GET /id/a HTTP/1.1\r\nrange:\t bytes=0-9, 20-29\r\nRANGE: bytes=7-\r\n\r\n", "GET /id/a [bytes=0-9]"},
      {"GET http://127.0.0.1:5000/id/a HTTP/1.1\r\n\r\n", "GET /id/a"},
      {"GET http://127.0.0.1:5000 HTTP/1.1\r\n\r\n", "GET /"},
      {"POST /id/a HTTP/1.1\r\n\r\n", "405"},
      {"GET\r\n\r\n", "drop"},
      {"GET /id/a\r\n\r\n", "drop"},
      {"GET /id/a HTTP/1.1\r\nX: " + longLine + "\r\n\r\n", "drop"},
      {"GET /id/a HTTP/1.1\r\nX: " + longLine, "drop"},  // caps hold before the head ends
      {"GET /id/a HTTP/1.1\r\n" + std::string(kMaxProxyRequestHead, 'y'), "drop"},
  };
  for (const auto& row : rows) {
    // The message is cut to 80 characters because some rows run to many KiB.
    EXPECT_EQ(describe(readProxyRequestHead(row.received)), row.expected) << row.received.substr(0, 80);
  }
}

// The limit counts digits, not value: 1000000000000000000 would fit in an int64 but is refused for
// its 19 digits.
TEST(ProxyHttpRequestTest, ReadsOnlyAnOpenOrClosedByteRange) {
  struct Row {
    std::string value;
    std::string expected;  // "start-end", "start-", or "none"
  } rows[] = {
      {"bytes=0-", "0-"},
      {"bytes=10-19", "10-19"},
      {"bytes=5-5", "5-5"},
      {"bytes=7", "7-"},
      {"bytes=3-x", "3-"},  // what follows the range is not read
      {"bytes=999999999999999999-", "999999999999999999-"},
      {"bytes=1000000000000000000-", "none"},  // 19 digits
      {"bytes=0-1000000000000000000", "none"},
      {"bytes=9-3", "none"},
      {"bytes=-500", "none"},
      {"items=0-", "none"},
      {"Bytes=0-", "none"},
      {"", "none"},
  };
  for (const auto& row : rows) {
    const auto range = parseByteRange(row.value);
    // An absent end leaves nothing after the dash, so "bytes=7" gives "7-".
    const std::string got = !range ? "none"
                                   : std::to_string(range->start) + "-" +
                                         (range->end ? std::to_string(*range->end) : std::string());
    EXPECT_EQ(got, row.expected) << row.value;
  }
}

}  // namespace
}  // namespace yosk::quenza
