#include "core/logging/log_redaction.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "core/utils/utf16.h"

namespace yosk::logging {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isAsciiLetter(c) || isDigit(c); }
bool isWordChar(char c) { return isAlnum(c) || c == '_'; }

bool isTokenChar(char c) {
  return isAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
}

bool isBase64UrlChar(char c) { return isAlnum(c) || c == '_' || c == '-'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Byte length of the white-space character at i (ASCII and the Unicode space
// separators, encoded in UTF-8), or 0.
std::size_t whitespaceAt(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  const std::size_t left = s.size() - i;
  if (c == 0xc2 && left >= 2 && b(1) == 0xa0) return 2;
  if (left < 3) return 0;
  if (c == 0xe1 && b(1) == 0x9a && b(2) == 0x80) return 3;
  if (c == 0xe2 && b(1) == 0x80 &&
      ((b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf))
    return 3;
  if (c == 0xe2 && b(1) == 0x81 && b(2) == 0x9f) return 3;
  if (c == 0xe3 && b(1) == 0x80 && b(2) == 0x80) return 3;
  if (c == 0xef && b(1) == 0xbb && b(2) == 0xbf) return 3;
  return 0;
}

bool isStopAt(std::string_view s, std::size_t i) {
  const char c = s[i];
  return c == '<' || c == '>' || c == '"' || c == '\'' || whitespaceAt(s, i) > 0;
}

bool startsWithIgnoreCase(std::string_view s, std::size_t i, std::string_view word) {
  if (s.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (lower(s[i + k]) != word[k]) return false;
  }
  return true;
}

// A path segment that is an opaque credential: long, from the base64url/hex
// alphabet, with both letters and digits (ids such as UUIDs are shorter).
bool isOpaqueSecretSegment(std::string_view seg) {
  if (seg.size() < 40) return false;
  bool letter = false, digit = false;
  for (char c : seg) {
    if (isAsciiLetter(c)) {
      letter = true;
    } else if (isDigit(c)) {
      digit = true;
    } else if (c != '_' && c != '-' && c != '=') {
      return false;
    }
  }
  return letter && digit;
}

// Rewrites the part of a URL after "://" (up to its query) with opaque path
// segments masked.
void appendUrlBody(std::string& out, std::string_view body) {
  const std::size_t slash = body.find('/');
  if (slash == std::string_view::npos) {
    out.append(body);
    return;
  }
  out.append(body.substr(0, slash));
  std::size_t pos = slash;
  while (pos < body.size()) {
    out.push_back('/');
    const std::size_t start = pos + 1;
    std::size_t end = body.find('/', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view seg = body.substr(start, end - start);
    if (isOpaqueSecretSegment(seg)) {
      out.append("<redacted>");
    } else {
      out.append(seg);
    }
    pos = end;
  }
}

// Base name of a path match: split at sep, drop empty pieces, keep the last.
std::string_view baseName(std::string_view match, char sep) {
  std::size_t end = match.size();
  while (end > 0 && match[end - 1] == sep) --end;
  if (end == 0) return match;
  const std::size_t cut = match.rfind(sep, end - 1);
  const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
  return match.substr(start, end - start);
}

bool isWindowsNameChar(char c) {
  return c != '\\' && c != '/' && c != '<' && c != '>' && c != ':' && c != '"' && c != '|' &&
         c != '?' && c != '*' && c != '\r' && c != '\n';
}

bool isPosixPathChar(std::string_view s, std::size_t i) {
  const char c = s[i];
  if (c == '<' || c == '>' || c == '"' || c == '\'' || c == ':' || c == ',' || c == ';' ||
      c == ')' || c == ']')
    return false;
  return whitespaceAt(s, i) == 0;
}

// What a pass finds at one position: the text from there up to end gives way
// to replacement.
struct Match {
  std::size_t end;
  std::string replacement;
};

// Copies s with every match replaced. matchAt(i) looks for a match starting
// at i; the scan goes on after a match's end, or else at i + 1.
template <typename MatchAt>
std::string replaceMatches(std::string_view s, MatchAt matchAt) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    std::optional<Match> m = matchAt(i);
    if (!m) {
      ++i;
      continue;
    }
    out.append(s.substr(copied, i - copied));
    out.append(m->replacement);
    copied = i = m->end;
  }
  out.append(s.substr(copied));
  return out;
}

// "<scheme> <credential>" at i (scheme in lower case, matched in any case;
// white space required): the credential's end past its '=' padding, when
// accept(credential) holds.
template <typename Accept>
std::optional<std::size_t> schemeCredentialEnd(std::string_view s, std::size_t i,
                                               std::string_view scheme, Accept accept) {
  if (!startsWithIgnoreCase(s, i, scheme)) return std::nullopt;
  std::size_t k = i + scheme.size();
  bool spaced = false;
  while (std::size_t w = whitespaceAt(s, k)) {
    k += w;
    spaced = true;
  }
  // Checked before the token is read: a scheme word inside a long token must
  // not scan that token again for every occurrence.
  if (!spaced) return std::nullopt;
  const std::size_t tokenStart = k;
  while (k < s.size() && isTokenChar(s[k])) ++k;
  if (!accept(s.substr(tokenStart, k - tokenStart))) return std::nullopt;
  while (k < s.size() && s[k] == '=') ++k;
  return k;
}

}  // namespace

std::string redactUrlQueries(std::string_view s) {
  // Every start inside a scheme run ends where the run ends; one that is not
  // followed by "://" is not tried again from inside.
  std::size_t failedRunEnd = 0;
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    if (i < failedRunEnd || !isAsciiLetter(s[i])) return std::nullopt;
    std::size_t j = i + 1;
    while (j < s.size() &&
           (isAlnum(s[j]) || s[j] == '+' || s[j] == '.' || s[j] == '-'))
      ++j;
    if (s.substr(j, 3) != "://") {
      failedRunEnd = j;
      return std::nullopt;
    }
    const std::size_t bodyStart = j + 3;
    std::size_t k = bodyStart;
    while (k < s.size() && s[k] != '?' && !isStopAt(s, k)) ++k;
    const bool hasQuery = k < s.size() && s[k] == '?';
    std::string url(s.substr(i, bodyStart - i));
    appendUrlBody(url, s.substr(bodyStart, k - bodyStart));
    if (hasQuery) {
      url.append("?<redacted>");
      ++k;
      while (k < s.size() && !isStopAt(s, k)) ++k;
    }
    return Match{k, std::move(url)};
  });
}

