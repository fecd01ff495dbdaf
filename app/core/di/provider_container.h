#pragma once
// The provider container: lazily built, cached values with dependency
// tracking. See README.md in this folder for how features use it.
//
// Everything here belongs to the event loop thread. A container schedules its
// deferred work (rebuilding what a change made dirty, disposing unobserved
// auto-dispose providers) as microtasks on the current event loop.
#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/di/comparable.h"
#include "core/utils/errors.h"

namespace yosk::di {

class ElementBase;
class ProviderContainer;
class Ref;

// Whether a provider's value is kept while nothing observes it.
enum class Disposal {
  keepAlive,
  // Disposed (on the next microtask) once no listener and no watcher is left.
  autoDispose,
};

namespace detail {

// A family argument inside a provider's identity.
struct ArgKey {
  virtual ~ArgKey() = default;
  virtual bool less(const ArgKey& other) const = 0;
};

template <class A>
struct TypedArgKey final : ArgKey {
  explicit TypedArgKey(A v) : value(std::move(v)) {}
  bool less(const ArgKey& other) const override {
    return std::less<A>{}(value, static_cast<const TypedArgKey&>(other).value);
  }
  A value;
};

struct ProviderMeta {
  std::string name;
  Disposal disposal;
};

// Identity of a provider: its declaration (or its family's) and the argument.
struct ProviderKey {
  const ProviderMeta* origin = nullptr;
  std::shared_ptr<const ArgKey> arg;
};

struct ProviderKeyLess {
  bool operator()(const ProviderKey& a, const ProviderKey& b) const {
    if (a.origin != b.origin) return std::less<const ProviderMeta*>{}(a.origin, b.origin);
    if (!a.arg || !b.arg) return !a.arg && b.arg;
    return a.arg->less(*b.arg);
  }
};

// What a family hands to the member it makes.
struct FamilyMember {
  std::shared_ptr<const ProviderMeta> meta;
  std::shared_ptr<const ArgKey> arg;
};

// One build of one element; a Ref is valid while its scope is alive.
struct BuildScope {
  explicit BuildScope(ElementBase* e) : element(e) {}
  ElementBase* element;
  bool alive = true;
};

// A dependent's watch of an element; `changed` decides whether a
// notification makes the dependent dirty (selectors compare).
struct WatchLink {
  ElementBase* dependent;
  std::function<bool()> changed;
  bool active = true;
};

struct ListenerRecord {
  ProviderContainer* container = nullptr;
  ElementBase* target = nullptr;
  ElementBase* owner = nullptr;  // the element whose build listens, if any
  std::function<void()> onNotify;
  bool active = true;
};

template <class T>
bool sameValue(const T& a, const T& b) {
  if constexpr (isComparable<T>) {
    return a == b;
  } else {
    return false;
  }
}

}  // namespace detail

// Common part of every provider declaration. Providers are cheap values:
// copies share the identity of the declaration they were copied from.
class ProviderBase {
 public:
  const std::string& name() const { return meta_->name; }
  bool isAutoDispose() const { return meta_->disposal == Disposal::autoDispose; }
  const detail::ProviderKey& key() const { return key_; }

 protected:
  ProviderBase(std::string name, Disposal disposal)
      : meta_(std::make_shared<const detail::ProviderMeta>(
            detail::ProviderMeta{std::move(name), disposal})),
        key_{meta_.get(), nullptr} {}
  explicit ProviderBase(detail::FamilyMember member)
      : meta_(std::move(member.meta)), key_{meta_.get(), std::move(member.arg)} {}

 private:
  std::shared_ptr<const detail::ProviderMeta> meta_;
  detail::ProviderKey key_;
};

// Replaces how one provider is built inside one container. Made by the
// providers' overrideWithValue / overrideWith.
class Override {
 public:
  using ElementFactory = std::function<std::unique_ptr<ElementBase>()>;
  Override(const ProviderBase& provider, ElementFactory create)
      : key_(provider.key()), name_(provider.name()), create_(std::move(create)) {}
  const std::string& providerName() const { return name_; }

