/*
 * Seals and opens whole buffers with AES-256-GCM through OpenSSL's EVP calls, and supplies the
 * random and wiping helpers both directions need. seal() lays out magic, nonce, ciphertext and tag
 * in one buffer; unseal() checks that frame, cuts it at the same offsets and returns the plaintext
 * in a SecretBytes, which wipes itself. Failures on either path surface as SealError.
 */
#include "core/storage/sealed_box.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace yosk::storage {
namespace {

// Written at the front and also fed to the cipher as authenticated data, so changing it makes
// existing files unopenable.
constexpr std::uint8_t kMagic[4] = {'Y', 'S', 'S', '1'};
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;

// Frees the context on each way out, including the throws in seal() and unseal().
struct CtxDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

Ctx newCtx() {
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) throw SealError("Cipher context unavailable");
  return ctx;
}

}  // namespace

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this check a self-move would wipe the very bytes it is meant to keep.
  if (this != &other) {
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}

void SecretBytes::wipe() {
  // Overwritten first, because clear() only resets the size and leaves the bytes in memory.
  if (!bytes_.empty()) wipeMemory(bytes_.data(), bytes_.size());
  bytes_.clear();
}

// OPENSSL_cleanse is not optimised away, as a plain memset before a free can be.
void wipeMemory(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

void fillRandom(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw SealError("Secure random source unavailable");
  }
}

Bytes seal(const SealKey& key, std::span<const std::uint8_t> plaintext) {
  // The frame adds 4 + 12 + 16 = 32 bytes, so 14 bytes of plaintext give 46.
  Bytes out(sizeof kMagic + kNonceSize + plaintext.size() + kTagSize);
  std::copy(std::begin(kMagic), std::end(kMagic), out.begin());
  std::uint8_t* nonce = out.data() + sizeof kMagic;
  // GCM breaks down if a nonce repeats under one key, so each call draws a new one.
  fillRandom({nonce, kNonceSize});
  auto ctx = newCtx();
  int len = 0;
  std::uint8_t* cipher = nonce + kNonceSize;
  // The order matters: cipher, nonce length, then key and nonce, then the magic with a null output
  // (authenticated only), then the data. The tag exists only after the final call.
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, kMagic, sizeof kMagic) != 1 ||
      EVP_EncryptUpdate(ctx.get(), cipher, &len, plaintext.data(),
                        static_cast<int>(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          cipher + plaintext.size()) != 1) {
    throw SealError("Sealing failed");
  }
  return out;
}

SecretBytes unseal(const SealKey& key, std::span<const std::uint8_t> sealed) {
  // At least 32 bytes must be there, or the subtraction for cipherSize would wrap around.
  if (sealed.size() < sizeof kMagic + kNonceSize + kTagSize ||
      !std::equal(std::begin(kMagic), std::end(kMagic), sealed.begin())) {
    throw SealError("Sealed data has an unknown form");
  }
  const std::uint8_t* nonce = sealed.data() + sizeof kMagic;
  const std::uint8_t* cipher = nonce + kNonceSize;
  const std::size_t cipherSize = sealed.size() - sizeof kMagic - kNonceSize - kTagSize;
  std::uint8_t tag[kTagSize];
  std::copy(cipher + cipherSize, cipher + cipherSize + kTagSize, tag);
  SecretBytes plain{Bytes(cipherSize)};
  std::uint8_t none[1];
  // A null output pointer would turn the update into authenticated data.
  std::uint8_t* out = cipherSize > 0 ? plain.bytes().data() : none;
  auto ctx = newCtx();
  int len = 0;
  // The plaintext is already in `plain` before the final call compares the tag; on a mismatch the
  // throw destroys and wipes it, so unverified bytes never reach the caller.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, kMagic, sizeof kMagic) != 1 ||
      EVP_DecryptUpdate(ctx.get(), out, &len, cipher, static_cast<int>(cipherSize)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    throw SealError("Sealed data could not be opened");
  }
  return plain;
}

}  // namespace yosk::storage