std::string maskBearerTokens(std::string_view s) {
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    const auto end =
        schemeCredentialEnd(s, i, "bearer", [](std::string_view token) { return !token.empty(); });
    if (!end) return std::nullopt;
    return Match{*end, "Bearer <redacted>"};
  });
}

std::string maskDeviceScheme(std::string_view s) {
  // Long, and with a digit or "_", unlike words such as "Device settings".
  const auto isCredential = [](std::string_view token) {
    return token.size() >= 16 && std::any_of(token.begin(), token.end(), [](char c) {
             return isDigit(c) || c == '_';
           });
  };
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    const auto end = schemeCredentialEnd(s, i, "device", isCredential);
    if (!end) return std::nullopt;
    return Match{*end, "Device <redacted>"};
  });
}

std::string maskPlatformKeys(std::string_view s) {
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    const bool boundary = i == 0 || !isWordChar(s[i - 1]);
    const std::string_view rest = s.substr(i);
    const bool prefixed = rest.starts_with(kDeviceTokenPrefix) ||
                          rest.starts_with(kInstallationKeyPrefix);
    if (!boundary || !prefixed) return std::nullopt;
    std::size_t k = i + 4;
    const std::size_t tokenStart = k;
    while (k < s.size() && isTokenChar(s[k])) ++k;
    if (k == tokenStart) return std::nullopt;
    while (k < s.size() && s[k] == '=') ++k;
    return Match{k, "<redacted-key>"};
  });
}

std::string maskJwts(std::string_view s) {
  const auto isSegmentChar = [](char c) { return isAlnum(c) || c == '_' || c == '=' || c == '-'; };
  // Every start inside a head run reads the same run up to the same end and
  // fails there the same way; one failure rules out the rest of the run.
  std::size_t failedHeadEnd = 0;
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    if (i < failedHeadEnd || s.compare(i, 3, "eyJ") != 0) return std::nullopt;
    std::size_t k = i + 3;
    const std::size_t headStart = k;
    while (k < s.size() && isBase64UrlChar(s[k])) ++k;
    int segments = 0;
    if (k > headStart) {
      while (segments < 2 && k + 1 < s.size() && s[k] == '.' && isSegmentChar(s[k + 1])) {
        k += 1;
        while (k < s.size() && isSegmentChar(s[k])) ++k;
        ++segments;
      }
    }
    if (segments == 0) {
      failedHeadEnd = k;
      return std::nullopt;
    }
    return Match{k, "<redacted-jwt>"};
  });
}

