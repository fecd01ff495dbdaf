/*
 * Runs queued jobs on a small fixed set of threads that share one mutex-guarded queue and take
 * from its front. The pool is a function-local static, so the first submit or threadCount call
 * starts the threads, and its destructor joins them.
 */
#include "core/async/worker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace yosk::async {
namespace {

class Pool {
 public:
  explicit Pool(unsigned n) {
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    ready_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    ready_.notify_one();
  }
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

 private:
  void loop() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // Stopping alone does not end a thread: queued jobs are run first, and the destructor's
        // join waits for them.
        if (jobs_.empty()) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

Pool& pool() {
  // hardware_concurrency() may return 0, which becomes 2 here; 6 gives 3 and 16 gives 4.
  static Pool instance(std::clamp(std::thread::hardware_concurrency() / 2, 2u, 4u));
  return instance;
}

}  // namespace

void Worker::submit(std::function<void()> job) { pool().submit(std::move(job)); }

unsigned Worker::threadCount() { return pool().size(); }

}  // namespace yosk::async
