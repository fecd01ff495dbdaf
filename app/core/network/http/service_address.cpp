/*
 * Works out which service address and which extra root certificate the program uses, from
 * environment variables or built-in values. apiBaseUri parses its text with parseUrlOrigin, which
 * leaves host and port to parseUriEndpoint, and then applies the https-or-loopback rule to the
 * result. systemSecurityContext takes its extra root from extraTrustedRootPem, which checks the
 * file before passing its bytes on. The environment is read on each call and nothing is cached.
 */
#include "core/network/http/service_address.h"
#include "core/utils/ascii.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/utils/errors.h"

namespace yosk::network {
namespace {

// A dotted IPv4 address in 127.0.0.0/8; a host name such as "127.x.example" is not one.
bool isLoopbackIpv4(const std::string& host) {
  int octets = 0;
  std::size_t i = 0;
  // Includes i == size() so that a trailing dot yields an empty part and is refused: "127.0.0.1."
  // is not accepted.
  while (i <= host.size()) {
    const auto end = std::min(host.find('.', i), host.size());
    const std::string part = host.substr(i, end - i);
    // The limit of three digits also keeps std::stoi below from overflowing.
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return false;
    }
    if (std::stoi(part) > 255 || (octets == 0 && part != "127")) return false;
    ++octets;
    i = end + 1;
  }
  return octets == 4;
}

}  // namespace

std::optional<UriEndpoint> parseUriEndpoint(const std::string& uri) {
  auto scheme = uri.find("://");
  if (scheme == std::string::npos) return std::nullopt;
  std::size_t start = scheme + 3;
  std::size_t end = uri.find_first_of("/?#", start);
  std::string authority = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string host = authority;
  int port = 443;
  std::size_t portStart = std::string::npos;
  // An IPv6 host contains colons itself, so the port is looked for only after the closing bracket:
  // "[::1]:9000" gives ::1 and 9000.
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') portStart = close + 2;
  } else if (auto colon = authority.rfind(':'); colon != std::string::npos) {
    host = authority.substr(0, colon);
    portStart = colon + 1;
  }
  // A colon with nothing after it counts as no port and keeps 443.
  if (portStart != std::string::npos && portStart < authority.size()) {
    const std::string digits = authority.substr(portStart);
    // Five digits at most, so std::stoi cannot overflow; 99999 gets through here and fails the
    // range check below.
    if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    port = std::stoi(digits);
    if (port <= 0 || port > 65535) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  return UriEndpoint{asciiLower(host), port};
}

std::string UrlOrigin::text() const {
  std::string out = scheme + "://";
  out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (port) out += ":" + std::to_string(*port);
  return out;
}

bool UrlOrigin::isLoopback() const {
  return host == "localhost" || host == "::1" || isLoopbackIpv4(host);
}

std::optional<UrlOrigin> parseUrlOrigin(const std::string& url) {
  const auto sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  const std::string scheme = asciiLower(url.substr(0, sep));
  if (!std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; })) {
    return std::nullopt;
  }
  if (url.find_first_of(" \t\r\n") != std::string::npos) return std::nullopt;
  auto endpoint = parseUriEndpoint(url);
  if (!endpoint) return std::nullopt;
  UrlOrigin origin{scheme, endpoint->host, std::nullopt};
  // parseUriEndpoint defaults the port to 443; keep only a port that was written.
  const auto start = sep + 3;
  const auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  const auto close = authority.rfind(']');
  const auto colon = authority.rfind(':');
  // A colon inside the brackets belongs to the IPv6 address. For "[::1]" the last colon lies
  // before the bracket, so no port is recorded.
  if (colon != std::string::npos && (close == std::string::npos || colon > close) && colon + 1 < authority.size()) {
    origin.port = endpoint->port;
  }
  return origin;
}

UrlOrigin apiBaseUri() {
  const char* override = std::getenv(kServiceUrlVariable);
  // A variable that is set but empty counts as unset.
  const std::string text = override && *override ? override : kBuiltInServiceBaseUrl;
  auto origin = parseUrlOrigin(text);
  // The scheme and host are already in lower case here, so plain comparison is enough.
  if (!origin || !(origin->scheme == "https" || (origin->scheme == "http" && origin->isLoopback()))) {
    throw ArgumentError(std::string(kServiceUrlVariable) + " must be an https URL, or http on a loopback address");
  }
  return *origin;
}

std::optional<std::string> extraTrustedRootPem() {
  const char* path = std::getenv(kExtraRootCertVariable);
  if (!path || !*path) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (!in || bytes.str().empty()) throw ArgumentError(std::string(kExtraRootCertVariable) + " must name a PEM file");
  try {
    // Called only for its check: the decoded bytes are dropped and the PEM text itself is
    // returned.
    decodePemCertificate(bytes.str());
  } catch (const FormatError&) {
    throw ArgumentError(std::string(kExtraRootCertVariable) + " must name a PEM file");
  }
  return bytes.str();
}

}  // namespace yosk::network

namespace yosk::network {

SecurityContext systemSecurityContext() {
  SecurityContext context;
  context.trustSystemRoots = true;
  if (auto extra = extraTrustedRootPem()) context.trustedCertificatesPem.push_back(*extra);
  return context;
}

}  // namespace yosk::network
