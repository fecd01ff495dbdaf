#pragma once
// AES-256-GCM sealing of a whole file's content under a 32-byte key.
// Layout: "YSS1" | 12-byte random nonce | ciphertext | 16-byte tag; the magic
// is authenticated too. A wrong key or any change to the bytes fails to open.
#include <array>
#include <cstdint>
#include <span>

#include "core/storage/file_io.h"

namespace yosk::storage {

using SealKey = std::array<std::uint8_t, 32>;

// A byte buffer that is wiped when it goes away (plaintext of secrets).
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes() { wipe(); }

  Bytes& bytes() { return bytes_; }
  const Bytes& bytes() const { return bytes_; }
  void wipe();

 private:
  Bytes bytes_;
};

// A failure to seal or open; never carries any of the bytes.
class SealError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Bytes seal(const SealKey& key, std::span<const std::uint8_t> plaintext);
SecretBytes unseal(const SealKey& key, std::span<const std::uint8_t> sealed);

// Fills the buffer from the system's secure random source.
void fillRandom(std::span<std::uint8_t> out);

// Wipes memory that held a secret.
void wipeMemory(void* data, std::size_t size);

}  // namespace yosk::storage
