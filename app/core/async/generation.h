#pragma once
// A per-owner counter that lets late answers recognise they are stale:
// take a token before the work, check it when the answer comes.
#include <cstdint>

namespace yosk::async {

class Generation {
 public:
  using Token = std::uint64_t;

  // Starts a new generation; every earlier token becomes stale.
  Token next() { return ++value_; }
  Token current() const { return value_; }
  bool isCurrent(Token token) const { return token == value_; }
  // Makes every outstanding token stale without starting new work.
  void invalidate() { ++value_; }

 private:
  Token value_ = 0;
};

}  // namespace yosk::async
