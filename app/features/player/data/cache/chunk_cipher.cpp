/*
 * Seals and opens single chunks through OpenSSL's EVP interface. The constructor fills in what
 * stays the same for the container: the header bytes and the nonce prefix. Each call then takes
 * the context for its direction, lets prepare() put in the chunk number, and feeds OpenSSL the
 * nonce, the authenticated bytes, the text and the tag. The nonce and authenticated-data buffers
 * are shared by both directions, so calls on one object must not overlap.
 */
#include "features/player/data/cache/chunk_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/content_key.h"

namespace yosk::player::cache {
namespace {

constexpr int kTagSize = static_cast<int>(ChunkContainerHeader::kTagSize);

// Fetched once: an implicit fetch on every initialisation costs a lookup.
const EVP_CIPHER* aes256Gcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  if (cipher == nullptr) throw std::runtime_error("AES-256-GCM is unavailable");
  return cipher;
}

[[noreturn]] void cipherFailed() { throw std::runtime_error("encrypted cache: cipher failure"); }

}  // namespace

void ChunkCipher::CtxDeleter::operator()(evp_cipher_ctx_st* ctx) const { EVP_CIPHER_CTX_free(ctx); }

ChunkCipher::ChunkCipher(const ChunkContainerHeader& header, std::span<const std::uint8_t> key)
    : header_(header) {
  requireContentKeySize(key);
  std::copy(key.begin(), key.end(), key_.begin());
  const auto bytes = header.serialize();
  std::copy(bytes.begin(), bytes.end(), aad_.begin());
  std::copy(header.noncePrefix.begin(), header.noncePrefix.end(), nonce_.begin());
}

ChunkCipher::~ChunkCipher() { OPENSSL_cleanse(key_.data(), key_.size()); }

evp_cipher_ctx_st* ChunkCipher::context(bool encrypt) {
  Ctx& slot = encrypt ? encrypt_ : decrypt_;
  if (!slot) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    // Sets cipher and key but no nonce, so the key is set up once per direction and later calls
    // change only the nonce. The slot is filled after this succeeds; a failure leaves it empty.
    if (!ctx || EVP_CipherInit_ex2(ctx.get(), aes256Gcm(), key_.data(), nullptr, encrypt ? 1 : 0, nullptr) != 1) {
      cipherFailed();
    }
    slot = std::move(ctx);
  }
  return slot.get();
}

// Chunk 258 puts the bytes 0, 0, 1, 2 at nonce_[8..11] and at aad_[54..57].
void ChunkCipher::prepare(std::uint64_t chunk) {
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<std::uint8_t>(chunk >> (8 * (3 - i)));
    nonce_[8 + i] = b;
    aad_[ChunkContainerHeader::kSize + i] = b;
  }
  // With three chunks, chunk 2 gets 1, and chunks 0 and 1 get 0.
  aad_[ChunkContainerHeader::kSize + 4] = chunk + 1 == header_.chunkCount() ? 1 : 0;
}

void ChunkCipher::seal(std::uint64_t chunk, std::span<const std::uint8_t> plaintext, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = context(true);
  prepare(chunk);
  int len = 0;
  // Null for cipher and key keeps those already in the context. The update with a null output only
  // authenticates its bytes, and must come before the text.
  if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce_.data(), 1, nullptr) != 1 ||
      EVP_CipherUpdate(ctx, nullptr, &len, aad_.data(), static_cast<int>(aad_.size())) != 1 ||
      EVP_CipherUpdate(ctx, out, &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1 ||
      EVP_CipherFinal_ex(ctx, out + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, out + plaintext.size()) != 1) {
    cipherFailed();
  }
}

void ChunkCipher::open(std::uint64_t chunk, std::span<const std::uint8_t> sealed, std::uint8_t* out) {
  EVP_CIPHER_CTX* ctx = context(false);
  prepare(chunk);
  const auto size = static_cast<int>(sealed.size()) - kTagSize;
  // The tag control takes a writable pointer but only reads it.
  auto* tag = const_cast<std::uint8_t*>(sealed.data() + size);
  int len = 0;
  if (EVP_CipherInit_ex2(ctx, nullptr, nullptr, nonce_.data(), 0, nullptr) != 1 ||
      EVP_CipherUpdate(ctx, nullptr, &len, aad_.data(), static_cast<int>(aad_.size())) != 1 ||
      EVP_CipherUpdate(ctx, out, &len, sealed.data(), size) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1) {
    cipherFailed();
  }
  // The tag is compared only here, after the plaintext has been written to `out`, so callers must
  // not use `out` before this returns.
  if (EVP_CipherFinal_ex(ctx, out + len, &len) != 1) throw ChunkAuthenticationException(chunk);
}

}  // namespace yosk::player::cache
