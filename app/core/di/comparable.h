#pragma once
// Whether a state type can really be compared with ==. Standard containers
// declare == for any element type, so std::equality_comparable alone would
// accept a vector of something without ==, and fail to compile later.
#include <concepts>
#include <optional>
#include <ranges>
#include <type_traits>
#include <utility>

namespace yosk::di::detail {

template <class T>
struct IsComparable : std::bool_constant<std::equality_comparable<T>> {};

template <class T>
  requires std::ranges::range<T> && (!std::is_same_v<std::ranges::range_value_t<T>, T>)
struct IsComparable<T>
    : std::bool_constant<std::equality_comparable<T> &&
                         IsComparable<std::remove_cv_t<std::ranges::range_value_t<T>>>::value> {};

template <class T>
struct IsComparable<std::optional<T>> : IsComparable<T> {};

template <class A, class B>
struct IsComparable<std::pair<A, B>>
    : std::bool_constant<IsComparable<std::remove_cv_t<A>>::value && IsComparable<B>::value> {};

template <class T>
inline constexpr bool isComparable = IsComparable<T>::value;

}  // namespace yosk::di::detail
