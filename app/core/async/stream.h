#pragma once
// Streams of events on the event loop.
// - A broadcast controller delivers to every listener present when the event
//   is added; synchronously inside add() (sync) or in one microtask per event
//   (async). A listener cancelled before delivery gets nothing more. An event
//   a sync listener adds is delivered once the current one reached everyone.
// - A single-subscription controller buffers events until its one listener
//   comes; a second listen is a StateError.
// - Subscription cancels on destruction; cancelling inside a callback is safe.
// - An error event with no error callback reaches the uncaught handler.
// - ValueStreamController gives each new listener the latest value first.
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/utils/errors.h"

namespace yosk::async {

namespace detail {

struct SubscriptionBase {
  virtual ~SubscriptionBase() = default;
  virtual void cancel() = 0;
  virtual bool active() const = 0;
};

struct DoneEvent {};

}  // namespace detail

// Owns one listener; cancels it on destruction.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<detail::SubscriptionBase> impl) : impl_(std::move(impl)) {}
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      impl_ = std::move(other.impl_);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { cancel(); }

  void cancel() {
    if (impl_) {
      auto impl = std::move(impl_);
      impl->cancel();
    }
  }
  // Still listening: not cancelled and the stream is not done.
  bool isActive() const { return impl_ && impl_->active(); }

 private:
  std::shared_ptr<detail::SubscriptionBase> impl_;
};

template <class T>
class Stream;
template <class T>
class StreamController;
template <class T>
class WeakStreamController;

namespace detail {

template <class T>
using StreamEvent = std::variant<T, std::exception_ptr, DoneEvent>;

template <class T>
class StreamCore;

template <class T>
struct Listener : SubscriptionBase {
  std::function<void(const T&)> onData;
  std::function<void(std::exception_ptr)> onError;
  std::function<void()> onDone;
  std::weak_ptr<StreamCore<T>> core;
  bool isActive = true;
  bool receivedAny = false;

  void cancel() override;
  bool active() const override { return isActive; }
  // The stream is gone: drop the callbacks, which may own this listener's own
  // subscription (first()) and would keep both alive forever.
  void release() {
    isActive = false;
    auto data = std::move(onData);
    auto error = std::move(onError);
    auto done = std::move(onDone);
  }

  void deliver(const StreamEvent<T>& event) {
    if (auto* v = std::get_if<0>(&event)) {
      deliverData(*v);
    } else if (auto* e = std::get_if<1>(&event)) {
      deliverError(*e);
    } else {
      deliverDone();
    }
  }
  void deliverData(const T& value) {
    guarded([&] {
      if (onData) onData(value);
    });
  }
  void deliverError(const std::exception_ptr& error) {
    guarded([&] {
      if (onError) {
        onError(error);
      } else {
        reportUncaught(error);
      }
    });
  }
  void deliverDone() {
    guarded([&] {
      isActive = false;
      if (onDone) onDone();
    });
  }

 private:
  template <class F>
  void guarded(F&& f) {
    if (!isActive) return;
    receivedAny = true;
    try {
      f();
    } catch (...) {
      reportUncaught(std::current_exception());
    }
  }
};

template <class T>
class StreamCore : public std::enable_shared_from_this<StreamCore<T>> {
 public:
  StreamCore(bool broadcast, bool sync) : broadcast_(broadcast), sync_(sync) {}
  ~StreamCore() {
    auto listeners = std::move(listeners_);
    for (auto& l : listeners) l->release();
  }

  bool broadcast() const { return broadcast_; }
  bool closed() const { return closed_; }
  bool hasListener() const { return !listeners_.empty(); }
  std::function<void()> onListen;
  std::function<void()> onCancel;
  // Value streams: the latest value, replayed to each new listener.
  bool replayLatest = false;
  std::optional<T> latest;

  void add(StreamEvent<T> event) {
    // A sync listener may drop the last controller while we deliver.
    const auto keepAlive = this->shared_from_this();
    if (closed_) throw StateError("Cannot add to a closed stream");
    if (std::holds_alternative<DoneEvent>(event)) closed_ = true;
    if (replayLatest && event.index() == 0) latest = std::get<0>(event);
    // Until the buffer reached the listener, later events queue behind it.
    if (!broadcast_ && (!listenedOnce_ || flushing_)) {
      buffer_.push_back(std::move(event));
      return;
    }
    auto targets = listeners_;
    if (closed_) listeners_.clear();
    if (sync_) {
      // An event added by a listener waits until the current one has reached
      // every listener, so that all of them hear the events in one order.
      nested_.emplace_back(std::move(targets), std::move(event));
      if (!delivering_) {
        delivering_ = true;
        while (!nested_.empty()) {
          auto [to, next] = std::move(nested_.front());
          nested_.pop_front();
          for (auto& l : to) l->deliver(next);
        }
        delivering_ = false;
      }
    } else {
      auto& loop = EventLoop::current();
      // The microtask keeps the core: its end releases the listeners.
      loop.scheduleMicrotask([keepAlive, targets = std::move(targets), event = std::move(event)] {
        for (auto& l : targets) l->deliver(event);
      });
    }
    if (closed_) releaseHooks();
  }

