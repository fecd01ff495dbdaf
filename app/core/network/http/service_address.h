#pragma once
// Where the service lives. Built in; YOSK_SERVICE_URL overrides it for tests
// and the bundled service double, and YOSK_EXTRA_ROOT_CERT names one extra
// root certificate (a PEM file) that the service and audio clients then trust.
#include <optional>
#include <string>

#include "core/network/http/security_context.h"

namespace yosk::network {

inline constexpr const char* kBuiltInServiceBaseUrl = "https://api.yosk.music";
inline constexpr const char* kServiceUrlVariable = "YOSK_SERVICE_URL";
inline constexpr const char* kExtraRootCertVariable = "YOSK_EXTRA_ROOT_CERT";

struct UrlOrigin {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  std::optional<int> port;
  // scheme://host[:port], IPv6 hosts in brackets.
  std::string text() const;
  bool isLoopback() const;
};

// Host (lower case, IPv6 without brackets) and port of an absolute URI's
// authority, 443 unless a port is written. Nothing for a URI without a host
// or with a port out of range.
struct UriEndpoint {
  std::string host;
  int port = 443;
};
std::optional<UriEndpoint> parseUriEndpoint(const std::string& uri);

// The origin of an absolute http(s) URL; nothing when the text has no scheme,
// no host, or does not parse.
std::optional<UrlOrigin> parseUrlOrigin(const std::string& url);

// The service's base address as scheme, host and port. An override must be
// https, or http to a loopback host (so that tokens never cross a network in
// the clear); any other override throws ArgumentError.
UrlOrigin apiBaseUri();

// The PEM bytes of the extra trusted root, when the variable names a readable
// file holding a certificate. Throws ArgumentError when it names anything else.
std::optional<std::string> extraTrustedRootPem();

// The platform's roots, plus the extra root when one is named.
SecurityContext systemSecurityContext();

}  // namespace yosk::network
