#pragma once
// A notifier provider: a notifier object holding an immutable state. The
// notifier is created once per container; `build` runs at creation and again
// on every rebuild (a watched dependency changed, or an invalidation), on the
// same notifier. Screens watch the state and call the notifier's methods.
//
//   class Counter : public Notifier<int> {
//    public:
//     int build() override { return 0; }
//     void increment() { setState(state() + 1); }
//   };
//   inline const auto counterProvider = NotifierProvider<Counter>("counterProvider");
//   ...
//   container.read(counterProvider.notifier())->increment();
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/di/provider_container.h"

namespace yosk::di {
namespace detail {
template <class N>
class NotifierElement;
}

template <class S>
class Notifier {
 public:
  using StateType = S;

  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  virtual ~Notifier() = default;

  // The state of a new build. May read the previous state with state().
  virtual S build() = 0;

  // False once the provider is disposed; later setState calls are ignored.
  bool mounted() const { return host_ != nullptr; }

 protected:
  // The Ref of the current build; StateError once disposed.
  const Ref& ref() const {
    if (!host_) throw StateError("Notifier used after its provider was disposed");
    return ref_;
  }
  // The current state; rethrows the error of a failed build. After disposal,
  // the last state (late callbacks may still look at it).
  const S& state() const {
    if (host_) return host_->state();
    if (last_) return *last_;
    throw StateError("Notifier used after its provider was disposed");
  }
  // Replaces the state; watchers and listeners hear of it when it differs
  // (== where S has it). Refused inside build().
  void setState(S next) {
    if (host_) host_->setStateFromOutside(std::move(next));
  }

 private:
  template <class>
  friend class detail::NotifierElement;
  detail::StateElement<S>* host_ = nullptr;
  Ref ref_;
  std::optional<S> last_;
};

namespace detail {

template <class N>
class NotifierElement final : public StateElement<typename N::StateType> {
 public:
  using Factory = std::function<std::shared_ptr<N>()>;
  explicit NotifierElement(Factory factory) : factory_(std::move(factory)) {}

  std::shared_ptr<N> notifier() const {
    if (!notifier_) {
      if (auto error = this->buildError()) std::rethrow_exception(error);
      throw StateError(this->name() + " has no notifier");
    }
    return notifier_;
  }

 private:
  ElementBase::BuildOutcome performBuild(const Ref& ref) override {
    try {
      if (!notifier_) {
        auto created = factory_();
        if (!created) throw StateError(this->name() + " notifier factory returned nothing");
        notifier_ = std::move(created);
        notifier_->host_ = this;
      }
      notifier_->ref_ = ref;
      return {this->store(notifier_->build()), nullptr};
    } catch (...) {
      auto error = std::current_exception();
      this->storeError(error);
      return {true, error};
    }
  }

  void onElementDisposed() override {
    if (notifier_) {
      if (this->hasState()) notifier_->last_ = this->state();
      notifier_->host_ = nullptr;
      notifier_->ref_ = Ref();
      notifier_.reset();
    }
    StateElement<typename N::StateType>::onElementDisposed();
  }

  Factory factory_;
  std::shared_ptr<N> notifier_;
};

}  // namespace detail

// Listenable as the notifier object itself; it never changes.
template <class P>
class NotifierOf {
 public:
  using Source = P;
  using Element = typename P::Element;
  using Value = std::shared_ptr<typename P::NotifierType>;

  explicit NotifierOf(P provider) : provider_(std::move(provider)) {}
  const P& source() const { return provider_; }
  Value project(Element& element) const { return element.notifier(); }
  std::function<bool()> changeTracker(Element&) const {
    return [] { return false; };
  }

 private:
  P provider_;
};

namespace detail {

// NotifierProvider and AsyncNotifierProvider: element E holds a notifier
// made by a factory, on its first build.
template <class Derived, class S, class E, class N>
class NotifierProviderOf : public ProviderOf<Derived, S, E> {
  using Base = ProviderOf<Derived, S, E>;

 public:
  using NotifierType = N;
  using Factory = std::function<std::shared_ptr<N>()>;
  template <class Arg>
  using FamilyBuilder = std::function<std::shared_ptr<N>(const Arg&)>;

  explicit NotifierProviderOf(std::string name, Disposal disposal = Disposal::keepAlive)
    requires std::default_initializable<N>
      : NotifierProviderOf(std::move(name), [] { return std::make_shared<N>(); }, disposal) {}
  NotifierProviderOf(std::string name, Factory factory, Disposal disposal = Disposal::keepAlive)
      : Base(std::move(name), disposal), factory_(std::move(factory)) {}
  NotifierProviderOf(FamilyMember member, Factory factory)
      : Base(std::move(member)), factory_(std::move(factory)) {}

  NotifierOf<Derived> notifier() const { return NotifierOf<Derived>(this->source()); }

  // A different notifier (a fake deriving from N, or one built with other
  // collaborators) for this container.
  Override overrideWith(Factory factory) const {
    return Override(*this, [factory = std::move(factory)] { return std::make_unique<E>(factory); });
  }

  std::unique_ptr<ElementBase> createElement() const { return std::make_unique<E>(factory_); }

  template <class Arg>
  static Factory bindFamily(const FamilyBuilder<Arg>& build, Arg arg) {
    return [build, arg = std::move(arg)] { return build(arg); };
  }
  template <class Arg>
  static FamilyBuilder<Arg> defaultFamilyBuilder()
    requires std::constructible_from<N, const Arg&>
  {
    return [](const Arg& arg) { return std::make_shared<N>(arg); };
  }

 private:
  Factory factory_;
};

}  // namespace detail

template <class N>
class NotifierProvider
    : public detail::NotifierProviderOf<NotifierProvider<N>, typename N::StateType,
                                        detail::NotifierElement<N>, N> {
  using Base = detail::NotifierProviderOf<NotifierProvider<N>, typename N::StateType,
                                          detail::NotifierElement<N>, N>;

 public:
  using Base::Base;
};

}  // namespace yosk::di
