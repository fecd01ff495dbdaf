#pragma once
// The thin seam over libmpv's client API that the native player drives, so the
// player's rules are tested without libmpv (a fake handle) and run for real
// over libmpv (libmpv_handle.cpp).
//
// Contract: every call is made on the app's loop thread. libmpv runs its own
// threads; its events reach the handler only as tasks posted to the loop that
// created the handle, never on libmpv's threads and never inside a call.
// After `destroy` starts, no event reaches the handler. `start` may make and
// configure the native player on another thread; the handle is used only
// once its future has completed.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/async/future.h"

namespace yosk::quenza_mpvlink {

struct MpvAudioDevice {
  std::string name;
  std::string description;
  bool operator==(const MpvAudioDevice&) const = default;
};

// A property's value as observed: none when unavailable.
using MpvValue =
    std::variant<std::monostate, bool, std::int64_t, double, std::string, std::vector<MpvAudioDevice>>;

enum class MpvFormat { flag, int64, real, text, deviceList };

struct MpvEvent {
  enum class Kind { propertyChange, logMessage, fileLoaded, endFile, shutdown };
  Kind kind = Kind::propertyChange;
  std::string name;   // property name, or the log message's module prefix
  MpvValue value;     // property value
  std::string level;  // log level ("error", ...)
  std::string text;   // log text
  bool endedByError = false;
};

// What a handle is started with, in this order: options, initialisation,
// properties, log messages, observed properties.
struct MpvSetup {
  std::vector<std::pair<std::string, std::string>> options;  // before initialisation
  std::vector<std::pair<std::string, std::string>> properties;
  std::string logLevel;
  std::vector<std::pair<std::string, MpvFormat>> observed;
};

class MpvHandle {
 public:
  virtual ~MpvHandle() = default;
  // Before initialize(). False when libmpv refused the option.
  virtual bool setOption(const std::string& name, const std::string& value) = 0;
  // Starts the core. False when libmpv could not start it.
  virtual bool initialize() = 0;
  // The setter's status is not trusted: callers read back.
  virtual void setProperty(const std::string& name, const std::string& value) = 0;
  // Without waiting for the core: a fade writes the volume every 50 ms. Only
  // later queued sets are sure to come after it, not a get or a command.
  virtual void setPropertyQueued(const std::string& name, const std::string& value) { setProperty(name, value); }
  // Empty text when the property cannot be read.
  virtual std::string getProperty(const std::string& name) = 0;
  virtual void command(const std::vector<std::string>& args) = 0;
  virtual void observe(const std::string& name, MpvFormat format) = 0;
  virtual void requestLogMessages(const std::string& minLevel) = 0;
  virtual void setEventHandler(std::function<void(const MpvEvent&)> handler) = 0;
  // Ends the core without blocking the loop; completes on the loop when done.
  virtual async::Future<void> destroy() = 0;
  // Applies the setup; true once the core runs with it, false when libmpv
  // refused to make or initialise it. Here on the calling thread, at once.
  virtual async::Future<bool> start(MpvSetup setup);
};

// Makes handles; null when libmpv cannot create one.
using MpvHandleFactory = std::function<std::unique_ptr<MpvHandle>()>;

// Runs the making of a native player (mpv_create to the last observation)
// somewhere other than the loop thread; the making posts its result back.
using MakingRunner = std::function<void(std::function<void()>)>;

// The real factory over libmpv. Its handles make the native player in
// `start`, by default on a thread of its own: mpv_create and mpv_initialize
// take milliseconds, at every track.
MpvHandleFactory libmpvHandleFactory(MakingRunner runMaking = {});

// Whether libmpv can make a native player here at all.
bool libmpvAvailable();

}  // namespace yosk::quenza_mpvlink
