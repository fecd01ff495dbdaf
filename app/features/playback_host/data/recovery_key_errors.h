#pragma once
// The errors of the recovery key material and of the receipts sealed to it.
// Each carries its fixed text; callers classify by type.
#include <stdexcept>

namespace yosk::playback_host {

class RecoveryKeyException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class RecoveryKeyStateException : public RecoveryKeyException {
 public:
  RecoveryKeyStateException() : RecoveryKeyException("Windows recovery-key material is incomplete or invalid.") {}
};

class RecoveryKeyUnavailableException : public RecoveryKeyException {
 public:
  RecoveryKeyUnavailableException() : RecoveryKeyException("Windows recovery-key material is unavailable.") {}
};

class RecoveryKeyUnsupportedException : public RecoveryKeyException {
 public:
  RecoveryKeyUnsupportedException()
      : RecoveryKeyException("Windows recovery-key provisioning is unsupported on this platform.") {}
};

class RecoveryReceiptException : public RecoveryKeyException {
 public:
  RecoveryReceiptException() : RecoveryKeyException("The provisioning receipt is invalid or cannot be decrypted.") {}
};

}  // namespace yosk::playback_host