 private:
  friend class ProviderContainer;
  detail::ProviderKey key_;
  std::string name_;
  ElementFactory create_;
};

struct ListenOptions {
  // Call the listener at once with (nullopt, current value).
  bool fireImmediately = false;
  // Called with the error state; without it a listener ignores errors (a
  // failed build has already gone to the uncaught-error handler).
  std::function<void(std::exception_ptr)> onError = nullptr;
};

// A listener registration; closes on destruction.
class ProviderSubscription {
 public:
  ProviderSubscription() = default;
  ProviderSubscription(ProviderSubscription&& other) noexcept : record_(std::move(other.record_)) {}
  ProviderSubscription& operator=(ProviderSubscription&& other) noexcept {
    if (this != &other) {
      close();
      record_ = std::move(other.record_);
    }
    return *this;
  }
  ProviderSubscription(const ProviderSubscription&) = delete;
  ProviderSubscription& operator=(const ProviderSubscription&) = delete;
  ~ProviderSubscription() { close(); }

  void close();
  bool isActive() const {
    auto r = record_.lock();
    return r && r->active;
  }

 private:
  friend class ProviderContainer;
  explicit ProviderSubscription(std::weak_ptr<detail::ListenerRecord> record)
      : record_(std::move(record)) {}
  std::weak_ptr<detail::ListenerRecord> record_;
};

// The live instance of one provider inside one container.
class ElementBase {
 public:
  ElementBase() = default;
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;
  virtual ~ElementBase() = default;

  const std::string& name() const { return name_; }
  bool isBuilding() const { return building_; }
  bool isDisposed() const { return disposed_; }

 protected:
  struct BuildOutcome {
    bool changed = false;
    // A synchronous build failure, reported once as uncaught.
    std::exception_ptr error;
  };

  // Runs the provider's build with `ref` and stores the result; never throws.
  virtual BuildOutcome performBuild(const Ref& ref) = 0;
  // Releases what the element holds: its state, a notifier, waiters.
  virtual void onElementDisposed() {}

  // Tells watchers and listeners that the state changed outside a build.
  void stateChanged();
  // The scope of the current build (used by asynchronous completions to
  // recognise a superseded build).
  const std::shared_ptr<detail::BuildScope>& currentScope() const { return scope_; }

 private:
  friend class ProviderContainer;
  friend class Ref;

  ProviderContainer* container_ = nullptr;
  detail::ProviderKey key_;
  std::string name_;
  bool autoDispose_ = false;
  std::uint64_t creationIndex_ = UINT64_MAX;
  bool created_ = false;
  bool dirty_ = false;
  bool building_ = false;
  bool disposed_ = false;
  std::uint64_t notifications_ = 0;  // changes announced so far
  std::shared_ptr<detail::BuildScope> scope_;
  std::vector<ElementBase*> dependencies_;
  std::vector<std::shared_ptr<detail::WatchLink>> watchers_;
  std::vector<std::shared_ptr<detail::ListenerRecord>> listeners_;
  std::vector<std::shared_ptr<detail::ListenerRecord>> ownedListeners_;
  std::vector<std::function<void()>> onDispose_;
};

namespace detail {

// An element holding a state value of type S, or the error of its build.
template <class S>
class StateElement : public ElementBase {
 public:
  // The state; rethrows the build's error.
  const S& state() const {
    if (error_) std::rethrow_exception(error_);
    if (!state_) throw StateError(name() + " has no state");
    return *state_;
  }
  bool hasState() const { return state_.has_value() && !error_; }
  std::exception_ptr buildError() const { return error_; }

  // A change from outside a build (a notifier, an asynchronous completion).
  // Ignored once disposed; refused while the element builds.
  void setStateFromOutside(S next) {
    if (isDisposed()) return;
    if (isBuilding()) throw StateError(name() + " cannot change its state while it builds");
    if (store(std::move(next))) stateChanged();
  }

