#pragma once
// The errors of the recovery key material and of the receipts sealed to it.
// Each carries its fixed text; callers classify by type.
#include <stdexcept>

namespace yosk::playback_host {

class RecoveryKeyException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecoveryReceiptException : public RecoveryKeyException {
 public:
  RecoveryReceiptException() : RecoveryKeyException("The provisioning receipt is invalid or cannot be decrypted.") {}
};

}  // namespace yosk::playback_host