  Subscription listen(std::function<void(const T&)> onData, std::function<void(std::exception_ptr)> onError,
                      std::function<void()> onDone) {
    if (!broadcast_ && listenedOnce_) throw StateError("Stream has already been listened to");
    auto l = std::make_shared<Listener<T>>();
    l->onData = std::move(onData);
    l->onError = std::move(onError);
    l->onDone = std::move(onDone);
    l->core = this->weak_from_this();
    auto& loop = EventLoop::current();
    if (!broadcast_) {
      listenedOnce_ = true;
      if (!buffer_.empty()) {
        flushing_ = true;
        loop.scheduleMicrotask([self = this->shared_from_this(), l] { self->flush(*l); });
      }
      if (!closed_) listeners_.push_back(l);
    } else if (closed_) {
      loop.scheduleMicrotask([l] { l->deliverDone(); });
    } else {
      if (replayLatest && latest) {
        loop.scheduleMicrotask([self = this->shared_from_this(), l, value = *latest] {
          if (!l->receivedAny) l->deliverData(value);
        });
      }
      listeners_.push_back(l);
    }
    if (listeners_.size() == 1 && onListen) {
      auto hook = onListen;
      hook();
    }
    return Subscription(l);
  }

  void remove(Listener<T>* l) {
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
      if (it->get() == l) {
        listeners_.erase(it);
        if (listeners_.empty() && onCancel) {
          auto hook = onCancel;
          if (!broadcast_) releaseHooks();
          hook();
        }
        return;
      }
    }
  }

 private:
  void flush(Listener<T>& l) {
    while (!buffer_.empty()) {
      auto event = std::move(buffer_.front());
      buffer_.pop_front();
      l.deliver(event);
    }
    flushing_ = false;
    if (closed_) {
      listeners_.clear();
      releaseHooks();
    }
  }

  void releaseHooks() {
    onListen = nullptr;
    onCancel = nullptr;
  }

  bool broadcast_;
  bool sync_;
  bool closed_ = false;
  bool listenedOnce_ = false;
  bool flushing_ = false;
  bool delivering_ = false;
  std::deque<StreamEvent<T>> buffer_;
  std::deque<std::pair<std::vector<std::shared_ptr<Listener<T>>>, StreamEvent<T>>> nested_;
  std::vector<std::shared_ptr<Listener<T>>> listeners_;
};

template <class T>
void Listener<T>::cancel() {
  if (!isActive) return;
  isActive = false;
  if (auto c = core.lock()) c->remove(this);
}

}  // namespace detail

template <class T>
class Stream {
 public:
  explicit Stream(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}

  Subscription listen(std::function<void(const T&)> onData,
                      std::function<void(std::exception_ptr)> onError = {},
                      std::function<void()> onDone = {}) const {
    return core_->listen(std::move(onData), std::move(onError), std::move(onDone));
  }
  bool isBroadcast() const { return core_->broadcast(); }

  // A stream of f(event); it listens to this one while it has a listener.
  template <class F>
  auto map(F f) const -> Stream<std::invoke_result_t<F&, const T&>>;
  Stream where(std::function<bool(const T&)> keep) const;
  // The first event; StateError("No element") if the stream ends first.
  Future<T> first() const;

 private:
  std::shared_ptr<detail::StreamCore<T>> core_;
};

template <class T>
class StreamController {
 public:
  struct Options {
    bool broadcast = true;
    bool sync = false;
  };
  static StreamController broadcast(bool sync = false) { return StreamController(Options{true, sync}); }
  static StreamController singleSubscription(bool sync = false) {
    return StreamController(Options{false, sync});
  }
  StreamController() : StreamController(Options{}) {}
  explicit StreamController(Options o) : core_(std::make_shared<detail::StreamCore<T>>(o.broadcast, o.sync)) {}

  Stream<T> stream() const { return Stream<T>(core_); }
  void add(T value) const { core_->add(detail::StreamEvent<T>(std::in_place_index<0>, std::move(value))); }
  void addError(std::exception_ptr e) const {
    core_->add(detail::StreamEvent<T>(std::in_place_index<1>, std::move(e)));
  }
  template <class E, std::enable_if_t<std::is_base_of_v<std::exception, E>, int> = 0>
  void addError(E e) const {
    addError(std::make_exception_ptr(std::move(e)));
  }
  // Ends the stream; idempotent.
  void close() const {
    if (!core_->closed()) core_->add(detail::StreamEvent<T>(std::in_place_index<2>, detail::DoneEvent{}));
  }
  bool isClosed() const { return core_->closed(); }
  bool hasListener() const { return core_->hasListener(); }
  // Called when the first listener comes (broadcast: each time the count goes
  // from zero to one) and when the last one cancels.
  void setOnListen(std::function<void()> f) const { core_->onListen = std::move(f); }
  void setOnCancel(std::function<void()> f) const { core_->onCancel = std::move(f); }
  // A handle that does not keep the stream alive, for the controller's own
  // hooks and for whatever feeds it.
  WeakStreamController<T> weak() const { return WeakStreamController<T>(core_); }

