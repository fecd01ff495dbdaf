#pragma once
// A plain provider: a value built from a Ref.
//
//   inline const auto greetingProvider = Provider<std::string>(
//       "greetingProvider", [](Ref ref) { return "Hello " + ref.watch(nameProvider); });
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "core/di/provider_container.h"

namespace yosk::di {
namespace detail {

template <class T>
class ValueElement final : public StateElement<T> {
 public:
  using Builder = std::function<T(Ref)>;
  explicit ValueElement(Builder build) : build_(std::move(build)) {}

 private:
  ElementBase::BuildOutcome performBuild(const Ref& ref) override {
    try {
      return {this->store(build_(ref)), nullptr};
    } catch (...) {
      auto error = std::current_exception();
      this->storeError(error);
      return {true, error};
    }
  }

  Builder build_;
};

// A provider kind whose element E is made from E's builder (Ref to the value,
// a Future or a Stream); overriding puts another builder in its place.
template <class Derived, class S, class E>
class BuilderProviderOf : public ProviderOf<Derived, S, E> {
  using Base = ProviderOf<Derived, S, E>;

 public:
  using Builder = typename E::Builder;
  template <class Arg>
  using FamilyBuilder = std::function<typename Builder::result_type(Ref, Arg)>;

  BuilderProviderOf(std::string name, Builder build, Disposal disposal = Disposal::keepAlive)
      : Base(std::move(name), disposal), build_(std::move(build)) {}
  BuilderProviderOf(FamilyMember member, Builder build)
      : Base(std::move(member)), build_(std::move(build)) {}

  Override overrideWith(Builder build) const {
    return Override(*this, [build = std::move(build)] { return std::make_unique<E>(build); });
  }

  std::unique_ptr<ElementBase> createElement() const { return std::make_unique<E>(build_); }

  template <class Arg>
  static Builder bindFamily(const FamilyBuilder<Arg>& build, Arg arg) {
    return [build, arg = std::move(arg)](Ref ref) { return build(std::move(ref), arg); };
  }

 private:
  Builder build_;
};

}  // namespace detail

template <class T>
class Provider : public detail::BuilderProviderOf<Provider<T>, T, detail::ValueElement<T>> {
  using Base = detail::BuilderProviderOf<Provider<T>, T, detail::ValueElement<T>>;

 public:
  using Base::Base;

  // Every read in the container gives this value (shared objects stay shared).
  Override overrideWithValue(T value) const {
    return this->overrideWith([value = std::move(value)](Ref) { return value; });
  }
};

}  // namespace yosk::di
