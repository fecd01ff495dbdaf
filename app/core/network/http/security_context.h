#pragma once
// What a TLS client trusts, shared by the service and audio clients.
#include <string>
#include <string_view>
#include <vector>

namespace yosk::network {

// Which roots a TLS client trusts. Plain data so that non-Qt code can build it;
// the Qt backend turns it into its TLS configuration.
struct SecurityContext {
  bool trustSystemRoots = true;
  std::vector<std::string> trustedCertificatesPem;  // each one PEM file's bytes
};

// The DER bytes of a single-certificate PEM text. Throws FormatError
// ("empty certificate" when nothing is left between the armour lines).
std::string decodePemCertificate(std::string_view pem);

}  // namespace yosk::network
