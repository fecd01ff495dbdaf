#pragma once
// Asynchronous providers. Their state is an AsyncValue<T>: loading until the
// first result, then data or error; a rebuild keeps the previous value and is
// refreshing. A result of a superseded build is dropped. Failures are error
// states, not uncaught errors.
//
//   FutureProvider<T>        builder: Future<T>(Ref)
//   StreamProvider<T>        builder: Stream<T>(Ref); loading until the first event
//   AsyncNotifierProvider<N> N derives from AsyncNotifier<T>; Future<T> build()
//
// `p.future()` is listenable as a Future<T> of the current build's result;
// watching it rebuilds the watcher when `p` starts a new build.
//
// Coroutine builders take `Ref ref` by value and capture nothing: the frame
// outlives the call.
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/async_value.h"
#include "core/di/notifier_provider.h"
#include "core/di/provider.h"
#include "core/di/provider_container.h"

namespace yosk::di {
namespace detail {

// The two places that touch the future and stream machinery.
template <class T, class OnValue, class OnError>
void onSettled(async::Future<T> future, OnValue onValue, OnError onError) {
  future.onComplete([onValue = std::move(onValue), onError = std::move(onError)](
                        const async::Future<T>& done) mutable {
    if (done.hasError()) {
      onError(done.errorPtr());
    } else {
      onValue(done.get());
    }
  });
}

template <class T, class OnData, class OnError>
async::Subscription listenStream(const async::Stream<T>& stream, OnData onData, OnError onError) {
  return stream.listen(std::move(onData), std::move(onError));
}

template <class N>
class AsyncNotifierElement;

// Shared by the asynchronous kinds: the loading protocol, superseded
// results, and the waiters of `future()`.
template <class T>
class AsyncElement : public StateElement<AsyncValue<T>> {
 public:
  // A future of the current build's result (at once when not loading).
  async::Future<T> future() {
    const auto& state = this->state();
    if (!state.isLoading()) {
      if (state.hasError()) return async::Future<T>::error(state.error());
      return async::Future<T>::value(*state.value());
    }
    waiters_.emplace_back();
    return waiters_.back().future();
  }
  std::uint64_t generation() const { return generation_; }

  // Publishes a new state; settles the waiters when it is not loading.
  void settle(AsyncValue<T> next) {
    if (this->isDisposed()) return;
    if (this->isBuilding()) {
      // A synchronous stream event or a notifier inside its build.
      changedDuringBuild_ = this->store(std::move(next)) || changedDuringBuild_;
    } else {
      this->setStateFromOutside(std::move(next));
    }
    completeWaiters();
  }

 protected:
  AsyncValue<T> current() const {
    const auto& state = this->rawState();
    return state ? *state : AsyncValue<T>::loading();
  }
  // Follows `future`: its result becomes the state unless this build has
  // been superseded. `keepAlive` is held until then (the builder or the
  // notifier a coroutine frame may still use).
  void follow(async::Future<T> future, std::shared_ptr<void> keepAlive) {
    std::weak_ptr<BuildScope> scope = this->currentScope();
    auto self = this;
    auto live = [scope, self] {
      auto s = scope.lock();
      return s && s->alive && s->element == self;
    };
    detail::onSettled(
        std::move(future),
        [live, self, keepAlive](T value) {
          if (live()) self->settle(AsyncValue<T>::data(std::move(value)));
        },
        [live, self, keepAlive](std::exception_ptr error) {
          if (live()) self->settle(self->current().withError(std::move(error)));
        });
  }

  AsyncElement() = default;
  // Data at once on every build, without a loading state.
  explicit AsyncElement(T immediate) : immediate_(std::move(immediate)) {}

  // Starts the kind's work for one build; what it throws becomes the error state.
  virtual void startBuild(const Ref& ref) = 0;

  void onElementDisposed() override {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) {
      waiter.completeError(std::make_exception_ptr(StateError(this->name() + " was disposed")));
    }
    StateElement<AsyncValue<T>>::onElementDisposed();
  }

