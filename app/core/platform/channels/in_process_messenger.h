#pragma once
// Both ends of the messenger for a host and an app that share one process and
// one UI thread. Every delivery (a message to a handler, a reply to a sender)
// is queued on the scheduler, so no call ever re-enters its sender.
#include <functional>
#include <memory>

#include "core/platform/channels/binary_messenger.h"

namespace yosk::channels {

class InProcessMessenger {
 public:
  using Task = std::function<void()>;
  // Queues a task to run later on the UI thread (the host's event queue).
  using Scheduler = std::function<void(Task)>;

  explicit InProcessMessenger(Scheduler scheduler);
  ~InProcessMessenger();
  InProcessMessenger(const InProcessMessenger&) = delete;
  InProcessMessenger& operator=(const InProcessMessenger&) = delete;

  BinaryMessenger& hostEnd();
  BinaryMessenger& appEnd();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace yosk::channels
