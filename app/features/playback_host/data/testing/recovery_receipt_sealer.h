#pragma once
// Seals a device token to a recovery key's public half as a compact JWE
// (RSA-OAEP-256, A256GCM), as the service does, so that tests can hand the
// owner receipts of their own making: of another kid, another key, or with a
// damaged tag.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <string>

#include "core/utils/encoding.h"

namespace yosk::playback_host::testing {

inline std::string sealReceipt(const std::string& publicKeyDer, const std::string& kid, const std::string& plaintext) {
  const std::string header = utils::base64UrlEncode(R"({"alg":"RSA-OAEP-256","enc":"A256GCM","kid":")" + kid + "\"}");
  const auto* p = reinterpret_cast<const unsigned char*>(publicKeyDer.data());
  EVP_PKEY* pub = d2i_PUBKEY(nullptr, &p, static_cast<long>(publicKeyDer.size()));
  if (!pub) throw std::runtime_error("not a public key");
  unsigned char cek[32];
  unsigned char iv[12];
  RAND_bytes(cek, sizeof cek);
  RAND_bytes(iv, sizeof iv);
  EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr);
  EVP_PKEY_encrypt_init(pctx);
  EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_OAEP_PADDING);
  EVP_PKEY_CTX_set_rsa_oaep_md(pctx, EVP_sha256());
  EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, EVP_sha256());
  size_t keyLength = 0;
  EVP_PKEY_encrypt(pctx, nullptr, &keyLength, cek, sizeof cek);
  std::string encryptedKey(keyLength, '\0');
  EVP_PKEY_encrypt(pctx, reinterpret_cast<unsigned char*>(encryptedKey.data()), &keyLength, cek, sizeof cek);
  encryptedKey.resize(keyLength);
  EVP_PKEY_CTX_free(pctx);
  EVP_PKEY_free(pub);

  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int n = 0;
  std::string ciphertext(plaintext.size(), '\0');
  std::string tag(16, '\0');
  EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, cek, iv);
  EVP_EncryptUpdate(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(header.data()),
                    static_cast<int>(header.size()));
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(ciphertext.data()), &n,
                    reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()));
  EVP_EncryptFinal_ex(ctx, nullptr, &n);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(ctx);
  const std::string ivText(reinterpret_cast<const char*>(iv), sizeof iv);
  return header + "." + utils::base64UrlEncode(encryptedKey) + "." + utils::base64UrlEncode(ivText) + "." +
         utils::base64UrlEncode(ciphertext) + "." + utils::base64UrlEncode(tag);
}

// An RSA-3072 public key that no recovery key of the host matches.
inline std::string strangerPublicKey() {
  EVP_PKEY* key = EVP_RSA_gen(3072);
  unsigned char* der = nullptr;
  const int length = i2d_PUBKEY(key, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return out;
}

}  // namespace yosk::playback_host::testing
