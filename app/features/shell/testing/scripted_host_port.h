/*
 * Stands in for the host in tests: reads return the public current snapshot, while listeners hear
 * of it only when publish() is called.
 */
#pragma once
// A host presentation port whose snapshots a test sets and publishes, and
// which records the bound-output retries it was asked for.
#include <stdexcept>
#include <string>
#include <vector>

#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::shell::testing {

class ScriptedHostPort final : public playback_host::HostPresentationPort {
 public:
  using Snapshot = playback_host::HostPresentationSnapshot;
  Snapshot snapshot() const override { return current; }
  async::Stream<Snapshot> changes() const override { return controller.stream(); }
  // Fails when awaited, so a test that reaches provisioning recovery by accident shows it.
  async::Future<playback_host::HostSetupCompletion> recoverProvisioning() override {
    return async::Future<playback_host::HostSetupCompletion>::error(std::runtime_error("unused"));
  }
  async::Future<std::vector<playback_host::HostAudioEndpoint>> listEndpoints() override {
    return async::Future<std::vector<playback_host::HostAudioEndpoint>>::value({});
  }
  async::Future<void> playListenTest(std::string) override { return async::Future<void>::value(); }
  async::Future<void> rebindOutput(std::string, std::string) override { return async::Future<void>::value(); }
  // Each call makes a new promise, which the test completes through retry to end that attempt. A
  // second call replaces it, so finish the first attempt before asking again.
  async::Future<void> retryBoundOutput(std::string deviceId) override {
    retried.push_back(std::move(deviceId));
    retry = async::Promise<void>();
    return retry.future();
  }
  // Set current first: assigning it alone changes what snapshot() returns but sends nothing to
  // changes().
  void publish() { controller.add(current); }

  Snapshot current;
  std::vector<std::string> retried;
  async::Promise<void> retry;
  async::StreamController<Snapshot> controller = async::StreamController<Snapshot>::broadcast();
};

}  // namespace yosk::shell::testing
