#pragma once
// An argument error that names the offending argument and carries its value,
// so callers and tests can tell which argument was refused without parsing text.
#include <optional>
#include <string>

#include "core/utils/errors.h"

namespace yosk::quenza {

class InvalidArgumentError : public ArgumentError {
 public:
  // `value` is shown in the text; never pass a secret.
  InvalidArgumentError(std::optional<std::string> name, std::optional<std::string> value,
                       std::string message)
      : ArgumentError(describe(name, value, message)),
        name_(std::move(name)),
        value_(std::move(value)),
        message_(std::move(message)) {}

  const std::optional<std::string>& name() const noexcept { return name_; }
  const std::optional<std::string>& value() const noexcept { return value_; }
  const std::string& message() const noexcept { return message_; }

 private:
  static std::string describe(const std::optional<std::string>& name,
                              const std::optional<std::string>& value, const std::string& message) {
    std::string text = name ? "Invalid argument (" + *name + "): " : "Invalid argument(s): ";
    text += message;
    if (value) text += ": \"" + *value + "\"";
    return text;
  }

  std::optional<std::string> name_;
  std::optional<std::string> value_;
  std::string message_;
};

}  // namespace yosk::quenza
