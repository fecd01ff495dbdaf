#include "core/network/identity/device_token_form.h"

#include <cctype>

namespace yosk::network {
namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool isDeviceTokenForm(std::string_view token) {
  if (token.size() <= kDeviceTokenPrefix.size()) return false;
  if (token.substr(0, kDeviceTokenPrefix.size()) != kDeviceTokenPrefix) return false;
  return !isBlank(token.back());
}

const std::string& requireBearerProof(const std::string& proof) {
  if (proof.empty() || isBlank(proof.front()) || isBlank(proof.back())) {
    throw ArgumentError("bearerProof", "must be non-empty");
  }
  return proof;
}

}  // namespace yosk::network
