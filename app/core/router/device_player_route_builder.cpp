/*
 * Builds percent-encoded paths for the screens of one device. The constructor refuses a blank id,
 * then encodes the id once into base_. The path methods append fixed text to base_ and pass the
 * ids and values they take through encodeUriComponent. Nothing changes base_ after construction,
 * so the methods may be called in any order.
 */
#include "core/router/device_player_route_builder.h"

#include <cstring>

#include "core/utils/errors.h"

namespace yosk::router {
namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr("-_.!~*'()", c) != nullptr;
}

// Blank when it holds only white space (ASCII and the common Unicode blanks).
bool isBlank(std::string_view text) {
  static constexpr std::string_view kBlanks[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
      "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"};
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    // Byte length of the blank that starts at i; 0 means the character is not blank. The bytes E2
    // 80 83 match no table entry, but 83 is at most 8A, so width becomes 3 and the loop steps over
    // the whole character.
    std::size_t width = 0;
    for (const auto b : kBlanks) {
      if (text.substr(i, b.size()) == b) width = b.size();
    }
    if (width == 0 && text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 2]) <= 0x8A) {
      width = 3;  // U+2000..U+200A
    }
    if (width == 0) return false;
    i += width;
  }
  // Empty text skips the loop and ends here, so an empty id counts as blank.
  return true;
}

}  // namespace

std::string encodeUriComponent(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // char may be signed, and a negative value would give negative indexes into kHex. A slash is
    // 0x2F, so its halves 2 and 15 give "%2F".
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

DevicePlayerRouteBuilder::DevicePlayerRouteBuilder(std::string deviceId)
    : deviceId_(std::move(deviceId)) {
  // Tests the member because the parameter has already been moved from. The id is not trimmed: " a
  // " passes and becomes "%20a%20" in base_.
  if (isBlank(deviceId_)) throw ArgumentError("deviceId: must not be empty");
  base_ = "/host/devices/" + encodeUriComponent(deviceId_);
}

std::string DevicePlayerRouteBuilder::player() const { return base_ + "/player"; }
std::string DevicePlayerRouteBuilder::output() const { return base_ + "/output"; }
std::string DevicePlayerRouteBuilder::remove() const { return base_ + "/remove"; }
std::string DevicePlayerRouteBuilder::channels() const { return base_ + "/channels"; }
std::string DevicePlayerRouteBuilder::library() const { return base_ + "/library"; }
std::string DevicePlayerRouteBuilder::schedule() const { return base_ + "/schedule"; }
std::string DevicePlayerRouteBuilder::settings() const { return base_ + "/settings"; }
std::string DevicePlayerRouteBuilder::search() const { return channels() + "/search"; }

std::string DevicePlayerRouteBuilder::channel(std::string_view channelId) const {
  return channels() + "/detail/" + encodeUriComponent(channelId);
}

std::string DevicePlayerRouteBuilder::album(std::string_view albumId) const {
  return channels() + "/album/" + encodeUriComponent(albumId);
}

std::string DevicePlayerRouteBuilder::artist(std::string_view artistId) const {
  return channels() + "/artist/" + encodeUriComponent(artistId);
}

std::string DevicePlayerRouteBuilder::browse(std::string_view dimensionKey,
                                             std::string_view value) const {
  return channels() + "/browse/" + std::string(dimensionKey) + "/" + encodeUriComponent(value);
}

}  // namespace yosk::router
