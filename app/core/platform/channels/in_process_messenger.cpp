/*
 * Joins two messenger ends through one State: a send queues a task that looks up the other side's
 * handler, and the answer is queued in turn for the sender. The messenger object owns the State,
 * while the ends, queued tasks and pending replies hold it weakly. Whatever is still queued when
 * the messenger goes away therefore runs without effect.
 */
#include "core/platform/channels/in_process_messenger.h"

#include <cassert>
#include <map>
#include <thread>

namespace yosk::channels {
namespace {

class End;

}  // namespace

struct InProcessMessenger::State {
  std::thread::id owner = std::this_thread::get_id();  // the UI thread
  Scheduler scheduler;
  // Index 0 is the host side and 1 the app side, in both arrays. The ends refer back weakly, since
  // owning the state from inside it would keep it alive forever.
  std::unique_ptr<BinaryMessenger> ends[2];
  std::map<std::string, BinaryMessageHandler> handlers[2];
};

namespace {

using State = InProcessMessenger::State;

// Answers an unanswered message with an empty reply when the last copy of the
// reply function goes away, so that a sender never waits forever.
class ReplyOnce {
 public:
  ReplyOnce(std::weak_ptr<State> state, BinaryReply reply) : state_(std::move(state)), reply_(std::move(reply)) {}
  ~ReplyOnce() { deliver({}); }
  void deliver(ByteList bytes) {
    if (!reply_) return;
    // Emptied before queuing, so a second answer and the destructor's empty one are ignored. The
    // explicit null is needed because a moved-from std::function is not guaranteed to be empty.
    auto reply = std::move(reply_);
    reply_ = nullptr;
    auto state = state_.lock();
    if (!state) return;
    state->scheduler([reply = std::move(reply), bytes = std::move(bytes)]() mutable { reply(std::move(bytes)); });
  }

 private:
  std::weak_ptr<State> state_;
  BinaryReply reply_;
};

class End : public BinaryMessenger {
 public:
  End(std::weak_ptr<State> state, int side) : state_(std::move(state)), side_(side) {}

  void send(const std::string& channel, ByteList message, BinaryReply reply) override {
    auto state = state_.lock();
    if (!state) return;
    assert(std::this_thread::get_id() == state->owner);
    auto once = std::make_shared<ReplyOnce>(state_, std::move(reply));
    int target = 1 - side_;
    std::weak_ptr<State> weak = state_;
    state->scheduler([weak, target, channel, message = std::move(message), once]() mutable {
      auto s = weak.lock();
      if (!s) return;
      // Looked up at delivery, not at sending: a handler set or removed in between decides the
      // outcome.
      auto it = s->handlers[target].find(channel);
      if (it == s->handlers[target].end()) {
        once->deliver({});
        return;
      }
      // A copy: the handler may replace itself while it runs.
      BinaryMessageHandler handler = it->second;
      // The handler may keep the reply function and answer later. If it keeps none, the last
      // reference to once goes with this task, and the sender gets an empty reply.
      handler(std::move(message), [once](ByteList bytes) { once->deliver(std::move(bytes)); });
    });
  }

  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    auto state = state_.lock();
    if (!state) return;
    assert(std::this_thread::get_id() == state->owner);
    if (handler) {
      state->handlers[side_][channel] = std::move(handler);
    } else {
      state->handlers[side_].erase(channel);
    }
  }

 private:
  std::weak_ptr<State> state_;
  int side_;
};

}  // namespace

InProcessMessenger::InProcessMessenger(Scheduler scheduler) : state_(std::make_shared<State>()) {
  state_->scheduler = std::move(scheduler);
  state_->ends[0] = std::make_unique<End>(state_, 0);
  state_->ends[1] = std::make_unique<End>(state_, 1);
}

InProcessMessenger::~InProcessMessenger() {
  // Handlers may hold reply functions that point back at the state.
  auto handlers0 = std::move(state_->handlers[0]);
  auto handlers1 = std::move(state_->handlers[1]);
  // The handlers moved out above are destroyed after this, at the end of the body. A reply
  // function they still hold then finds no state to lock and queues nothing.
  state_.reset();
}

BinaryMessenger& InProcessMessenger::hostEnd() { return *state_->ends[0]; }
BinaryMessenger& InProcessMessenger::appEnd() { return *state_->ends[1]; }

}  // namespace yosk::channels
