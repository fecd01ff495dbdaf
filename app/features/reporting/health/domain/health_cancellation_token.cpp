/*
 * Runs cleanup handlers when cancellation starts and lets a caller wait until the covered work has
 * ended. Pending work is held as marker futures in shared lists; a marker removes itself when it
 * completes, and a drain loops until its list is empty. drain cancels first, so the handlers' own
 * work joins a list it then waits on.
 */
#include "features/reporting/health/domain/health_cancellation_token.h"

namespace yosk::health {

void HealthCancellationRegistration::dispose() {
  if (disposed_) return;
  disposed_ = true;
  if (undo_) undo_();
  undo_ = nullptr;
}

HealthCancellationToken::HealthCancellationToken()
    : signalFuture_(signal_.future()),
      handlers_(std::make_shared<std::list<std::pair<int, std::function<async::Future<void>()>>>>()),
      tracked_(std::make_shared<std::list<async::Future<void>>>()),
      probes_(std::make_shared<std::list<async::Future<void>>>()),
      running_(std::make_shared<std::list<async::Future<void>>>()) {
  signalFuture_.ignore();
}

void HealthCancellationToken::cancel() {
  if (signal_.isCompleted()) return;
  // Completed before the handlers run, so a handler that registers another one finds the token
  // cancelled and the new one runs at once. Moving the list out keeps a dispose made by a handler
  // from disturbing the loop.
  signal_.complete();
  auto snapshot = std::move(*handlers_);
  handlers_->clear();
  for (auto& [id, handler] : snapshot) invoke(handler);
}

void HealthCancellationToken::invoke(const std::function<async::Future<void>()>& handler) {
  async::Future<void> f = async::Future<void>::value();
  try {
    f = handler();
  } catch (...) {
    // A synchronous throw becomes a failed future, so one failing handler does not stop those
    // after it.
    f = async::Future<void>::error(std::current_exception());
  }
  addMarker(running_, f.catchError([](std::exception_ptr) {}));
}

HealthCancellationRegistration HealthCancellationToken::registerCancellationHandler(
    std::function<async::Future<void>()> handler) {
  if (isCancelled()) {
    invoke(handler);
    return HealthCancellationRegistration();
  }
  const int id = nextHandlerId_++;
  handlers_->emplace_back(id, std::move(handler));
  std::weak_ptr<std::list<std::pair<int, std::function<async::Future<void>()>>>> weak = handlers_;
  return HealthCancellationRegistration([weak, id] {
    if (auto list = weak.lock()) list->remove_if([id](const auto& e) { return e.first == id; });
  });
}

HealthCancellationRegistration HealthCancellationToken::registerCancellationHandler(std::function<void()> handler) {
  return registerCancellationHandler(std::function<async::Future<void>()>([handler = std::move(handler)] {
    handler();
    return async::Future<void>::value();
  }));
}

void HealthCancellationToken::addMarker(const Set& set, async::Future<void> marker) {
  set->push_back(marker);
  // List iterators stay valid while other markers come and go, and the weak pointer makes a late
  // completion do nothing once the list is gone.
  auto it = std::prev(set->end());
  std::weak_ptr<std::list<async::Future<void>>> weak = set;
  marker.onComplete([weak, it](const async::Future<void>&) {
    if (auto s = weak.lock()) s->erase(it);
  });
}

async::Future<void> HealthCancellationToken::drainSet(Set set) {
  while (!set->empty()) {
    // Copied because completions erase from the list while this coroutine is suspended. The outer
    // loop picks up markers added meanwhile.
    std::vector<async::Future<void>> present(set->begin(), set->end());
    for (auto& f : present) {
      try {
        co_await f;
      } catch (...) {
      }
    }
    // Markers erase themselves on completion; yield once so they have.
    co_await async::Future<void>::value();
  }
}

async::Future<void> HealthCancellationToken::drain() {
  cancel();
  auto self = shared_from_this();
  co_await drainSet(tracked_);
  co_await drainSet(running_);
  (void)self;
}

async::Future<void> HealthCancellationToken::drainProbes() {
  auto self = shared_from_this();
  co_await drainSet(probes_);
  (void)self;
}

}  // namespace yosk::health
