#pragma once
// Here: retries Linux's brief file refusals; the name is the Windows design's.
// Which file failures are retried, and how. Windows refuses a file briefly
// while a scanner or backup tool holds it (sharing and lock violations); on
// Linux the same transient refusals are EBUSY and ETXTBSY. Other errors,
// including EACCES (a permanent permission problem here), fail at once.
#include <cerrno>
#include <chrono>
#include <set>

namespace yosk::storage {

struct SharingViolationRetryPolicy {
  std::set<int> retryableCodes;
  int maxAttempts = 10;
  std::chrono::milliseconds baseDelay{20};
  std::chrono::milliseconds maxDelay{200};

  static SharingViolationRetryPolicy forPlatform() {
    return SharingViolationRetryPolicy{{EBUSY, ETXTBSY}, 10, std::chrono::milliseconds(20),
                                       std::chrono::milliseconds(200)};
  }

  bool retries(int code) const { return retryableCodes.count(code) != 0; }

  // The wait after a failed attempt (attempts count from 1).
  std::chrono::milliseconds delayAfter(int attempt) const {
    const auto d = baseDelay * attempt;
    return d < maxDelay ? d : maxDelay;
  }
};

}  // namespace yosk::storage
