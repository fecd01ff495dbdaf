/*
 * Sends stored device revokes again until they are confirmed, given up or too old. The lifecycle
 * provider starts a pass when it is built and at each resume; a pass reads the store and tries the
 * entries one after another, and then scheduleRetry() arms a one-shot timer for what remains,
 * which starts the next pass. The retrier must be owned by a shared_ptr, because its coroutines
 * keep it alive through shared_from_this().
 */
#include "features/pairing/application/pending_device_revoke_retrier.h"

#include <algorithm>
#include <vector>

#include "core/async/attempt.h"
#include "core/network/http/transport_failure.h"
#include "core/time/app_minute_tick.h"
#include "core/utils/errors.h"

namespace yosk::pairing {

namespace {

bool isPermissionDenied(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code() == ConnectCode::permissionDenied;
  } catch (...) {
    return false;
  }
}

}  // namespace

// The wait grows with the failures so far: 30 seconds after none, 2 minutes after one, 10 minutes
// after two, then an hour.
async::Duration PendingDeviceRevokeRetrier::retryDelay(int attempts) {
  using std::chrono::seconds;
  if (attempts <= 0) return seconds(30);
  if (attempts == 1) return seconds(120);
  if (attempts == 2) return seconds(600);
  return seconds(3600);
}

PendingDeviceRevokeRetrier::PendingDeviceRevokeRetrier(std::shared_ptr<network::PendingDeviceRevokeStore> store,
                                                       Send send, Report report, Clock clock)
    : store_(std::move(store)), send_(std::move(send)), report_(std::move(report)), clock_(std::move(clock)) {
  if (!clock_) {
    // The loop is picked at construction, so the retrier has to be built where a loop is current,
    // and that loop must outlive the clock.
    async::EventLoop* loop = &async::EventLoop::current();
    clock_ = [loop] { return std::chrono::time_point_cast<std::chrono::microseconds>(loop->wallNow()); };
  }
}

async::Future<void> PendingDeviceRevokeRetrier::scheduleRetry() {
  // An armed timer is kept, so a pass set off by a resume does not push the next one back.
  if (disposed_ || timer_.isActive()) co_return;
  auto self = shared_from_this();
  auto reading = async::attempt(store_->readAll());
  auto read = co_await reading;
  if (read.failed()) {
    report_("pending device revokes could not be read", read.error());
    co_return;
  }
  // Checked again because a dispose or another call may have come in while the store was being
  // read.
  if (disposed_ || timer_.isActive()) co_return;
  const auto& pending = read.value();
  if (pending.empty()) co_return;
  // The entry with the fewest attempts sets the delay: with counts of 3 and 1 the timer runs 2
  // minutes, and the pass then tries both.
  int smallest = pending.front().attempts();
  for (const auto& entry : pending) smallest = std::min(smallest, entry.attempts());
  std::weak_ptr<PendingDeviceRevokeRetrier> weak = self;
  timer_ = async::Timer::oneShot(retryDelay(smallest), [weak] {
    if (auto retrier = weak.lock()) retrier->onTimer();
  });
}

void PendingDeviceRevokeRetrier::onTimer() {
  // Drops the fired timer so that scheduleRetry() finds none armed after the pass.
  timer_ = async::Timer();
  retryNowAndReschedule();
}

void PendingDeviceRevokeRetrier::retryNowAndReschedule() {
  if (disposed_) return;
  auto self = shared_from_this();
  auto passing = retryNow();
  passing.onComplete([self](const async::Future<void>& pass) {
    if (pass.hasError()) self->report_("pending device revoke pass failed", pass.errorPtr());
    // Also reached after a failed pass, so one failure does not end the retries.
    auto rearming = self->scheduleRetry();
    rearming.onComplete([self](const async::Future<void>& done) {
      if (done.hasError()) self->report_("pending device revoke retry could not be scheduled", done.errorPtr());
    });
  });
}

