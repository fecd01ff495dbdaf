#pragma once
// Redaction of every text that enters a log record. A fixed chain of passes,
// no state, no configuration; each pass is also usable on its own. The passes
// are hand-written scanners (no std::regex) so that long messages cost linear
// time and no recursion.
#include <cstddef>
#include <string>
#include <string_view>

#include "core/utils/credential_prefixes.h"

namespace yosk::logging {

using ::yosk::kDeviceTokenPrefix;
using ::yosk::kInstallationKeyPrefix;

// The most of a message, an error text or a stack trace that a log record
// keeps, in UTF-16 units.
inline constexpr std::size_t kMaxLoggedTextUnits = 8192;

// The text cut to kMaxLoggedTextUnits, at a character boundary; the logger
// applies it before redaction, so no pass sees more. A word that the cut
// splits goes whole: the rest of a credential or an address would no longer
// be recognised and masked.
std::string capLogText(std::string_view text);

// All passes below, in their fixed order.
std::string redactLogText(std::string_view text);

// "scheme://...?query" -> "scheme://...?<redacted>". Also masks a path segment
// of such a URL that is a long opaque credential (a signature carried in the
// path instead of the query).
std::string redactUrlQueries(std::string_view text);
// "bearer <token>" (any case) -> "Bearer <redacted>".
std::string maskBearerTokens(std::string_view text);
// "Device <credential>" (any case; 16+ token chars with a digit or "_").
std::string maskDeviceScheme(std::string_view text);
// Service credentials with the prefixes above -> "<redacted-key>".
std::string maskPlatformKeys(std::string_view text);
// Compact JSON Web Tokens -> "<redacted-jwt>".
std::string maskJwts(std::string_view text);
// E-mail addresses -> "<redacted-email>".
std::string maskEmails(std::string_view text);
// "C:\dir\file" and "/home/user/file" (also /Users, /root) -> "file".
std::string basenameAbsolutePaths(std::string_view text);

}  // namespace yosk::logging