 protected:
  // Returns whether the state changed (values compared with == when possible).
  bool store(S next) {
    const bool changed = error_ || !state_ || !sameValue(*state_, next);
    state_ = std::move(next);
    error_ = nullptr;
    return changed;
  }
  void storeError(std::exception_ptr e) { error_ = std::move(e); }

  const std::optional<S>& rawState() const { return state_; }
  void onElementDisposed() override {
    state_.reset();
    error_ = nullptr;
  }

 private:
  std::optional<S> state_;
  std::exception_ptr error_;
};

}  // namespace detail

template <class P, class F>
class Selected;

// Base of the provider kinds: a provider is listenable as its whole state.
//
// A "listenable" L (a provider, `p.select(f)`, `p.notifier()`,
// `p.future()`) offers: `L::Source` (the provider type), `L::Value`,
// `source()`, `project(element)` and `changeTracker(element)`.
template <class Derived, class S, class E>
class ProviderOf : public ProviderBase {
 public:
  using State = S;
  using Value = S;
  using Element = E;
  using Source = Derived;

  const Derived& source() const { return static_cast<const Derived&>(*this); }
  S project(E& element) const { return element.state(); }
  std::function<bool()> changeTracker(E&) const {
    return [] { return true; };
  }

  // Listenable as `f(state)`: watchers rebuild, and listeners hear, only when
  // the selected value changes (compared with ==).
  template <class F>
  Selected<Derived, F> select(F f) const {
    return Selected<Derived, F>(source(), std::move(f));
  }

 protected:
  using ProviderBase::ProviderBase;
};

template <class P, class F>
class Selected {
 public:
  using Source = P;
  using Element = typename P::Element;
  using Value = std::decay_t<std::invoke_result_t<const F&, const typename P::State&>>;
  static_assert(detail::isComparable<Value>, "a selected value must be comparable with ==");

  Selected(P provider, F f) : provider_(std::move(provider)), f_(std::move(f)) {}

  const P& source() const { return provider_; }
  Value project(Element& element) const { return f_(element.state()); }
  std::function<bool()> changeTracker(Element& element) const {
    std::optional<Value> last;
    try {
      last = project(element);
    } catch (...) {
    }
    return [f = f_, e = &element, last = std::move(last)]() mutable {
      std::optional<Value> next;
      try {
        next = f(e->state());
      } catch (...) {
        last.reset();
        return true;
      }
      if (last && *last == *next) return false;
      last = std::move(next);
      return true;
    };
  }

 private:
  P provider_;
  F f_;
};

// What a build sees: reads, watches and listens to other providers, and
// registers clean-up. A Ref is a cheap handle; copies may be kept in
// callbacks. Once its build has ended (rebuild or disposal) `mounted()` is
// false, reads throw StateError, and invalidations are ignored.
class Ref {
 public:
  Ref() = default;

  // The value, and a dependency: this provider rebuilds when it changes.
  template <class L>
  typename L::Value watch(const L& listenable) const;
  // The value, without a dependency.
  template <class L>
  typename L::Value read(const L& listenable) const;
  // Calls onChange(previous, next) on every change, until this build ends.
  template <class L, class F>
  void listen(const L& listenable, F onChange, ListenOptions options = {}) const;
  // Runs before the next rebuild and at disposal, in registration order.
  void onDispose(std::function<void()> callback) const;
  // Marks this provider dirty; it rebuilds on the next read or microtask.
  void invalidateSelf() const;
  template <class P>
  void invalidate(const P& provider) const;
  // True when the provider has been created in this container (never creates it).
  template <class P>
  bool exists(const P& provider) const;

  bool mounted() const { return scope_ && scope_->alive; }

