/*
 * Looks up and edits header fields by case-insensitive name, and joins the chunks of a body into
 * one string.
 */
#include "core/network/http/http_client.h"

#include <algorithm>
#include <cctype>

namespace yosk::network {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  // The sizes must match first, because std::equal reads as many characters of b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (const auto& [key, value] : entries_) {
    // Where add has left duplicates, the first field wins.
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

void HttpHeaders::set(std::string name, std::string value) {
  // Must run before name is moved from; the new field goes to the end.
  remove(name);
  entries_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(entries_, [&](const auto& entry) { return sameName(entry.first, name); });
}

async::Future<std::string> readAll(std::shared_ptr<HttpBody> body) {
  std::string out;
  while (auto chunk = co_await body->read()) out += *chunk;
  co_return out;
}

}  // namespace yosk::network