 private:
  // Marks the start of a build: loading, keeping what was there.
  void beginBuild() {
    ++generation_;
    const auto& previous = this->rawState();
    changedDuringBuild_ = this->store(previous ? previous->toLoading() : AsyncValue<T>::loading());
  }
  ElementBase::BuildOutcome endBuild() {
    completeWaiters();
    return {std::exchange(changedDuringBuild_, false), nullptr};
  }
  void failBuild(std::exception_ptr error) { settle(current().withError(std::move(error))); }

  ElementBase::BuildOutcome performBuild(const Ref& ref) final {
    beginBuild();
    if (immediate_) {
      settle(AsyncValue<T>::data(*immediate_));
      return endBuild();
    }
    try {
      startBuild(ref);
    } catch (...) {
      failBuild(std::current_exception());
    }
    return endBuild();
  }

  void completeWaiters() {
    if (waiters_.empty()) return;
    const auto& state = this->state();
    if (state.isLoading()) return;
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) {
      if (state.hasError()) {
        waiter.completeError(state.error());
      } else {
        waiter.complete(*state.value());
      }
    }
  }

  std::optional<T> immediate_;
  std::vector<async::Promise<T>> waiters_;
  std::uint64_t generation_ = 0;
  bool changedDuringBuild_ = false;
};

template <class T>
class FutureElement final : public AsyncElement<T> {
 public:
  using Builder = std::function<async::Future<T>(Ref)>;
  explicit FutureElement(Builder build) : build_(std::make_shared<Builder>(std::move(build))) {}
  explicit FutureElement(T value) : AsyncElement<T>(std::move(value)) {}

 private:
  void startBuild(const Ref& ref) override { this->follow((*build_)(ref), build_); }

  std::shared_ptr<Builder> build_;
};

template <class T>
class StreamElement final : public AsyncElement<T> {
 public:
  using Builder = std::function<async::Stream<T>(Ref)>;
  explicit StreamElement(Builder build) : build_(std::move(build)) {}
  explicit StreamElement(T value) : AsyncElement<T>(std::move(value)) {}

 private:
  void startBuild(const Ref& ref) override {
    auto stream = build_(ref);
    ref.onDispose([this] { subscription_.reset(); });
    subscription_.emplace(detail::listenStream(
        stream, [this](T value) { this->settle(AsyncValue<T>::data(std::move(value))); },
        [this](std::exception_ptr error) { this->settle(this->current().withError(std::move(error))); }));
  }

  void onElementDisposed() override {
    subscription_.reset();
    AsyncElement<T>::onElementDisposed();
  }

  Builder build_;
  std::optional<async::Subscription> subscription_;
};

}  // namespace detail

// Listenable as a Future<T> of the provider's current build.
template <class P>
class FutureOf {
 public:
  using Source = P;
  using Element = typename P::Element;
  using Value = async::Future<typename P::ValueType>;

  explicit FutureOf(P provider) : provider_(std::move(provider)) {}
  const P& source() const { return provider_; }
  Value project(Element& element) const { return element.future(); }
  std::function<bool()> changeTracker(Element& element) const {
    return [e = &element, last = element.generation()]() mutable {
      return std::exchange(last, e->generation()) != e->generation();
    };
  }

 private:
  P provider_;
};

namespace detail {

// FutureProvider and StreamProvider: a builder of a Future<T> or a Stream<T>.
template <class Derived, class T, class E>
class AsyncBuilderProviderOf : public BuilderProviderOf<Derived, AsyncValue<T>, E> {
  using Base = BuilderProviderOf<Derived, AsyncValue<T>, E>;

 public:
  using ValueType = T;
  using Base::Base;

  // FutureProvider: the current build's result; StreamProvider: its first event.
  FutureOf<Derived> future() const { return FutureOf<Derived>(this->source()); }

  // Data at once, without a loading state.
  Override overrideWithValue(T value) const {
    return Override(*this, [value = std::move(value)] { return std::make_unique<E>(value); });
  }
};

}  // namespace detail

