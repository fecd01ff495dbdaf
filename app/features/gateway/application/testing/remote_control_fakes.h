/*
 * Lets a test steer the code behind the remote-control ports by hand. The port fakes append a line
 * for each request they are given, so passing one EventLog to several of them shows the order of
 * calls across ports. Answers come from public fields that the test fills in before the call or,
 * for held promises, completes later. State getters and change streams leave no line.
 * KeepAwakeHost works apart from that log: it installs itself as the platform messenger for its
 * lifetime and keeps its own list.
 */
#pragma once
// Fakes of the remote-control ports, a device token store in memory and the
// host's end of the keep-awake channel, for tests on the virtual clock.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_token_store.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/channels/method_channel.h"
#include "core/platform/pairing_keepalive.h"
#include "core/platform/platform_channels.h"
#include "features/gateway/application/remote_control_ports.h"

namespace yosk::gateway::testing {

// Everything the fakes are asked, in one ordered list.
using EventLog = std::shared_ptr<std::vector<std::string>>;

// For a slot, `held` is looked up first, then `failures`, then `outcomes`, by key alone. The date
// reaches the log but has no say in the answer.
class FakeSchedulePort : public RemoteSchedulePort {
 public:
  explicit FakeSchedulePort(EventLog log) : log(std::move(log)) {}
  async::Future<void> refreshOwnSchedule() override {
    log->push_back("schedule refresh");
    return async::Future<void>::value();
  }
  async::Future<ScheduledSlotOutcome> applySlotByKey(const std::string& key, const std::string& date) override {
    log->push_back("schedule apply " + key + (date.empty() ? "" : " " + date));
    // The entry stays in the map, so a second apply of the same key takes its future from the same
    // promise.
    if (auto pending = held.find(key); pending != held.end()) return pending->second.future();
    if (auto failure = failures.find(key); failure != failures.end()) {
      return async::Future<ScheduledSlotOutcome>::error(failure->second);
    }
    // A key that is in none of the three maps still completes normally, with unknownSlot, rather
    // than with an error.
    auto found = outcomes.find(key);
    return async::Future<ScheduledSlotOutcome>::value(found == outcomes.end() ? ScheduledSlotOutcome::unknownSlot
                                                                              : found->second);
  }
  bool holdsBoundaryApplication() const override { return hold; }

  EventLog log;
  std::map<std::string, ScheduledSlotOutcome> outcomes;
  std::map<std::string, std::exception_ptr> failures;
  // Slots whose application waits until the test completes the promise.
  std::map<std::string, async::Promise<ScheduledSlotOutcome>> held;
  bool hold = false;
};

class FakeStationPort : public RemoteStationPort {
 public:
  explicit FakeStationPort(EventLog log) : log(std::move(log)) {}
  StationPlaybackState state() const override { return current; }
  async::Stream<StationPlaybackState> changes() override { return controller.stream(); }
  async::Future<void> play(const std::string& stationId) override {
    log->push_back("station play " + stationId);
    // The line is logged before this check, so a refused play still shows up. The error stays
    // until the test clears it, and playForSupport doesn't look at it.
    if (playError) return async::Future<void>::error(playError);
    return async::Future<void>::value();
  }
  async::Future<player::SupportPlaybackApplicationOutcome> playForSupport(const std::string& stationId) override {
    log->push_back("station support play " + stationId);
    return async::Future<player::SupportPlaybackApplicationOutcome>::value(supportOutcome);
  }
  void onStationUpdated(const std::string& stationId, std::int64_t version) override {
    log->push_back("station updated " + stationId + " " + std::to_string(version));
  }
  void reconcileOnReconnect() override { log->push_back("station reconcile"); }
  void onConnectivityRestored() override { log->push_back("station connectivity"); }
  void set(StationPlaybackState next) {
    // Replaced before the event goes out, so a listener that calls state() gets the new value. The
    // event is made from `current` because `next` has been moved from.
    current = std::move(next);
    controller.add(current);
  }

