#pragma once
// "co.yosk.music/keepalive": the app asks the computer to stay awake while it
// must stay reachable. Several players share this process, so the computer
// stays awake while any requester (the optional "requester" text of the
// call; absent means the app as a whole) has asked for it.
// Thread: the UI thread.
#include <memory>
#include <set>
#include <string>

#include "core/platform/channels/method_channel.h"

namespace yosk::host {

inline constexpr const char* kKeepaliveChannel = "co.yosk.music/keepalive";

// Holds the operating system's sleep inhibitor while told to.
class SleepInhibitor {
 public:
  virtual ~SleepInhibitor() = default;
  virtual void setHeld(bool held) = 0;
};

// A logind "sleep" inhibitor over the system bus; without a bus it only
// remembers the state.
std::unique_ptr<SleepInhibitor> makeLogindSleepInhibitor();

class KeepAwakeRequests {
 public:
  explicit KeepAwakeRequests(SleepInhibitor& inhibitor) : inhibitor_(inhibitor) {}
  void set(const std::string& requester, bool active);
  bool anyActive() const { return !active_.empty(); }

 private:
  SleepInhibitor& inhibitor_;
  std::set<std::string> active_;
};

void handleKeepaliveCall(const channels::MethodCall& call, channels::MethodResult result, KeepAwakeRequests& requests);

}  // namespace yosk::host
