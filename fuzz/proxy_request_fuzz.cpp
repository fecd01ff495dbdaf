// What a client of the loopback audio proxy sends, read as the proxy's I/O
// thread reads it: the head so far after every chunk (sizes from the first
// byte), then the Range value of a GET. A head over its caps is never
// accepted, a parsed range is ordered, and its end + 1 does not overflow.
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "quenza/proxy_http_request.h"

namespace q = yosk::quenza;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = std::size_t{data[0]} * 64 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string received;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    received.append(stream.substr(at, chunk));
    const auto head = q::readProxyRequestHead(received);
    if (head.kind == q::ProxyRequestHead::Kind::incomplete) continue;
    if (head.kind != q::ProxyRequestHead::Kind::drop &&
        received.find("\r\n\r\n") > q::kMaxProxyRequestHead) {
      std::abort();
    }
    if (head.kind == q::ProxyRequestHead::Kind::get && head.range) {
      if (auto range = q::parseByteRange(*head.range)) {
        if (range->start < 0) std::abort();
        if (range->end && (*range->end < range->start || *range->end == std::numeric_limits<std::int64_t>::max()))
          std::abort();
      }
    }
    break;
  }
  // The value alone, as a Range header may carry anything.
  (void)q::parseByteRange(stream);
  return 0;
}
