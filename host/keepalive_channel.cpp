/*
 * Turns "setActive" calls into one block on system sleep. handleKeepaliveCall reads the flag and
 * the requester and passes them to KeepAwakeRequests, which keeps the set of active requesters and
 * tells its inhibitor whether that set is non-empty. The logind inhibitor holds the block as an
 * open file descriptor, so closing the descriptor lets the computer sleep again.
 */
#include "host/keepalive_channel.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <unistd.h>

namespace yosk::host {

namespace {

class LogindSleepInhibitor : public SleepInhibitor {
 public:
  ~LogindSleepInhibitor() override { release(); }

  void setHeld(bool held) override {
    // KeepAwakeRequests repeats the state after each change, so an unchanged state must not fetch
    // a second descriptor over fd_.
    if (held == held_) return;
    held_ = held;
    if (!held) return release();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    QDBusInterface manager("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", bus);
    manager.setTimeout(2000);
    QDBusReply<QDBusUnixFileDescriptor> reply =
        manager.call("Inhibit", "sleep", "YOSK ZUV", "Players stay reachable for remote control", "block");
    // The block lasts until the last copy of the descriptor is closed. The reply closes its own
    // copy when it is destroyed, so a duplicate has to outlive it.
    if (reply.isValid() && reply.value().isValid()) fd_ = ::dup(reply.value().fileDescriptor());
  }

 private:
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  bool held_ = false;
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<SleepInhibitor> makeLogindSleepInhibitor() { return std::make_unique<LogindSleepInhibitor>(); }

void KeepAwakeRequests::set(const std::string& requester, bool active) {
  if (active) {
    active_.insert(requester);
  } else {
    active_.erase(requester);
  }
  inhibitor_.setHeld(anyActive());
}

void handleKeepaliveCall(const channels::MethodCall& call, channels::MethodResult result, KeepAwakeRequests& requests) {
  if (call.method != "setActive") return result.notImplemented();
  bool active = false;
  if (const auto* value = call.arguments.find("active")) {
    // A missing flag or one of another type counts as false and so withdraws the request.
    if (const bool* flag = value->getIf<bool>()) active = *flag;
  }
  std::string requester;
  if (const auto* value = call.arguments.find("requester")) {
    if (const auto* text = value->getIf<std::string>()) requester = *text;
  }
  requests.set(requester, active);
  result.success();
}

}  // namespace yosk::host
