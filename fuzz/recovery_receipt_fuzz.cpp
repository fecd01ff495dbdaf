// The provisioning receipt (a compact JWE sealed to the recovery key) as the
// app checks it before the host decrypts it, and the two strict decoders it
// is built on. A receipt that passes has parts of exactly the sizes the
// algorithms need.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/utils/errors.h"
#include "features/playback_host/data/provisioning_identifiers.h"
#include "features/playback_host/data/recovery_key_errors.h"
#include "features/playback_host/data/recovery_receipt.h"

namespace ph = yosk::playback_host;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto operationId = ph::RecoveryOperationId::parse("6f1c2a4e-2b7d-4d55-9a51-0c9e7f1d2a33");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto jwe = ph::CompactRecoveryJwe::parse(text, operationId);
    if (jwe.encryptedKey().size() != 384 || jwe.iv().size() != 12 || jwe.tag().size() != 16 ||
        jwe.ciphertext().empty() || jwe.authenticatedData().empty()) {
      std::abort();
    }
  } catch (const ph::RecoveryReceiptException&) {
  }
  try {
    (void)ph::StrictStringObject::parse(text);
  } catch (const yosk::FormatError&) {
  }
  try {
    (void)ph::decodeBase64UrlStrict(text);
  } catch (const yosk::FormatError&) {
  }
  (void)ph::isServerMintedDeviceToken(text);
  return 0;
}
