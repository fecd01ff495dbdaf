#pragma once
// Work that a cancel-and-drain must see settle: requests under way, responses
// not yet drained. Each entry leaves the set when it settles, either way.
// Loop thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/async/future.h"

namespace yosk::player {

class InFlightSet {
 public:
  template <class T>
  void track(const async::Future<T>& work) {
    const std::uint64_t id = state_->next++;
    // Whoever awaits the work handles its error; here only its end counts.
    async::Promise<void> settled;
    state_->items.emplace(id, settled.future());
    std::weak_ptr<State> weak = state_;
    work.onComplete([settled, weak, id](const async::Future<T>&) {
      settled.complete();
      if (auto state = weak.lock()) state->items.erase(id);
    });
  }

  std::size_t size() const { return state_->items.size(); }

  // Completes once everything tracked has settled, including what is added
  // while it waits. Never fails.
  async::Future<void> settled() const { return waitAll(state_); }

 private:
  struct State {
    std::map<std::uint64_t, async::Future<void>> items;
    std::uint64_t next = 1;
  };

  static async::Future<void> waitAll(std::shared_ptr<State> state) {
    for (;;) {
      std::vector<async::Future<void>> pending;
      for (const auto& [id, item] : state->items) {
        if (!item.isCompleted()) pending.push_back(item);
      }
      if (pending.empty()) co_return;
      auto all = async::Future<void>::all(std::move(pending));
      co_await all;
    }
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace yosk::player
