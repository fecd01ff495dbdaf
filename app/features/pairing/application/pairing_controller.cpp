/*
 * Drives a pairing from the code request through polling to the saved claim. start() either
 * requests a code or saves a held claim again; an arrived code arms a periodic poll timer and a
 * one-shot expiry timer, and a poll that brings a device hands it to saveClaim(). The steps share
 * one Flow that the coroutines co-own, so they can finish after the controller is gone, and
 * publish() then drops their states. The polling flag, the run number and the held claim keep
 * overlapping steps apart.
 */
#include "features/pairing/application/pairing_controller.h"

#include <optional>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/network/identity/device_identity.h"
#include "features/pairing/application/pairing_repository.h"
#include "features/pairing/application/pairing_flow_support.h"
#include "features/pairing/application/registered_device_saves.h"
#include "features/pairing/data/device_remote_datasource.h"

namespace yosk::pairing {

// Shared with the coroutines so that a claim being saved outlives the screen.
struct PairingController::Flow {
  PairingController* owner = nullptr;  // cleared on dispose
  std::shared_ptr<PairingRepository> repository;
  std::shared_ptr<network::DeviceTokenController> tokens;
  std::shared_ptr<network::PairedDeviceController> pairings;
  async::Timer pollTimer;
  async::Timer expiryTimer;
  // Set from a tick until its poll and any saves that follow have ended, and also while a retry
  // saves; start() reads it to tell running saves from failed ones.
  bool polling = false;
  bool disposed = false;
  // Raised by every start; a code request that is no longer the latest is dropped.
  int run = 0;
  // A claim whose saves have not both succeeded yet.
  std::optional<PairedDevice> unsavedClaim;

  void cancelTimers() {
    pollTimer.cancel();
    expiryTimer.cancel();
  }
  PairingState state() const { return owner ? owner->state() : PairingState{}; }
  void publish(PairingState next) {
    if (!disposed && owner) owner->setState(std::move(next));
  }
};

namespace {

using Flow = PairingController::Flow;

async::Future<void> saveClaim(std::shared_ptr<Flow> flow, PairedDevice device) {
  // Held before the first write, so that onExpiry() leaves the claim alone and a failed save has
  // something to retry.
  flow->unsavedClaim = device;
  try {
    auto saved = saveRegisteredDevice(flow->tokens, flow->pairings, device);
    co_await saved;
  } catch (...) {
    const auto error = std::current_exception();
    flow->cancelTimers();
    logging::Log::warn(kPairingLogTag, "Saving the pairing failed");
    flow->publish(flow->state().copyWith(PairingStatus::error, std::nullopt, errorText(error)));
    co_return;
  }
  flow->unsavedClaim.reset();
  flow->cancelTimers();
  flow->publish(flow->state().copyWith(PairingStatus::claimed));
}

async::Future<void> pollOnce(std::shared_ptr<Flow> flow, PairingSession session) {
  std::optional<PairedDevice> device;
  try {
    auto poll = flow->repository->pollPairing(session.pairingSessionId);
    device = co_await poll;
  } catch (...) {
    // Silent: the next tick asks again.
  }
  if (!flow->disposed && device && !flow->unsavedClaim) {
    // Polling stays set while saving, so no tick polls meanwhile.
    auto saved = saveClaim(flow, std::move(*device));
    co_await saved;
  }
  flow->polling = false;
}

void onPollTick(const std::shared_ptr<Flow>& flow, const PairingSession& session) {
  if (flow->polling || flow->disposed) return;
  // Set before the coroutine starts, because pollOnce() clears it at its end and a later set could
  // leave it raised for good.
  flow->polling = true;
  detach(pollOnce(flow, session), "Pairing poll");
}

void onExpiry(const std::shared_ptr<Flow>& flow) {
  // A claim being saved is no longer subject to the code's lifetime.
  if (flow->unsavedClaim) return;
  flow->cancelTimers();
  auto current = flow->state();
  if (current.status == PairingStatus::waiting) flow->publish(current.copyWith(PairingStatus::expired));
}

async::Future<void> requestCode(std::shared_ptr<Flow> flow) {
  // With two starts in a row the first request holds 1 while the flow is at 2, so its late answer
  // or error changes nothing and arms no timers.
  const int run = ++flow->run;
  flow->publish(PairingState{PairingStatus::requesting, std::nullopt, std::nullopt});
  PairingSession session;
  try {
    auto started = flow->repository->startPairing(kPairingAppVersion, kPairingPlatform);
    session = co_await started;
  } catch (...) {
    const auto error = std::current_exception();
    if (!flow->disposed && flow->run == run) {
      flow->publish(PairingState{PairingStatus::error, std::nullopt, errorText(error)});
    }
    co_return;
  }
  if (flow->disposed || flow->run != run) co_return;
  flow->publish(PairingState{PairingStatus::waiting, session, std::nullopt});
  // The flow owns both timers, so a callback holding it strongly would form a cycle and keep the
  // flow alive.
  std::weak_ptr<Flow> weak = flow;
  flow->pollTimer = async::Timer::periodic(kPairingPollInterval, [weak, session] {
    if (auto f = weak.lock()) onPollTick(f, session);
  });
  // A lifetime of 60 gives 60 seconds; 0 or -5 gives the default of 300.
  const auto lifetime = session.expiresInSeconds > 0 ? std::chrono::seconds(session.expiresInSeconds)
                                                     : kDefaultPairingLifetime;
  flow->expiryTimer = async::Timer::oneShot(lifetime, [weak] {
    if (auto f = weak.lock()) onExpiry(f);
  });
}

}  // namespace

PairingController::PairingController() : flow_(std::make_shared<Flow>()) { flow_->owner = this; }

PairingController::~PairingController() {
  // Coroutines may still hold the flow, so the raw pointer has to be cleared before this object
  // goes.
  flow_->owner = nullptr;
  flow_->disposed = true;
  flow_->cancelTimers();
}

PairingState PairingController::build() {
  auto flow = flow_;
  flow->disposed = false;
  flow->repository = ref().watch(pairingRepositoryProvider);
  flow->tokens = ref().read(network::deviceTokenControllerProvider.notifier());
  flow->pairings = ref().read(network::pairedDeviceControllerProvider.notifier());
  ref().onDispose([flow] {
    flow->disposed = true;
    flow->cancelTimers();
  });
  std::weak_ptr<Flow> weak = flow;
  // Deferred because start() publishes states, which must come after the initial one returned
  // below.
  async::EventLoop::current().scheduleMicrotask([weak] {
    if (auto f = weak.lock(); f && f->owner) f->owner->start();
  });
  return PairingState{PairingStatus::requesting, std::nullopt, std::nullopt};
}

void PairingController::start() {
  auto flow = flow_;
  // The previous code's poll and expiry must not act on the state of the new attempt.
  flow->cancelTimers();
  if (flow->disposed) return;
  if (flow->unsavedClaim) {
    if (flow->polling) return;  // its saves are still running
    flow->polling = true;
    flow->publish(flow->state().copyWith(PairingStatus::waiting));
    auto claim = *flow->unsavedClaim;
    flow->unsavedClaim.reset();
    // The lambda captures nothing: its parameters are copied into the coroutine's frame, while
    // captures would die with the temporary lambda at the end of this statement.
    detach(
        [](std::shared_ptr<Flow> f, PairedDevice device) -> async::Future<void> {
          auto saved = saveClaim(f, std::move(device));
          co_await saved;
          f->polling = false;
        }(flow, std::move(claim)),
        "Saving the pairing");
    return;
  }
  detach(requestCode(flow), "Pairing code request");
}

}  // namespace yosk::pairing
