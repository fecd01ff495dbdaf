#pragma once
// The bytes a range request over a plaintext of known length really gets.
#include <algorithm>
#include <cstdint>
#include <optional>

namespace yosk::player {

struct PlaintextRange {
  // As asked (start defaults to 0, end to the length): what evidence names.
  std::int64_t start = 0;
  std::int64_t end = 0;
  // The part of [start, end) that exists: what the answer declares and sends.
  std::int64_t length = 0;

  static PlaintextRange of(std::optional<std::int64_t> start, std::optional<std::int64_t> end, std::int64_t total) {
    PlaintextRange range;
    range.start = std::max<std::int64_t>(0, start.value_or(0));
    range.end = end.value_or(total);
    // An end past the data must not count bytes that will never be sent.
    const std::int64_t from = std::min(range.start, total);
    const std::int64_t to = std::clamp(range.end, from, total);
    range.length = to - from;
    return range;
  }
};

}  // namespace yosk::player
