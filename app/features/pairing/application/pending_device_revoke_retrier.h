#pragma once
// Works off the revokes that a sign-out could not deliver: retries them on a
// slowing schedule, drops the ones that succeed or never can, and gives up
// after 10 failed retries or once a revoke is more than 7 days old. One per
// app (the host's container), since a signed-out player's runtime is gone.
// Loop thread only. Nothing it logs carries a device token.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "core/async/event_loop.h"
#include "core/async/future.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/iso_time.h"
#include "core/network/identity/pending_device_revoke.h"
#include "core/network/identity/pending_device_revoke_store.h"
#include "core/network/rpc/service_providers.h"

namespace yosk::pairing {

class PendingDeviceRevokeRetrier : public std::enable_shared_from_this<PendingDeviceRevokeRetrier> {
 public:
  static constexpr const char* kLogTag = "device.revoke.retry";
  static constexpr int kMaxAttempts = 10;
  static constexpr std::chrono::hours kMaxAge{24 * 7};

  using Send = network::PendingDeviceRevokeSender;
  // Logs one line at warn level under kLogTag.
  using Report = std::function<void(const std::string& message, logging::OptionalError error)>;
  using Clock = std::function<network::UtcTime()>;

  // The delay before the next pass, by the smallest attempts count pending:
  // 0 → 30 s, 1 → 120 s, 2 → 600 s, 3 or more → 3,600 s.
  static async::Duration retryDelay(int attempts);

  // `clock` defaults to the loop's wall clock.
  PendingDeviceRevokeRetrier(std::shared_ptr<network::PendingDeviceRevokeStore> store, Send send, Report report,
                             Clock clock = {});

  // Arms the one-shot retry timer when something is pending and no timer is
  // armed; when it fires, a pass runs and then this again.
  async::Future<void> scheduleRetry();
  // Runs one pass now, or joins the one running.
  async::Future<void> retryNow();
  // A pass, then the timer for what it left behind; failures are reported.
  void retryNowAndReschedule();
  // Terminal: cancels the timer; a running pass stops before its next entry.
  void dispose();

  bool isTimerArmed() const { return timer_.isActive(); }
  bool isDisposed() const { return disposed_; }

 private:
  async::Future<void> runPass();
  async::Future<void> attempt(network::PendingDeviceRevoke entry);
  async::Future<void> keep(network::PendingDeviceRevoke entry);
  void onTimer();

  std::shared_ptr<network::PendingDeviceRevokeStore> store_;
  Send send_;
  Report report_;
  Clock clock_;
  async::Timer timer_;
  std::optional<async::Future<void>> pass_;
  bool disposed_ = false;
};

// The app's retrier, over the container's logger, store and sender.
inline const auto pendingDeviceRevokeRetrierProvider = di::Provider<std::shared_ptr<PendingDeviceRevokeRetrier>>(
    "pendingDeviceRevokeRetrierProvider", [](di::Ref ref) {
      auto logger = ref.watch(logging::deviceRuntimeLoggerProvider);
      auto retrier = std::make_shared<PendingDeviceRevokeRetrier>(
          ref.watch(network::pendingDeviceRevokeStoreProvider), ref.watch(network::pendingDeviceRevokeSenderProvider),
          [logger](const std::string& message, logging::OptionalError error) {
            logger.warn(PendingDeviceRevokeRetrier::kLogTag, message, std::move(error));
          });
      ref.onDispose([retrier] { retrier->dispose(); });
      return retrier;
    });

// Watched by the app root: a pass and then scheduleRetry once when built and
// again on every return of the app to the resumed state.
extern const di::Provider<std::monostate> pendingDeviceRevokeLifecycleProvider;

}  // namespace yosk::pairing