 private:
  friend class ProviderContainer;
  explicit Ref(std::shared_ptr<detail::BuildScope> scope) : scope_(std::move(scope)) {}
  ElementBase& self() const;
  std::shared_ptr<detail::BuildScope> scope_;
};

struct ContainerOptions {
  // Receives every build failure (once per failed build) and exceptions
  // thrown by listeners. Default: the event loop's uncaught-error handler.
  std::function<void(std::exception_ptr)> onUncaughtError = nullptr;
};

class ProviderContainer {
 public:
  // Overrides replace how the named providers are built in this container;
  // a provider overridden twice is refused with ArgumentError.
  explicit ProviderContainer(std::vector<Override> overrides = {}, ContainerOptions options = {});
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;
  ~ProviderContainer();

  // The current value (building the provider on first use); rethrows the
  // error of a failed build.
  template <class L>
  typename L::Value read(const L& listenable);
  // Calls onChange(previous, next) on every change while the subscription is
  // open. Never throws for a failed build: see ListenOptions::onError.
  template <class L, class F>
  [[nodiscard]] ProviderSubscription listen(const L& listenable, F onChange,
                                            ListenOptions options = {});
  // Marks the provider dirty when it exists; it rebuilds on the next read or
  // microtask (an unobserved auto-dispose provider is disposed instead).
  template <class P>
  void invalidate(const P& provider);
  template <class P>
  bool exists(const P& provider) const;

  // Disposes every provider, dependents before their dependencies (reverse
  // creation order), running every onDispose of the current builds.
  void dispose();
  bool isDisposed() const { return disposed_; }

 private:
  friend class ElementBase;
  friend class ProviderSubscription;
  friend class Ref;
  struct DepthGuard;

  template <class P>
  typename P::Element& resolve(const P& provider);
  // Finds or creates the element, brings it up to date and checks for cycles.
  template <class P>
  typename P::Element& resolveFresh(const P& provider);
  template <class L, class F>
  std::shared_ptr<detail::ListenerRecord> attachListener(const L& listenable,
                                                         typename L::Element& element,
                                                         ElementBase* owner, F onChange,
                                                         ListenOptions options);

  ElementBase* find(const detail::ProviderKey& key) const;
  ElementBase& create(const ProviderBase& provider,
                      const std::function<std::unique_ptr<ElementBase>()>& makeDefault);
  void requireUsable(const ElementBase& element) const;
  void build(ElementBase& element);
  void ensureFresh(ElementBase& element);
  void markDirty(ElementBase& element);
  void notifyChanged(ElementBase& element);
  void addWatch(ElementBase& dependent, ElementBase& dependency, std::function<bool()> changed);
  std::shared_ptr<detail::ListenerRecord> addListener(ElementBase& target, ElementBase* owner,
                                                      std::function<void()> onNotify);
  void removeListener(detail::ListenerRecord& record);
  void tearDownBuild(ElementBase& element);
  void disposeElement(ElementBase& element);
  void destroyElement(ElementBase& element);
  void scheduleAutoDisposeCheck(ElementBase& element);
  void scheduleFlush();
  void flush();
  // Releases the elements of a disposal that ran inside a build or a
  // notification, on the next microtask.
  void scheduleBurial();
  void reportUncaught(std::exception_ptr error);
  void invalidateElement(ElementBase& element);
  // Debug builds assert that the container is used on its loop's thread.
  void checkThread() const;

  std::map<detail::ProviderKey, std::unique_ptr<ElementBase>, detail::ProviderKeyLess> elements_;
  std::map<detail::ProviderKey, Override, detail::ProviderKeyLess> overrides_;
  std::vector<ElementBase*> dirty_;
  std::vector<detail::ProviderKey> autoDisposeCandidates_;
  // Elements disposed while a build or a notification was on the stack.
  std::vector<std::unique_ptr<ElementBase>> graveyard_;
  ContainerOptions options_;
  std::thread::id thread_ = std::this_thread::get_id();
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // until disposal
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);  // until destruction
  std::uint64_t nextCreationIndex_ = 0;
  int depth_ = 0;  // builds and notifications in progress
  bool flushScheduled_ = false;
  bool disposing_ = false;
  bool disposed_ = false;
};