async::Future<void> PendingDeviceRevokeRetrier::retryNow() {
  // Callers that arrive during a pass share it, which keeps an entry from being sent twice at the
  // same time.
  if (pass_) return *pass_;
  auto pass = runPass();
  pass_ = pass;
  // The retrier holds the pass in pass_, so a strong reference in its callback would be a cycle
  // while the pass runs.
  std::weak_ptr<PendingDeviceRevokeRetrier> weak = shared_from_this();
  pass.onComplete([weak](const async::Future<void>& done) {
    auto retrier = weak.lock();
    if (retrier && retrier->pass_ && retrier->pass_->isSameAs(done)) retrier->pass_.reset();
  });
  return pass;
}

void PendingDeviceRevokeRetrier::dispose() {
  disposed_ = true;
  timer_.cancel();
}

async::Future<void> PendingDeviceRevokeRetrier::runPass() {
  auto self = shared_from_this();
  auto reading = async::attempt(store_->readAll());
  auto read = co_await reading;
  if (read.failed()) {
    report_("pending device revokes could not be read", read.error());
    co_return;
  }
  const std::vector<network::PendingDeviceRevoke> pending = read.value();
  for (const auto& entry : pending) {
    // A dispose lets the entry in progress finish and stops before the next.
    if (disposed_) break;
    // Wrapped so that an entry whose store update fails is reported and the rest still get their
    // turn.
    auto attempting = async::attempt(attempt(entry));
    auto attempted = co_await attempting;
    if (attempted.failed()) {
      report_("pending revoke of " + entry.deviceId() + " could not be stored", attempted.error());
    }
  }
}

async::Future<void> PendingDeviceRevokeRetrier::attempt(network::PendingDeviceRevoke entry) {
  auto self = shared_from_this();
  const std::string deviceId = entry.deviceId();
  // The comparison is strict, so an entry exactly at the maximum age is still sent once more.
  if (clock_() - entry.signedOutAt() > kMaxAge) {
    report_("pending revoke of " + deviceId + " expired unconfirmed", std::nullopt);
    auto removing = store_->remove(deviceId);
    co_await removing;
    co_return;
  }
  auto sending = async::attempt([&] { return send_(entry); });
  auto sent = co_await sending;
  if (!sent.failed()) {
    auto removing = store_->remove(deviceId);
    co_await removing;
    co_return;
  }
  const std::exception_ptr error = sent.error();
  // Transport errors that may pass keep the entry for another try; other errors are final and
  // remove it below, with a report if permission was denied.
  if (network::isRetryableTransportError(error)) {
    auto keeping = keep(entry);
    co_await keeping;
    co_return;
  }
  if (isPermissionDenied(error)) {
    report_("pending revoke of " + deviceId + " was refused; a management revoke is needed", std::nullopt);
  }
  auto removing = store_->remove(deviceId);
  co_await removing;
}

async::Future<void> PendingDeviceRevokeRetrier::keep(network::PendingDeviceRevoke entry) {
  // Counts the attempt that just failed: an entry stored with one less than the maximum reaches it
  // here and is removed.
  const int failed = entry.attempts() + 1;
  if (failed < kMaxAttempts) {
    auto storing = store_->put(entry.withAttempt());
    co_await storing;
    co_return;
  }
  report_("pending revoke of " + entry.deviceId() + " gave up after " + std::to_string(failed) + " attempts",
          std::nullopt);
  auto removing = store_->remove(entry.deviceId());
  co_await removing;
}

const di::Provider<std::monostate> pendingDeviceRevokeLifecycleProvider(
    "pendingDeviceRevokeLifecycleProvider", [](di::Ref ref) {
      auto retrier = ref.watch(pendingDeviceRevokeRetrierProvider);
      // Holds the retrier weakly, so the lifecycle subscription does not prolong its life.
      auto runOnce = [weak = std::weak_ptr<PendingDeviceRevokeRetrier>(retrier)] {
        if (auto retrier = weak.lock()) retrier->retryNowAndReschedule();
      };
      runOnce();
      if (auto lifecycle = ref.read(time::appLifecycleProvider)) {
        auto observer = std::make_shared<async::Subscription>(
            lifecycle->states().listen([runOnce](const time::AppLifecycleState& state) {
              if (state == time::AppLifecycleState::resumed) runOnce();
            }));
        // The callback keeps the subscription and its source alive until the provider is disposed,
        // and then cancels it.
        ref.onDispose([observer, lifecycle] { observer->cancel(); });
      }
      return std::monostate{};
    });

}  // namespace yosk::pairing
