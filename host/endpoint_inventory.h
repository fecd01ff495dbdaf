#pragma once
// The audio outputs as the app routes to them: one entry per output, with
// the device string libmpv takes for it, its label, the hardware it hangs
// under and whether it is the default.
//
// Thread: collect, startWatching and stopWatching on the UI thread. The
// change callback runs on the inventory's own thread and must only post;
// stopWatching returns once no callback is running and none will start.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace yosk::host {

struct RenderEndpoint {
  std::string id;
  std::string label;
  std::string hardwareParent;
  bool isDefault = false;

  friend bool operator==(const RenderEndpoint&, const RenderEndpoint&) = default;
};

class EndpointInventory {
 public:
  virtual ~EndpointInventory() = default;
  // nullopt when the outputs cannot be enumerated: no partial list.
  virtual std::optional<std::vector<RenderEndpoint>> collect() = 0;
  virtual void startWatching(std::function<void()> onChange) = 0;
  virtual void stopWatching() = 0;
};

}  // namespace yosk::host
