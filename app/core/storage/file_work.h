#pragma once
// Where the durable stores' blocking file calls (create, write, flush,
// rename) run. A flush waits for the disk, which under heavy I/O from other
// programs takes seconds; on the loop thread that holds every timer (a
// crossfade's steps) as long.
//
// - FileWork::inlineWork(): a job runs at once, inside run(), on the caller's
//   thread (tests on the virtual clock, tools without a worker).
// - SerialFileWorker: one background thread. Jobs run one at a time in the
//   order they were submitted, so a later write never overtakes an earlier
//   one; each result (or exception) is delivered on the loop that called
//   run(), after the job returned, so a write is acknowledged only once it is
//   on disk. Destroying the worker runs every job still queued first.
//
// run() is called on a loop thread. Jobs must not touch loop objects.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "core/async/future.h"
#include "core/async/worker.h"

namespace yosk::storage {

class FileWork {
 public:
  virtual ~FileWork() = default;

  // True when jobs run inside run(); callers keep their synchronous path then.
  virtual bool runsInline() const = 0;

  template <class F>
  auto run(F job) -> async::Future<std::invoke_result_t<F&>>;

  static std::shared_ptr<FileWork> inlineWork();
  // What stores built from now on use unless given their own: inline until
  // the program installs its worker; nullptr restores inline.
  static std::shared_ptr<FileWork> processDefault();
  static void installProcessDefault(std::shared_ptr<FileWork> work);

 protected:
  // Queues `job` for the worker's thread (never called for inline work).
  virtual void submit(std::function<void()> job) = 0;
};

class SerialFileWorker final : public FileWork {
 public:
  SerialFileWorker();
  ~SerialFileWorker() override;
  SerialFileWorker(const SerialFileWorker&) = delete;
  SerialFileWorker& operator=(const SerialFileWorker&) = delete;

  bool runsInline() const override { return false; }

 protected:
  void submit(std::function<void()> job) override;

 private:
  void drain();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

template <class F>
auto FileWork::run(F job) -> async::Future<std::invoke_result_t<F&>> {
  if (runsInline()) return async::futureOf(std::move(job));
  return async::runElsewhere([this](std::function<void()> queued) { submit(std::move(queued)); }, std::move(job));
}

}  // namespace yosk::storage
