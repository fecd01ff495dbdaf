/*
 * Runs file jobs either directly in the caller or on one background thread fed through a
 * mutex-guarded queue. A process-wide default, behind its own mutex, picks the implementation for
 * those who ask.
 */
#include "core/storage/file_work.h"

namespace yosk::storage {
namespace {

class InlineFileWork final : public FileWork {
 public:
  bool runsInline() const override { return true; }

 protected:
  void submit(std::function<void()> job) override { job(); }
};

std::mutex& defaultMutex() {
  static std::mutex m;
  return m;
}

// Returns a reference to the shared slot, so callers hold defaultMutex() while using it.
std::shared_ptr<FileWork>& defaultWork() {
  static std::shared_ptr<FileWork> work = FileWork::inlineWork();
  return work;
}

}  // namespace

std::shared_ptr<FileWork> FileWork::inlineWork() {
  static const std::shared_ptr<FileWork> work = std::make_shared<InlineFileWork>();
  return work;
}

std::shared_ptr<FileWork> FileWork::processDefault() {
  std::lock_guard lock(defaultMutex());
  return defaultWork();
}

void FileWork::installProcessDefault(std::shared_ptr<FileWork> work) {
  std::lock_guard lock(defaultMutex());
  defaultWork() = work ? std::move(work) : inlineWork();
}

// thread_ is declared last, so the mutex, queue and flag exist before drain() starts using them.
SerialFileWorker::SerialFileWorker() : thread_([this] { drain(); }) {}

SerialFileWorker::~SerialFileWorker() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex; otherwise the worker could test the flag, miss the notification and
    // sleep on while join() waits.
    stopping_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

void SerialFileWorker::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void SerialFileWorker::drain() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Stopping still runs what was queued: those writes were promised.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without the lock, so submit() does not wait for a slow job.
    job();
  }
}

}  // namespace yosk::storage
