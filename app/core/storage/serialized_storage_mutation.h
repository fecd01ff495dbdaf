#pragma once
// Runs the storage changes of one owner strictly one after another, in call
// order. A failing change fails only its own caller; the next still runs.
// Loop thread only.
#include "core/async/serial_queue.h"

namespace yosk::storage {

class SerializedStorageMutation {
 public:
  // action() returns a value or a Future; it starts once everything queued
  // before it has completed, successfully or not.
  template <class F>
  auto run(F action) {
    return queue_.run(std::move(action));
  }

 private:
  async::SerialQueue queue_;
};

}  // namespace yosk::storage