// ---- template definitions ----

template <class P>
typename P::Element& ProviderContainer::resolve(const P& provider) {
  ElementBase* element = find(provider.key());
  if (!element) {
    element = &create(provider, [&provider] { return provider.createElement(); });
  }
  return static_cast<typename P::Element&>(*element);
}

template <class P>
typename P::Element& ProviderContainer::resolveFresh(const P& provider) {
  checkThread();
  auto& element = resolve(provider);
  requireUsable(element);
  ensureFresh(element);
  return element;
}

template <class L>
typename L::Value ProviderContainer::read(const L& listenable) {
  auto& element = resolveFresh(listenable.source());
  scheduleAutoDisposeCheck(element);
  return listenable.project(element);
}

template <class L, class F>
std::shared_ptr<detail::ListenerRecord> ProviderContainer::attachListener(
    const L& listenable, typename L::Element& element, ElementBase* owner, F onChange,
    ListenOptions options) {
  using V = typename L::Value;
  static_assert(std::is_invocable_v<F&, const std::optional<V>&, const V&>,
                "a listener takes (const std::optional<V>& previous, const V& next)");
  auto last = std::make_shared<std::optional<V>>();
  try {
    *last = listenable.project(element);
  } catch (...) {
  }
  auto callback = std::make_shared<F>(std::move(onChange));
  auto onNotify = [listenable, e = &element, changed = listenable.changeTracker(element), last,
                   callback, onError = options.onError]() mutable {
    if (!changed()) return;
    std::optional<V> next;
    try {
      next = listenable.project(*e);
    } catch (...) {
      if (onError) onError(std::current_exception());
      return;
    }
    std::optional<V> previous = std::exchange(*last, next);
    (*callback)(previous, *next);
  };
  auto record = addListener(element, owner, std::move(onNotify));
  if (options.fireImmediately) {
    try {
      if (last->has_value()) {
        (*callback)(std::optional<V>{}, **last);
      } else if (options.onError) {
        try {
          (void)listenable.project(element);
        } catch (...) {
          options.onError(std::current_exception());
        }
      }
    } catch (...) {
      reportUncaught(std::current_exception());
    }
  }
  return record;
}

template <class L, class F>
ProviderSubscription ProviderContainer::listen(const L& listenable, F onChange,
                                               ListenOptions options) {
  auto& element = resolveFresh(listenable.source());
  auto record = attachListener(listenable, element, nullptr, std::move(onChange), std::move(options));
  return ProviderSubscription(record);
}

template <class P>
void ProviderContainer::invalidate(const P& provider) {
  checkThread();
  if (ElementBase* element = find(provider.key())) invalidateElement(*element);
}

template <class P>
bool ProviderContainer::exists(const P& provider) const {
  const ElementBase* element = find(provider.key());
  return element && !element->isDisposed();
}

template <class L>
typename L::Value Ref::watch(const L& listenable) const {
  ElementBase& me = self();
  ProviderContainer& container = *me.container_;
  auto& element = container.resolveFresh(listenable.source());
  container.addWatch(me, element, listenable.changeTracker(element));
  return listenable.project(element);
}

template <class L>
typename L::Value Ref::read(const L& listenable) const {
  return self().container_->read(listenable);
}

template <class L, class F>
void Ref::listen(const L& listenable, F onChange, ListenOptions options) const {
  ElementBase& me = self();
  ProviderContainer& container = *me.container_;
  auto& element = container.resolveFresh(listenable.source());
  container.attachListener(listenable, element, &me, std::move(onChange), std::move(options));
}

template <class P>
void Ref::invalidate(const P& provider) const {
  if (!mounted()) return;
  scope_->element->container_->invalidate(provider);
}

template <class P>
bool Ref::exists(const P& provider) const {
  return self().container_->exists(provider);
}

}  // namespace yosk::di