 protected:
  std::shared_ptr<detail::StreamCore<T>> core_;

 private:
  friend class WeakStreamController<T>;
  explicit StreamController(std::shared_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}
};

// A controller held weakly: lock() gives it back while a controller or a
// stream of it is still held somewhere, nothing after.
template <class T>
class WeakStreamController {
 public:
  WeakStreamController() = default;
  std::optional<StreamController<T>> lock() const {
    auto core = core_.lock();
    if (!core) return std::nullopt;
    return StreamController<T>(std::move(core));
  }

 private:
  friend class StreamController<T>;
  explicit WeakStreamController(std::weak_ptr<detail::StreamCore<T>> core) : core_(std::move(core)) {}
  std::weak_ptr<detail::StreamCore<T>> core_;
};

// A broadcast stream that remembers its latest value and gives it to each new
// listener first (in a microtask, unless a newer event reached it before).
template <class T>
class ValueStreamController : public StreamController<T> {
 public:
  explicit ValueStreamController(bool sync = false)
      : StreamController<T>(typename StreamController<T>::Options{true, sync}) {
    this->core_->replayLatest = true;
  }
  // A controller that starts with a value (a named constructor, so that
  // ValueStreamController<bool> has no ambiguous overloads).
  static ValueStreamController seeded(T initial, bool sync = false) {
    ValueStreamController controller(sync);
    controller.core_->latest = std::move(initial);
    return controller;
  }
  const std::optional<T>& value() const { return this->core_->latest; }
};

namespace detail {

// Wires a derived stream to its source: it listens upstream while it has a
// listener of its own. The hooks hold the derived core weakly (no cycle).
template <class T, class U, class OnData>
Stream<U> deriveStream(const std::shared_ptr<StreamCore<T>>& source, OnData onData) {
  auto out = std::make_shared<StreamCore<U>>(source->broadcast(), true);
  auto upstream = std::make_shared<Subscription>();
  std::weak_ptr<StreamCore<U>> weakOut = out;
  out->onListen = [source, upstream, weakOut, onData]() mutable {
    auto target = weakOut.lock();
    if (!target) return;
    *upstream = source->listen(
        [target, onData](const T& v) mutable { onData(*target, v); },
        [target](std::exception_ptr e) { target->add(StreamEvent<U>(std::in_place_index<1>, e)); },
        [target] {
          if (!target->closed()) target->add(StreamEvent<U>(std::in_place_index<2>, DoneEvent{}));
        });
  };
  out->onCancel = [upstream] { upstream->cancel(); };
  return Stream<U>(out);
}

}  // namespace detail

template <class T>
template <class F>
auto Stream<T>::map(F f) const -> Stream<std::invoke_result_t<F&, const T&>> {
  using U = std::invoke_result_t<F&, const T&>;
  return detail::deriveStream<T, U>(core_, [f](detail::StreamCore<U>& out, const T& v) mutable {
    // A failing f is an error event of the derived stream, as in any source.
    std::optional<U> mapped;
    try {
      mapped.emplace(f(v));
    } catch (...) {
      out.add(detail::StreamEvent<U>(std::in_place_index<1>, std::current_exception()));
      return;
    }
    out.add(detail::StreamEvent<U>(std::in_place_index<0>, std::move(*mapped)));
  });
}

template <class T>
Stream<T> Stream<T>::where(std::function<bool(const T&)> keep) const {
  return detail::deriveStream<T, T>(core_, [keep](detail::StreamCore<T>& out, const T& v) {
    bool kept = false;
    try {
      kept = keep(v);
    } catch (...) {
      out.add(detail::StreamEvent<T>(std::in_place_index<1>, std::current_exception()));
      return;
    }
    if (kept) out.add(detail::StreamEvent<T>(std::in_place_index<0>, v));
  });
}

template <class T>
Future<T> Stream<T>::first() const {
  Promise<T> p;
  auto sub = std::make_shared<Subscription>();
  *sub = listen(
      [p, sub](const T& v) {
        if (p.isCompleted()) return;
        p.complete(v);
        sub->cancel();
      },
      [p, sub](std::exception_ptr e) {
        if (p.isCompleted()) return;
        p.completeError(e);
        sub->cancel();
      },
      [p, sub] {
        if (!p.isCompleted()) p.completeError(StateError("No element"));
        sub->cancel();
      });
  return p.future();
}

}  // namespace yosk::async
