/*
 * Operations with a handler set go through handled(), the rest through answer(); both append to
 * `calls` before they produce a future, so the log shows the order in which operations were
 * started, not finished. Held completions wait in queues by operation name until release() or
 * releaseWith() runs them. State takes a separate path: publish() stores a snapshot and then sends
 * it to the listeners of changes().
 */
#pragma once
// A host presentation port for screen tests: it publishes the snapshots a
// test gives, records every operation as "<name> <arguments>", and answers
// each with its handler when the test set one; otherwise at once, with the
// failure set for its name, or not until the test completes the operation's
// held promise.
#include <algorithm>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/async/future.h"
#include "core/async/stream.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::playback_host::testing {

class ScriptedHostPresentationPort final : public HostPresentationPort {
 public:
  HostPresentationSnapshot snapshot() const override { return current; }
  async::Stream<HostPresentationSnapshot> changes() const override { return controller.stream(); }
  // `current` is replaced before the event goes out, so a listener that calls snapshot() while
  // handling it reads the new value.
  void publish(HostPresentationSnapshot next) {
    current = std::move(next);
    controller.add(current);
  }
  // Changes the surface alone; the other fields keep their last values, and listeners still
  // receive a whole snapshot.
  void publish(HostSurface surface) {
    current.surface = std::move(surface);
    controller.add(current);
  }

  std::optional<HostAuthorization> authorization() const override { return account; }
  async::Future<HostAuthorization> authenticate(std::string email, std::string password) override {
    auto call = "authenticate " + email + " " + password;
    if (onAuthenticate) return handled(std::move(call), onAuthenticate, email, password);
    return answer<HostAuthorization>(std::move(call), "authenticate", authorizationAnswer);
  }
  async::Future<HostPairingChallenge> beginPairing() override {
    if (onBeginPairing) return handled("beginPairing", onBeginPairing);
    return answer<HostPairingChallenge>("beginPairing", "beginPairing", HostPairingChallenge{});
  }
  async::Future<HostPairingPollResult> pollPairing(std::string id) override {
    if (onPollPairing) return handled("pollPairing " + id, onPollPairing, id);
    return answer<HostPairingPollResult>("pollPairing " + id, "pollPairing", HostPairingPollResult{});
  }
  async::Future<HostSetupCompletion> commitSetup(HostSetupCommitRequest request) override {
    // The log entry carries only the endpoint id, so the full request is kept for tests that check
    // the other fields. It is stored before the call is answered, so failed and held commits are
    // included.
    commits.push_back(request);
    auto call = "commitSetup " + request.endpointId;
    if (onCommitSetup) return handled(std::move(call), onCommitSetup, request);
    return answer<HostSetupCompletion>(std::move(call), "commitSetup", HostSetupCompletion{});
  }
  async::Future<HostSetupCompletion> recoverProvisioning() override {
    if (onRecover) return handled("recoverProvisioning", onRecover);
    return answer<HostSetupCompletion>("recoverProvisioning", "recoverProvisioning", HostSetupCompletion{});
  }
  async::Future<void> changeUsageMode(std::string id, UsageMode mode) override {
    return answer<void>("changeUsageMode " + id + " " + std::string(usageModeText(mode)), "changeUsageMode");
  }
  async::Future<void> refreshZoneQuotas() override { return answer<void>("refreshZoneQuotas", "refreshZoneQuotas"); }
  async::Future<void> cancelSetupSession() override { return answer<void>("cancelSetupSession", "cancelSetupSession"); }
  async::Future<std::vector<HostAudioEndpoint>> listEndpoints() override {
    // `endpoints` is passed by value: a held listing answers with the list as it was at the call,
    // even if the test changes the field before the release.
    return answer<std::vector<HostAudioEndpoint>>("listEndpoints", "listEndpoints", endpoints);
  }
  async::Future<void> playListenTest(std::string selectionId) override {
    if (onListenTest) return handled("playListenTest " + selectionId, onListenTest, selectionId);
    return answer<void>("playListenTest " + selectionId, "playListenTest");
  }
  async::Future<void> rebindOutput(std::string deviceId, std::string selectionId) override {
    return answer<void>("rebindOutput " + deviceId + " " + selectionId, "rebindOutput");
  }
  async::Future<void> retryBoundOutput(std::string deviceId) override {
    return answer<void>("retryBoundOutput " + deviceId, "retryBoundOutput");
  }
  async::Future<void> togglePlayback(std::string deviceId) override {
    return answer<void>("togglePlayback " + deviceId, "togglePlayback");
  }
  async::Future<void> selectDeviceView(std::string deviceId) override {
    return answer<void>("selectDeviceView " + deviceId, "selectDeviceView");
  }
  async::Future<HostDeviceRemovalResult> removeDevice(std::string authorizationId, std::string deviceId) override {
    return answer<HostDeviceRemovalResult>("removeDevice " + authorizationId + " " + deviceId, "removeDevice",
                                           removalAnswer);
  }
  async::Future<void> requestExit() override { return answer<void>("requestExit", "requestExit"); }

