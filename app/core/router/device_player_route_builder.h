#pragma once
// The paths under which every screen of one player lives in the host
// console: "/host/devices/<device id>/...", each segment percent-encoded.
#include <string>
#include <string_view>

namespace yosk::router {

// UTF-8 bytes percent-encoded, except ASCII letters, digits and - _ . ! ~ * ' ( ).
std::string encodeUriComponent(std::string_view text);

class DevicePlayerRouteBuilder {
 public:
  // ArgumentError ("deviceId: must not be empty") when the id is only white space.
  explicit DevicePlayerRouteBuilder(std::string deviceId);

  const std::string& deviceId() const { return deviceId_; }
  const std::string& base() const { return base_; }

  std::string player() const;
  std::string output() const;
  std::string remove() const;
  std::string channels() const;
  std::string library() const;
  std::string schedule() const;
  std::string settings() const;
  std::string search() const;
  std::string channel(std::string_view channelId) const;
  std::string album(std::string_view albumId) const;
  std::string artist(std::string_view artistId) const;
  // The dimension's key text goes in as it is (it is one of the browse
  // dimensions' fixed keys); the value is encoded.
  std::string browse(std::string_view dimensionKey, std::string_view value) const;

 private:
  std::string deviceId_;
  std::string base_;
};

}  // namespace yosk::router
