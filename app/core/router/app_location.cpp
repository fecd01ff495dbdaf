/*
 * Splits a URI into a path and an ordered list of decoded query pairs, and joins them again. The
 * path stays encoded in both directions, so "%2F" inside a segment is not taken for a separator;
 * callers split first and decode afterwards. Malformed escapes are kept as text instead of being
 * rejected.
 */
#include "core/router/app_location.h"

#include "core/router/device_player_route_builder.h"

namespace yosk::router {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decodeQueryPart(std::string_view text) {
  // Plus signs are replaced before percent decoding, so "a+b%2Bc" gives "a b+c"; the other order
  // would lose the real plus.
  std::string plus(text);
  for (auto& c : plus) {
    if (c == '+') c = ' ';
  }
  return decodeUriComponent(plus);
}

}  // namespace

std::string decodeUriComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two more characters, so a "%" at the end is copied as it is.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hexValue(text[i + 1]);
      const int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

AppLocation AppLocation::parse(std::string_view uri) {
  AppLocation location;
  const auto fragment = uri.find('#');
  // Cut first, so a "?" inside the fragment does not start a query.
  if (fragment != std::string_view::npos) uri = uri.substr(0, fragment);
  const auto mark = uri.find('?');
  location.path = std::string(uri.substr(0, mark));
  if (mark == std::string_view::npos) return location;
  std::string_view rest = uri.substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const auto part = rest.substr(0, amp);
    if (!part.empty()) {
      const auto eq = part.find('=');
      // Only the first "=" splits: "a=b=c" gives "a" and "b=c".
      location.query.emplace_back(decodeQueryPart(part.substr(0, eq)),
                                  eq == std::string_view::npos ? std::string() : decodeQueryPart(part.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rest = rest.substr(amp + 1);
  }
  return location;
}

std::string AppLocation::toString() const {
  std::string out = path;
  char separator = '?';
  for (const auto& [name, value] : query) {
    out += separator;
    out += encodeUriComponent(name);
    out += '=';
    out += encodeUriComponent(value);
    separator = '&';
  }
  return out;
}

// With duplicate names the first one wins.
std::optional<std::string> AppLocation::queryValue(std::string_view name) const {
  for (const auto& [key, value] : query) {
    if (key == name) return value;
  }
  return std::nullopt;
}

}  // namespace yosk::router
