/*
 * Lets a test script and observe the collaborators a player runtime calls. Nearly every role
 * method passes its own name to immediate() or call(), which logs it and then looks up the outcome
 * set for that name. Both transports write to the same log through a reference back to the owners,
 * so the order of calls across roles can be compared. Outcomes are looked up when a call arrives,
 * so fail() and hold() must come before it.
 */
#pragma once
// Owner roles of a player runtime for tests: every call is recorded in one
// ordered log, and every asynchronous one can be held open or failed.
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "features/playback_host/runtime/device_runtime_service_handles.h"

namespace yosk::playback_host::testing {

class RecordingRuntimeOwners final : public DeviceRuntimeAdmissionOwner,
                                     public DeviceRuntimePlaybackOwner,
                                     public DeviceRuntimeReportingOwner,
                                     public DeviceRuntimeProtectionOwner,
                                     public DeviceRuntimeStreamOwner,
                                     public DeviceRuntimeLogger,
                                     public std::enable_shared_from_this<RecordingRuntimeOwners> {
 public:
  // Its close() is logged and scripted as "rpc.close" or "gateway.close", so fail("rpc.close")
  // breaks one transport alone. The reference doesn't keep the owners alive; they must outlive any
  // close().
  class Transport final : public DeviceRuntimeTransportPort {
   public:
    Transport(RecordingRuntimeOwners& owners, std::string name, std::int64_t generation)
        : owners_(owners), name_(std::move(name)), generation_(generation) {}
    std::int64_t credentialGeneration() const override { return generation_; }
    async::Future<void> close() override { return owners_.call(name_ + ".close"); }

   private:
    RecordingRuntimeOwners& owners_;
    std::string name_;
    std::int64_t generation_;
  };

  explicit RecordingRuntimeOwners(std::int64_t generation = 1)
      : rpc_(std::make_shared<Transport>(*this, "rpc", generation)),
        gateway_(std::make_shared<Transport>(*this, "gateway", generation)) {}

  // The object must already be held by a shared_ptr, or shared_from_this() throws
  // std::bad_weak_ptr. One object fills six of the roles.
  DeviceRuntimeServiceHandles handles() {
    auto self = shared_from_this();
    return {self, self, self, self, self, rpc_, gateway_, self, eagerServices};
  }

  // Synchronous, so a scripted error is thrown straight at the caller and hold() has no effect.
  void closeAdmissions() override { immediate("closeAdmissions"); }
  void requestStopAndMute() override { immediate("requestStopAndMute"); }
  async::Future<void> releaseSlots() override { return call("releaseSlots"); }
  async::Future<void> drainSources() override { return call("drainSources"); }
  async::Future<void> persistRetryIntent() override { return call("persistRetryIntent"); }
  async::Future<void> drain() override { return call("drain"); }
  async::Future<void> releaseAll() override { return call("releaseAll"); }
  async::Future<void> closeStreams() override { return call("closeStreams"); }
  void runtimeFailed(std::exception_ptr error, std::optional<std::string>) override {
    // Recorded before the possible throw, so the attempt shows even when logging fails. This
    // method doesn't consult errors; loggingFails is its only switch.
    calls.push_back("runtimeFailed");
    failuresLogged.push_back(error);
    if (loggingFails) throw std::runtime_error("log sink gone");
  }

  // The named call answers with this error.
  void fail(const std::string& name, const std::string& message = "broken") {
    // The error stays set for every later call of that name; another fail() replaces it.
    errors[name] = std::make_exception_ptr(std::runtime_error(message));
  }
  // The named call stays open until release(name).
  void hold(const std::string& name) { held[name]; }
  void release(const std::string& name) {
    // Before the held call has arrived there is no promise, so releasing does nothing and the call
    // will still stay open. The entry remains after a release: the next call of that name is held
    // again.
    auto found = held.find(name);
    if (found != held.end() && found->second) found->second->complete();
  }

  std::vector<std::string> calls;
  std::vector<std::exception_ptr> failuresLogged;
  std::vector<std::shared_ptr<DeviceRuntimeEagerService>> eagerServices;
  bool loggingFails = false;

 private:
  void immediate(const std::string& name) {
    calls.push_back(name);
    if (auto found = errors.find(name); found != errors.end()) std::rethrow_exception(found->second);
  }
  async::Future<void> call(const std::string& name) {
    calls.push_back(name);
    // Checked before held, so a name with both outcomes fails at once.
    if (auto found = errors.find(name); found != errors.end()) return async::Future<void>::error(found->second);
    if (auto found = held.find(name); found != held.end()) {
      // Each held call gets a new promise, and release() reaches only the latest one.
      found->second = std::make_shared<async::Promise<void>>();
      return found->second->future();
    }
    return async::Future<void>::value();
  }

  std::map<std::string, std::exception_ptr> errors;
  // A null promise means the name is held but not yet called.
  std::map<std::string, std::shared_ptr<async::Promise<void>>> held;
  std::shared_ptr<Transport> rpc_;
  std::shared_ptr<Transport> gateway_;
};

// An eager service that is ready when the test says so.
class HeldEagerService final : public DeviceRuntimeEagerService {
 public:
  async::Future<void> ready() override { return promise.future(); }
  // Public, so the test completes or fails it directly; nothing here enters the owners' log.
  async::Promise<void> promise;
};

}  // namespace yosk::playback_host::testing