  // Completes the oldest held call of that name.
  void release(const std::string& name) { releaseWith(name, nullptr); }
  // A null `failure` completes the call with its default value, any other ends it with that error.
  // With nothing held under the name this does nothing, and it does not let a later call through.
  void releaseWith(const std::string& name, std::exception_ptr failure) {
    auto& queue = held_[name];
    if (queue.empty()) return;
    // Taken out of the queue before it runs, because completing the promise may resume code that
    // calls the same operation and appends to this queue.
    auto done = std::move(queue.front());
    queue.erase(queue.begin());
    done(failure);
  }

  // How often `name` was called (the calls' first words).
  int count(const std::string& name) const {
    // "rebindOutput dev-1 out-2" counts for "rebindOutput". An entry without arguments has no
    // space, so find() gives npos and substr() returns the whole text.
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.substr(0, call.find(' ')) == name;
    }));
  }

  // Writing here directly sets what snapshot() returns without telling the listeners; publish()
  // does both.
  HostPresentationSnapshot current;
  std::optional<HostAuthorization> account;
  std::vector<std::string> calls;
  std::vector<HostSetupCommitRequest> commits;
  // By operation name: fail with this error.
  std::map<std::string, std::exception_ptr> failures;
  // Operation names whose calls wait for release().
  std::vector<std::string> holding;
  std::vector<HostAudioEndpoint> endpoints;
  HostAuthorization authorizationAnswer{"auth-1", "Yosk Cafe", {}, std::nullopt, std::nullopt};
  HostDeviceRemovalResult removalAnswer{HostDeviceRemovalState::removed};
  async::StreamController<HostPresentationSnapshot> controller =
      async::StreamController<HostPresentationSnapshot>::broadcast();

  // Handlers that answer in place of the defaults above.
  std::function<async::Future<HostAuthorization>(const std::string&, const std::string&)> onAuthenticate;
  std::function<async::Future<HostPairingChallenge>()> onBeginPairing;
  std::function<async::Future<HostPairingPollResult>(const std::string&)> onPollPairing;
  std::function<async::Future<HostSetupCompletion>(const HostSetupCommitRequest&)> onCommitSetup;
  std::function<async::Future<HostSetupCompletion>()> onRecover;
  std::function<async::Future<void>(const std::string&)> onListenTest;

 private:
  // Callers check that the handler is set before they come here. `failures` and `holding` are not
  // consulted, so the handler alone decides the result and its timing.
  template <class Handler, class... A>
  auto handled(std::string call, const Handler& handler, const A&... arguments) -> decltype(handler(arguments...)) {
    calls.push_back(std::move(call));
    return handler(arguments...);
  }

  // `value` is the default result. For T = void the pack is empty, which turns the completing
  // calls below into calls without arguments.
  template <class T, class... V>
  async::Future<T> answer(std::string call, const std::string& name, V... value) {
    calls.push_back(std::move(call));
    // A name without an entry and an entry with a null pointer both mean no failure.
    const auto failure = failures.count(name) ? failures.at(name) : nullptr;
    // Holding is checked before the failure, so for a held name the entry in `failures` has no
    // effect; the argument of releaseWith() decides.
    if (std::find(holding.begin(), holding.end(), name) != holding.end()) {
      async::Promise<T> promise;
      // The closure owns copies of the promise and the value, since it runs long after answer()
      // has returned.
      held_[name].push_back([promise, value...](std::exception_ptr error) {
        if (error) {
          promise.completeError(error);
        } else {
          promise.complete(value...);
        }
      });
      return promise.future();
    }
    if (failure) return async::Future<T>::error(failure);
    return async::Future<T>::value(value...);
  }

  // Each queue is oldest first. Closures taking only an exception_ptr let operations with
  // different result types share one map.
  std::map<std::string, std::vector<std::function<void(std::exception_ptr)>>> held_;
};

}  // namespace yosk::playback_host::testing
