#pragma once
// The platform side of starting the program at sign-in. Here it is the
// desktop session's autostart folder (XdgAutostartGateway); a platform
// without one has no gateway. Loop thread only; every call answers on the
// loop. setEnabled fails with OsAutostartFailure only; status fails with the
// file system's error when the entry cannot be read.
#include "core/async/future.h"
#include "features/settings/domain/os_autostart.h"

namespace yosk::settings {

class OsAutostartGateway {
 public:
  virtual ~OsAutostartGateway() = default;
  virtual async::Future<OsAutostartCapability> capability() = 0;
  virtual async::Future<OsAutostartStatus> status() = 0;
  virtual async::Future<void> setEnabled(bool enabled) = 0;
  // Whether the desktop's own startup tool is installed; the card offers
  // "Open startup settings" only then.
  virtual bool offersSystemLoginItems() const = 0;
  // Whether the tool was started.
  virtual async::Future<bool> openSystemLoginItems() = 0;
};

}  // namespace yosk::settings
