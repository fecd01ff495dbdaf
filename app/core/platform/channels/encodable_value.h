#pragma once
// A value of the standard method codec: the one currency of every channel
// between the host program and the app. Maps keep their wire order.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace yosk::channels {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::vector<std::pair<EncodableValue, EncodableValue>>;
using ByteList = std::vector<std::uint8_t>;

class EncodableValue {
 public:
  using Variant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                               ByteList, EncodableList, EncodableMap>;

  EncodableValue() = default;
  EncodableValue(std::nullptr_t) {}
  EncodableValue(bool v) : value_(v) {}
  EncodableValue(std::int32_t v) : value_(v) {}
  EncodableValue(std::int64_t v) : value_(v) {}
  EncodableValue(double v) : value_(v) {}
  EncodableValue(std::string v) : value_(std::move(v)) {}
  EncodableValue(const char* v) : value_(std::string(v)) {}
  EncodableValue(ByteList v) : value_(std::move(v)) {}
  EncodableValue(EncodableList v) : value_(std::move(v)) {}
  EncodableValue(EncodableMap v) : value_(std::move(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(value_); }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // Null when the value holds another type.
  template <typename T>
  const T* getIf() const {
    return std::get_if<T>(&value_);
  }
  template <typename T>
  T* getIf() {
    return std::get_if<T>(&value_);
  }
  const Variant& variant() const { return value_; }

  // For a map: the value under a string key, or null when absent or not a map.
  const EncodableValue* find(const std::string& key) const;

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) { return a.value_ == b.value_; }

 private:
  Variant value_;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const std::uint8_t* p, std::size_t n);
inline bool isValidUtf8(const std::string& s) {
  return isValidUtf8(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

}  // namespace yosk::channels
