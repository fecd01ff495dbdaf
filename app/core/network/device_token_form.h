#pragma once
#include <string>
#include <string_view>

#include "core/utils/errors.h"

namespace yosk::network {

// The fixed prefix of the service's device tokens (three lower-case letters
// and an underscore). The service fixes it; this is the one place it lives.
inline constexpr std::string_view kDeviceTokenPrefix = "ydt_";

// The prefix, at least one more character, no white space at either end.
bool isDeviceTokenForm(std::string_view token);

// An argument error that names the argument; its text never holds the value.
class NamedArgumentError : public ArgumentError {
 public:
  NamedArgumentError(std::string name, std::string message)
      : ArgumentError("Invalid argument (" + name + "): " + message), name_(std::move(name)), message_(std::move(message)) {}
  const std::string& name() const noexcept { return name_; }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string name_;
  std::string message_;
};

// Checks a bearer proof: non-empty and without surrounding white space.
const std::string& requireBearerProof(const std::string& proof);

}  // namespace yosk::network
