#pragma once
// Holds a file call on the worker's thread until the test opens the gate, as
// a disk that takes seconds to flush does; the test waits (real time, no
// sleeps) until the call has reached the gate.
#include <condition_variable>
#include <mutex>

namespace yosk::storage::testing {

class FileGate {
 public:
  // Called by the held file call.
  void pass() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  void waitForArrivals(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return arrived_ >= n; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  int arrivals() {
    std::lock_guard lock(mutex_);
    return arrived_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

}  // namespace yosk::storage::testing
