#pragma once
// Text or bytes that hold a secret (a device token, a refresh token, the
// installation secret): every copy overwrites its buffer with zeros when it
// goes away or is wiped. Copies are allowed so that value types can carry
// one; each copy wipes its own buffer.
#include <string>
#include <string_view>

#include "core/storage/sealed_box.h"

namespace yosk::playback_host {

// Overwrites a string's bytes with zeros and empties it.
inline void wipeString(std::string& text) {
  storage::wipeMemory(text.data(), text.size());
  text.clear();
}

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { wipeString(other.text_); }
  SecretString& operator=(const SecretString& other) {
    if (this != &other) {
      wipe();
      text_ = other.text_;
    }
    return *this;
  }
  SecretString& operator=(SecretString&& other) noexcept {
    if (this != &other) {
      wipe();
      text_ = std::move(other.text_);
      wipeString(other.text_);
    }
    return *this;
  }
  ~SecretString() { wipe(); }

  const std::string& value() const { return text_; }
  std::string_view view() const { return text_; }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void wipe() noexcept { wipeString(text_); }

 private:
  std::string text_;
};

// Wipes the string when the scope ends (a local copy of a secret).
class WipeOnExit {
 public:
  explicit WipeOnExit(std::string& text) : text_(text) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() { wipeString(text_); }

 private:
  std::string& text_;
};

}  // namespace yosk::playback_host
