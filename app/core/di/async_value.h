#pragma once
// The state of an asynchronous provider: loading, data or error. A reload
// keeps the previous value (or error) and is *refreshing*; *settled* means
// data that is not being reloaded.
#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/di/comparable.h"
#include "core/utils/errors.h"

namespace yosk::di {

template <class T>
class AsyncValue {
 public:
  using ValueType = T;

  // The first load, with nothing before it.
  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) {
    AsyncValue v;
    v.value_ = std::move(value);
    v.loading_ = false;
    return v;
  }
  static AsyncValue error(std::exception_ptr error) {
    AsyncValue v;
    v.error_ = std::move(error);
    v.loading_ = false;
    return v;
  }

  // A reload has begun: keeps the value and the error, marks it loading.
  AsyncValue toLoading() const {
    AsyncValue v = *this;
    v.loading_ = true;
    return v;
  }
  // A failure that keeps the previous value, if there was one.
  AsyncValue withError(std::exception_ptr error) const {
    AsyncValue v;
    v.value_ = value_;
    v.error_ = std::move(error);
    v.loading_ = false;
    return v;
  }

  bool isLoading() const { return loading_; }
  bool hasValue() const { return value_.has_value(); }
  bool hasError() const { return error_ != nullptr; }
  // Loading again while an earlier value or error is still shown.
  bool isRefreshing() const { return loading_ && (value_.has_value() || error_ != nullptr); }

  // The latest value, also while refreshing or after a failed reload.
  const T* value() const { return value_ ? &*value_ : nullptr; }
  // The value when it is data and not refreshing; nullptr otherwise.
  const T* settled() const { return !loading_ && !error_ && value_ ? &*value_ : nullptr; }
  std::exception_ptr error() const { return error_; }

  // The value; rethrows the error; StateError while nothing has loaded.
  const T& requireValue() const {
    if (error_) std::rethrow_exception(error_);
    if (!value_) throw StateError("AsyncValue has no value yet");
    return *value_;
  }

  // The same state with f applied to the value (kept or not); loading,
  // refreshing and the error carry over.
  template <class F>
  auto map(F f) const -> AsyncValue<std::decay_t<std::invoke_result_t<F&, const T&>>> {
    using U = std::decay_t<std::invoke_result_t<F&, const T&>>;
    AsyncValue<U> out = value_ ? AsyncValue<U>::data(f(*value_)) : AsyncValue<U>::loading();
    if (error_) out = out.withError(error_);
    return loading_ ? out.toLoading() : out;
  }

  friend bool operator==(const AsyncValue& a, const AsyncValue& b)
    requires detail::isComparable<T>
  {
    return a.loading_ == b.loading_ && a.error_ == b.error_ && a.value_ == b.value_;
  }

 private:
  AsyncValue() = default;

  std::optional<T> value_;
  std::exception_ptr error_;
  bool loading_ = true;
};

namespace detail {
template <class T>
struct IsComparable<AsyncValue<T>> : IsComparable<T> {};
}  // namespace detail

}  // namespace yosk::di