template <class T>
class FutureProvider
    : public detail::AsyncBuilderProviderOf<FutureProvider<T>, T, detail::FutureElement<T>> {
  using Base = detail::AsyncBuilderProviderOf<FutureProvider<T>, T, detail::FutureElement<T>>;

 public:
  using Base::Base;
};

template <class T>
class StreamProvider
    : public detail::AsyncBuilderProviderOf<StreamProvider<T>, T, detail::StreamElement<T>> {
  using Base = detail::AsyncBuilderProviderOf<StreamProvider<T>, T, detail::StreamElement<T>>;

 public:
  using Base::Base;
};

// A notifier whose state is an AsyncValue<T>. The instance survives
// rebuilds; `build` runs again and its result replaces the state (the
// previous value stays visible, refreshing, until then).
template <class T>
class AsyncNotifier {
 public:
  using ValueType = T;

  AsyncNotifier() = default;
  AsyncNotifier(const AsyncNotifier&) = delete;
  AsyncNotifier& operator=(const AsyncNotifier&) = delete;
  virtual ~AsyncNotifier() = default;

  // May be a coroutine; the notifier stays alive until it finishes.
  virtual async::Future<T> build() = 0;

  bool mounted() const { return host_ != nullptr; }

 protected:
  const Ref& ref() const {
    if (!host_) throw StateError("Notifier used after its provider was disposed");
    return ref_;
  }
  // The current state (loading with the previous value while building).
  const AsyncValue<T>& state() const {
    if (host_) return host_->state();
    if (last_) return *last_;
    throw StateError("Notifier used after its provider was disposed");
  }
  // Replaces the state; ignored once disposed.
  void setState(AsyncValue<T> next) {
    if (host_) host_->settle(std::move(next));
  }

 private:
  template <class>
  friend class detail::AsyncNotifierElement;
  detail::AsyncElement<T>* host_ = nullptr;
  Ref ref_;
  std::optional<AsyncValue<T>> last_;
};

namespace detail {

template <class N>
class AsyncNotifierElement final : public AsyncElement<typename N::ValueType> {
  using T = typename N::ValueType;

 public:
  using Factory = std::function<std::shared_ptr<N>()>;
  explicit AsyncNotifierElement(Factory factory) : factory_(std::move(factory)) {}

  std::shared_ptr<N> notifier() const {
    if (!notifier_) throw StateError(this->name() + " has no notifier");
    return notifier_;
  }

 private:
  void startBuild(const Ref& ref) override {
    if (!notifier_) {
      auto created = factory_();
      if (!created) throw StateError(this->name() + " notifier factory returned nothing");
      // One notifier, one host: sharing it would let the containers take it from each other.
      if (created->host_) throw StateError(this->name() + " notifier is already mounted in another container");
      notifier_ = std::move(created);
      notifier_->host_ = this;
    }
    notifier_->ref_ = ref;
    this->follow(notifier_->build(), notifier_);
  }

  void onElementDisposed() override {
    if (notifier_) {
      notifier_->last_ = this->current();
      notifier_->host_ = nullptr;
      notifier_->ref_ = Ref();
      notifier_.reset();
    }
    AsyncElement<T>::onElementDisposed();
  }

  Factory factory_;
  std::shared_ptr<N> notifier_;
};

}  // namespace detail

template <class N>
class AsyncNotifierProvider
    : public detail::NotifierProviderOf<AsyncNotifierProvider<N>,
                                        AsyncValue<typename N::ValueType>,
                                        detail::AsyncNotifierElement<N>, N> {
  using Base = detail::NotifierProviderOf<AsyncNotifierProvider<N>,
                                          AsyncValue<typename N::ValueType>,
                                          detail::AsyncNotifierElement<N>, N>;

 public:
  using ValueType = typename N::ValueType;
  using Base::Base;

  FutureOf<AsyncNotifierProvider> future() const { return FutureOf<AsyncNotifierProvider>(*this); }
};

}  // namespace yosk::di