std::string maskEmails(std::string_view s) {
  const auto isLocalChar = [](char c) {
    return isAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
  };
  const auto isLabelChar = [](char c) { return isAlnum(c) || c == '-'; };
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  std::size_t resume = 0;
  for (std::size_t at = s.find('@'); at != std::string_view::npos; at = s.find('@', at + 1)) {
    if (at < resume) continue;
    std::size_t start = at;
    while (start > resume && isLocalChar(s[start - 1])) --start;
    if (start == at) continue;
    // Labels after the at sign; the match ends with "." and 2+ letters, taking
    // as many whole labels before that as possible (the greedy reading).
    std::size_t p = at + 1;
    std::size_t end = 0;
    for (;;) {
      const std::size_t labelStart = p;
      while (p < s.size() && isLabelChar(s[p])) ++p;
      if (p == labelStart) break;
      if (p >= s.size() || s[p] != '.') break;
      std::size_t t = p + 1;
      while (t < s.size() && isAsciiLetter(s[t])) ++t;
      if (t - (p + 1) >= 2) end = t;
      ++p;  // past the dot: the next label
    }
    if (end == 0) continue;
    out.append(s.substr(copied, start - copied));
    out.append("<redacted-email>");
    copied = resume = end;
  }
  out.append(s.substr(copied));
  return out;
}

namespace {

std::string basenameWindowsPaths(std::string_view s) {
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    const bool startsPath = i + 2 < s.size() && isAsciiLetter(s[i]) && s[i + 1] == ':' &&
                            s[i + 2] == '\\' && (i == 0 || !isAlnum(s[i - 1]));
    if (!startsPath) return std::nullopt;
    std::size_t k = i + 3;
    for (;;) {  // directory names, each followed by a backslash
      std::size_t d = k;
      while (d < s.size() && isWindowsNameChar(s[d])) ++d;
      if (d > k && d < s.size() && s[d] == '\\') {
        k = d + 1;
      } else {
        break;
      }
    }
    while (k < s.size() && isWindowsNameChar(s[k]) && whitespaceAt(s, k) == 0) ++k;
    return Match{k, std::string(baseName(s.substr(i, k - i), '\\'))};
  });
}

std::string basenamePosixHomePaths(std::string_view s) {
  return replaceMatches(s, [&](std::size_t i) -> std::optional<Match> {
    std::size_t k = 0;
    if (s[i] == '/' && (i == 0 || !isAlnum(s[i - 1]))) {
      for (std::string_view root : {"/Users/", "/home/", "/root/"}) {
        if (s.compare(i, root.size(), root) == 0) k = i + root.size();
      }
    }
    if (k == 0) return std::nullopt;
    while (k < s.size() && isPosixPathChar(s, k)) ++k;
    return Match{k, std::string(baseName(s.substr(i, k - i), '/'))};
  });
}

}  // namespace

std::string basenameAbsolutePaths(std::string_view text) {
  return basenamePosixHomePaths(basenameWindowsPaths(text));
}

std::string capLogText(std::string_view text) {
  std::string cut = utils::truncateUtf16(text, kMaxLoggedTextUnits);
  if (cut.size() == text.size() || isStopAt(text, cut.size())) return cut;
  // The cut falls inside a word: keep only what ends at a stop character.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < cut.size();) {
    const std::size_t step = std::max<std::size_t>(whitespaceAt(cut, i), 1);
    if (isStopAt(cut, i)) keep = i + step;
    i += step;
  }
  cut.resize(keep);
  return cut;
}

std::string redactLogText(std::string_view text) {
  std::string s = redactUrlQueries(text);
  s = maskBearerTokens(s);
  s = maskDeviceScheme(s);
  s = maskPlatformKeys(s);
  s = maskJwts(s);
  s = maskEmails(s);
  return basenameAbsolutePaths(s);
}

}  // namespace yosk::logging
