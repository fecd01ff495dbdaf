#include "features/playback_host/data/provisioning_identifiers.h"

#include <array>

#include "core/utils/errors.h"
#include "core/utils/uuid.h"

namespace yosk::playback_host {
namespace {

constexpr const char* kInvalidUuid = "invalid UUID";

bool isVersion4(std::string_view bytes) {
  const auto b6 = static_cast<std::uint8_t>(bytes[6]);
  const auto b8 = static_cast<std::uint8_t>(bytes[8]);
  return (b6 & 0xF0) == 0x40 && (b8 & 0xC0) == 0x80;
}

utils::Uuid::Bytes toArray(std::string_view bytes) {
  utils::Uuid::Bytes out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
  return out;
}

std::string toString(const utils::Uuid::Bytes& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

SecureRandomSource systemSecureRandom() {
  return [](std::span<std::uint8_t> out) { utils::secureRandomBytes(out.data(), out.size()); };
}

bool isCanonicalUuidText(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string uuidText(std::string_view bytes) {
  if (bytes.size() != 16) throw FormatError(kInvalidUuid);
  return utils::Uuid(toArray(bytes)).toString();
}

std::string uuidBytes(std::string_view text) {
  // The shared parser accepts either case; provisioning accepts one spelling only.
  if (!isCanonicalUuidText(text)) throw FormatError(kInvalidUuid);
  return toString(utils::Uuid::parse(text).bytes());
}

std::string uuidV4Bytes(std::string_view text) {
  std::string bytes = uuidBytes(text);
  if (!isVersion4(bytes)) throw FormatError("invalid UUIDv4");
  return bytes;
}

std::string canonicalCustomerId(std::string_view text, const char* name) {
  if (!isCanonicalUuidText(text)) throw ArgumentError(name, "must be a canonical UUID");
  return std::string(text);
}

RecoveryOperationId RecoveryOperationId::generate(const SecureRandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  random(bytes);
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::string wire = toString(bytes);
  std::string text = uuidText(wire);
  return RecoveryOperationId(std::move(text), std::move(wire));
}

RecoveryOperationId RecoveryOperationId::parse(std::string_view text) {
  std::string bytes = uuidV4Bytes(text);
  return RecoveryOperationId(std::string(text), std::move(bytes));
}

RecoveryOperationId RecoveryOperationId::fromWire(std::string_view bytes) {
  if (bytes.size() != 16 || !isVersion4(bytes)) throw FormatError("invalid provisioning operation identifier");
  return RecoveryOperationId(uuidText(bytes), std::string(bytes));
}

}  // namespace yosk::playback_host
