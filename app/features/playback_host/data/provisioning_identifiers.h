#pragma once
// UUIDs of provisioning (operations, installations, customers, branches) in
// their one canonical form: 36 characters of lower-case hexadecimal digits
// in groups of 8-4-4-4-12. Bytes travel in std::string (16 of them). Every
// refusal is a FormatError with a fixed text that never quotes the input.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace yosk::playback_host {

// Fills the buffer with bytes from a secure random source.
using SecureRandomSource = std::function<void(std::span<std::uint8_t>)>;
// The operating system's secure random generator.
SecureRandomSource systemSecureRandom();

// The canonical text of exactly 16 bytes; FormatError "invalid UUID" otherwise.
std::string uuidText(std::string_view bytes);
// The 16 bytes of canonical UUID text; FormatError "invalid UUID" otherwise
// (upper-case digits, braces or missing hyphens included).
std::string uuidBytes(std::string_view text);
// As uuidBytes, then FormatError "invalid UUIDv4" unless version 4 of the
// RFC 4122 variant.
std::string uuidV4Bytes(std::string_view text);
bool isCanonicalUuidText(std::string_view text);

// The customer or branch id when it is canonical UUID text; otherwise
// ArgumentError (name, "must be a canonical UUID").
std::string canonicalCustomerId(std::string_view text, const char* name = "customerId");

// The id of one provisioning operation: a version-4 UUID, as text (what the
// recovery-key channel and the operation record carry) and as 16 bytes (the
// form of the service messages).
class RecoveryOperationId {
 public:
  static RecoveryOperationId generate(const SecureRandomSource& random = systemSecureRandom());
  // FormatError "invalid UUID" / "invalid UUIDv4".
  static RecoveryOperationId parse(std::string_view text);
  // FormatError "invalid provisioning operation identifier" unless exactly
  // 16 bytes of a version-4 UUID.
  static RecoveryOperationId fromWire(std::string_view bytes);

  const std::string& text() const { return text_; }
  // A fresh copy of the 16 bytes.
  std::string wireBytes() const { return bytes_; }

  friend bool operator==(const RecoveryOperationId& a, const RecoveryOperationId& b) { return a.text_ == b.text_; }

 private:
  RecoveryOperationId(std::string text, std::string bytes) : text_(std::move(text)), bytes_(std::move(bytes)) {}
  std::string text_;
  std::string bytes_;
};

}  // namespace yosk::playback_host
