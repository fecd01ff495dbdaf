/*
 * Tests identifiers byte by byte, and the throwing variant relies on the same test, so the two
 * cannot disagree.
 */
#include "core/utils/opaque_id.h"

#include "core/utils/errors.h"

namespace yosk::utils {
namespace {

bool isAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

bool isOpaqueId(std::string_view text) {
  // The empty check must come first: front() on an empty view is undefined.
  if (text.empty() || text.size() > 128 || !isAlnum(text.front())) return false;
  for (const char c : text.substr(1)) {
    if (!isAlnum(c) && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

std::string requireOpaqueId(std::string_view text, std::string_view name) {
  if (!isOpaqueId(text)) {
    throw FormatError(std::string(name) + " must be a safe opaque identifier");
  }
  return std::string(text);
}

}  // namespace yosk::utils
