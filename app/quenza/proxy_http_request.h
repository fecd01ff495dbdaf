#pragma once
// Reading what a client of the audio proxy sends: the request head and its
// Range header. Pure functions, no I/O; the proxy's I/O thread calls them on
// the bytes received so far.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace yosk::quenza {

inline constexpr std::size_t kMaxProxyRequestHead = 16 * 1024;
inline constexpr std::size_t kMaxProxyHeadLine = 8 * 1024;

struct ByteRange {
  std::int64_t start = 0;
  std::optional<std::int64_t> end;  // inclusive
};

// "bytes=START[-[END]]" at the start of the value; anything after it is
// ignored. Every other form (a suffix range, end before start, numbers of
// more than 18 digits) is no range. END + 1 never overflows.
std::optional<ByteRange> parseByteRange(std::string_view value);

struct ProxyRequestHead {
  enum class Kind {
    incomplete,        // no blank line yet, within the caps
    drop,              // over a cap, or no request line: closed unanswered
    methodNotAllowed,  // any method but GET
    get,
  };
  Kind kind = Kind::incomplete;
  // For get: the path and query (an absolute-form target keeps only those),
  // and the first Range header's value up to its first comma.
  std::string target;
  std::optional<std::string> range;
};

// The request head in `received` (all bytes of the connection so far).
ProxyRequestHead readProxyRequestHead(std::string_view received);

}  // namespace yosk::quenza
