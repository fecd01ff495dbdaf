#pragma once
// An MpvHandle for tests: a property store with read-back overrides, a record
// of commands, and events that the test delivers as libmpv would post them.
#include <deque>
#include <map>
#include <utility>

#include "core/async/event_loop.h"
#include "quenza_mpvlink/mpv_handle.h"

namespace yosk::quenza_mpvlink::testing {

struct FakeMpvState {
  std::map<std::string, std::string> properties;
  // A property listed here reads back this value whatever was set.
  std::map<std::string, std::string> readBack;
  std::vector<std::string> sets;  // "name=value", in order
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> observed;
  std::function<void(const MpvEvent&)> handler;
  bool initializeFails = false;
  bool destroyed = false;
  std::function<void(const std::vector<std::string>&)> onCommand;
  // Autopilot: behave like a healthy libmpv on its own, posting its events
  // (ready with these devices after initialize, a loaded file after loadfile).
  bool autopilot = false;
  std::vector<MpvAudioDevice> devices;
  double fileSeconds = 180;
  // Held: start() waits until the test calls finishStart, as libmpv's making
  // of the core on its own thread does.
  bool holdStart = false;
  std::function<void(bool)> finishStart;

  void deliver(MpvEvent e) {
    if (handler) handler(e);
  }
  void property(const std::string& name, MpvValue value) {
    MpvEvent e;
    e.kind = MpvEvent::Kind::propertyChange;
    e.name = name;
    e.value = std::move(value);
    deliver(e);
  }
  void logError(const std::string& module, const std::string& text) {
    MpvEvent e;
    e.kind = MpvEvent::Kind::logMessage;
    e.name = module;
    e.level = "error";
    e.text = text;
    deliver(e);
  }
  void fileLoaded() {
    MpvEvent e;
    e.kind = MpvEvent::Kind::fileLoaded;
    deliver(e);
  }
  bool wasSet(const std::string& name) const {
    for (const auto& s : sets)
      if (s.rfind(name + "=", 0) == 0) return true;
    return false;
  }
};

class FakeMpvHandle : public MpvHandle {
 public:
  explicit FakeMpvHandle(std::shared_ptr<FakeMpvState> state) : s_(std::move(state)) {}
  bool setOption(const std::string& n, const std::string& v) override {
    s_->properties[n] = v;
    return true;
  }
  bool initialize() override {
    if (s_->initializeFails) return false;
    if (s_->autopilot) {
      auto s = s_;
      async::EventLoop::current().post([s] {
        s->property("audio-device-list", s->devices);
        s->property("idle-active", true);
      });
    }
    return true;
  }
  void setProperty(const std::string& n, const std::string& v) override {
    s_->sets.push_back(n + "=" + v);
    s_->properties[n] = v;
  }
  std::string getProperty(const std::string& n) override {
    if (auto it = s_->readBack.find(n); it != s_->readBack.end()) return it->second;
    auto it = s_->properties.find(n);
    return it == s_->properties.end() ? "" : it->second;
  }
  void command(const std::vector<std::string>& args) override {
    s_->commands.push_back(args);
    if (s_->onCommand) s_->onCommand(args);
    if (s_->autopilot && !args.empty() && args[0] == "loadfile") {
      auto s = s_;
      s->properties["duration"] = std::to_string(s->fileSeconds);
      async::EventLoop::current().post([s] {
        s->fileLoaded();
        s->property("duration", s->fileSeconds);
      });
    }
  }
  void observe(const std::string& n, MpvFormat) override { s_->observed.push_back(n); }
  void requestLogMessages(const std::string&) override {}
  void setEventHandler(std::function<void(const MpvEvent&)> h) override { s_->handler = std::move(h); }
  async::Future<void> destroy() override {
    s_->destroyed = true;
    s_->handler = nullptr;
    // As libmpv's: a destroy ends a making still under way. The held start
    // also keeps the player that waits on it, which keeps this state.
    if (auto finish = std::exchange(s_->finishStart, nullptr)) finish(false);
    return async::Future<void>::value();
  }
  async::Future<bool> start(MpvSetup setup) override {
    if (!s_->holdStart) return MpvHandle::start(std::move(setup));
    async::Promise<bool> made;
    // The state outlives the handle in tests; a destroyed handle is not made.
    s_->finishStart = [this, s = s_, made, setup = std::move(setup)](bool ok) mutable {
      if (made.isCompleted()) return;
      if (s->destroyed || !ok) {
        made.complete(false);
        return;
      }
      auto applied = MpvHandle::start(std::move(setup));
      made.complete(applied.get());
    };
    return made.future();
  }

 private:
  std::shared_ptr<FakeMpvState> s_;
};

}  // namespace yosk::quenza_mpvlink::testing
