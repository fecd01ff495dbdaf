#pragma once
// A router location: the path and its query parameters in their order.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yosk::router {

std::string decodeUriComponent(std::string_view text);

struct AppLocation {
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;

  // "/a/b?x=1&y" → {"/a/b", {{"x","1"},{"y",""}}}; names and values decoded.
  static AppLocation parse(std::string_view uri);
  // The path, then "?" and the encoded query when there is one.
  std::string toString() const;

  std::optional<std::string> queryValue(std::string_view name) const;
  bool operator==(const AppLocation&) const = default;
};

}  // namespace yosk::router
