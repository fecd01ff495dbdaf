#pragma once
// The client instance id of the running process: a random version-4 UUID in
// lower-case text, made at first use and never stored. Every player of the
// process sends the same value; it changes with every start of the app.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace yosk::gateway {

// Fills 16 bytes from a cryptographically secure source.
using SecureRandomBytes = std::function<void(std::array<std::uint8_t, 16>&)>;

// Without a source, the operating system's secure random source.
std::string createAppProcessIdentity(const SecureRandomBytes& random = {});

// This process's identity (made once, on the first call).
const std::string& appProcessIdentity();

}  // namespace yosk::gateway