  EventLog log;
  StationPlaybackState current;
  std::exception_ptr playError;
  player::SupportPlaybackApplicationOutcome supportOutcome;
  async::StreamController<StationPlaybackState> controller =
      async::StreamController<StationPlaybackState>::broadcast(true);
};

class FakeDiagnosticsPort : public RemoteDiagnosticsPort {
 public:
  explicit FakeDiagnosticsPort(EventLog log) : log(std::move(log)) {}
  async::Future<void> handleRemoteRequest() override {
    log->push_back("diagnostics request");
    return async::Future<void>::value();
  }
  EventLog log;
};

class FakeHealthPort : public RemoteHealthPort {
 public:
  explicit FakeHealthPort(EventLog log) : log(std::move(log)) {}
  async::Future<void> purgeTemporarySupportSession(const std::string& sessionId) override {
    log->push_back("health purge " + sessionId);
    return async::Future<void>::error(std::runtime_error("purge failed"));  // ignored by the teardown
  }
  EventLog log;
};

class FakeSupportPort : public RemoteSupportPort {
 public:
  explicit FakeSupportPort(EventLog log) : log(std::move(log)) {}
  async::Future<bool> reconcile() override {
    log->push_back("support reconcile");
    // Each call gets its own promise and stays pending until the test completes it: the first call
    // waits on reconciles[0], the second on reconciles[1].
    reconciles.emplace_back();
    return reconciles.back().future();
  }
  void closeAdmission() override { log->push_back("support close admission"); }
  async::Future<void> drain() override {
    log->push_back("support drain");
    // Read at the moment of the call: set it before drain() to keep that drain pending, as a drain
    // already answered isn't held back.
    if (drainHeld) return drainHeld->future();
    return async::Future<void>::value();
  }
  async::Future<void> execute(const music::v1::DeviceCommand& command) override {
    log->push_back("support execute " + music::v1::CommandType_Name(command.type()));
    return async::Future<void>::value();
  }
  // Worded differently from execute(), so the log tells which of the two routes a command took.
  async::Future<void> handleGatewayCommand(const music::v1::DeviceCommand& command) override {
    log->push_back("support controller " + music::v1::CommandType_Name(command.type()));
    return async::Future<void>::value();
  }
  SupportStateView state() const override { return current; }
  async::Stream<SupportStateView> changes() override { return controller.stream(); }
  async::Future<void> endImmediatelyForUnpair(const std::string& sessionId) override {
    log->push_back("support end " + sessionId);
    return async::Future<void>::value();
  }
  async::Future<void> discardForLocalOverride(const std::string& sessionId) override {
    log->push_back("support discard " + sessionId);
    return async::Future<void>::value();
  }

  EventLog log;
  std::vector<async::Promise<bool>> reconciles;
  std::optional<async::Promise<void>> drainHeld;
  SupportStateView current;
  async::StreamController<SupportStateView> controller = async::StreamController<SupportStateView>::broadcast(true);
};

using network::testing::MemoryTokenStore;

// The host's end of the keep-awake channel: every request as "<requester> on"
// or "<requester> off", in arrival order.
class KeepAwakeHost {
 public:
  // The messenger's tasks are posted to `loop`, which is kept by reference and so must outlive
  // this host.
  explicit KeepAwakeHost(async::EventLoop& loop)
      : messenger_([&loop](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }),
        channel_(messenger_.hostEnd(), platform::kKeepaliveChannel) {
    platform::setPlatformMessenger(&messenger_.appEnd(), [](const std::function<void()>& fn) {
      async::EventLoop::current().runEntry(fn);
    });
    // The handler captures `this`, so the host must stay at one address while the channel can call
    // it.
    channel_.setMethodCallHandler([this](const channels::MethodCall& call, channels::MethodResult result) {
      const auto* active = call.arguments.find("active");
      const auto* requester = call.arguments.find("requester");
      const auto* who = requester ? requester->getIf<std::string>() : nullptr;
      const auto* on = active ? active->getIf<bool>() : nullptr;
      // A missing or wrongly typed requester is written as "?", and a missing or wrongly typed
      // flag counts as off: active = true on its own gives "? on".
      requests.push_back((who ? *who : std::string("?")) + (on && *on ? " on" : " off"));
      result.success();
    });
  }
  ~KeepAwakeHost() { platform::setPlatformMessenger(nullptr, {}); }
  // Empties the list as it returns it, so a test sees just the requests since the last take.
  std::vector<std::string> take() { return std::exchange(requests, {}); }

  std::vector<std::string> requests;

 private:
  // Declared before channel_, which is built on its host end: members are constructed in this
  // order and destroyed in reverse.
  channels::InProcessMessenger messenger_;
  channels::MethodChannel channel_;
};

}  // namespace yosk::gateway::testing
