/*
 * Hashes the whole input in one OpenSSL call and returns the digest as hexadecimal text; a failed
 * call raises StateError, so no partial digest gets out.
 */
#include "core/utils/sha256.h"

#include <openssl/evp.h>

#include "core/utils/encoding.h"
#include "core/utils/errors.h"

namespace yosk::utils {

std::string sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
    throw StateError("SHA-256 failed");
  }
  // The buffer has room for OpenSSL's largest digest; only the `length` bytes written, 32 for
  // SHA-256, are encoded, which gives the 64 digits.
  return hexEncode(asBytes({digest, length}));
}

}  // namespace yosk::utils
