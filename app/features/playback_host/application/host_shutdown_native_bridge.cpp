/*
 * Answers the host's two close calls and carries the app through its shutdown. "requestClose" goes
 * through close(), which asks first and then drains, while "beginClose" goes straight to drain().
 * Both paths meet in drain_, the one shared drain, so a second request joins the running one
 * instead of stopping the players twice. runDrain() does the work: arm the watchdog, flush beside
 * the drain, flush again, then complete. Coroutines hold a weak copy of alive_ to notice that the
 * bridge was destroyed while they waited.
 */
#include "features/playback_host/application/host_shutdown_native_bridge.h"

#include <algorithm>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"
#include "core/platform/platform_channels.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

using channels::EncodableValue;

HostShutdownNativeBridge::HostShutdownNativeBridge(Operations operations, HostShutdownBudget budget)
    : operations_(std::move(operations)), budget_(budget) {}

HostShutdownNativeBridge::~HostShutdownNativeBridge() {
  *alive_ = false;
  // A bridge that was only driven through handle() never set the handler and leaves the channel
  // alone.
  if (installed_) platform::setAppMethodHandler(kChannel, nullptr);
}

void HostShutdownNativeBridge::install() {
  std::weak_ptr<bool> alive = alive_;
  installed_ = true;
  // The handler holds a plain `this`, so the weak copy has to be tested before any member is
  // touched.
  platform::setAppMethodHandler(kChannel, [this, alive](const std::string& method, const EncodableValue& arguments) {
    if (alive.expired()) return async::Future<EncodableValue>::error(StateError("Host shutdown bridge is gone."));
    return handle(method, arguments);
  });
}

async::Future<EncodableValue> HostShutdownNativeBridge::handle(const std::string& method,
                                                                const EncodableValue& arguments) {
  // The name is checked before the arguments: an unknown method called with arguments is reported
  // as not implemented.
  const bool known = method == "requestClose" || method == "beginClose";
  if (!known) {
    return async::Future<EncodableValue>::error(
        platform::MethodNotImplementedError("Unsupported host shutdown method: " + method));
  }
  if (!arguments.isNull()) {
    return async::Future<EncodableValue>::error(PlatformError("invalid-arguments", method + " takes no arguments."));
  }
  // The host armed its own watchdog before a "beginClose" of its own.
  auto running = method == "requestClose" ? onNativeCloseIntent() : drain(false);
  return running.then([] { return EncodableValue(); });
}

async::Future<void> HostShutdownNativeBridge::close(bool ask) {
  // A repeated close returns at once and does not wait for the first. The flag stays set after a
  // drain that did not fail, and is cleared only on a declined or failed close.
  if (closing_) co_return;
  closing_ = true;
  std::weak_ptr<bool> alive = alive_;
  if (ask) {
    // attempt() keeps a failure as a value, so the host can be told and the flag cleared before
    // the error goes on to the caller.
    auto confirming = async::attempt([&] { return operations_.confirmExit(); });
    auto confirmed = co_await confirming;
    if (alive.expired()) co_return;
    if (confirmed.failed() || !confirmed.value()) {
      // The host's own "beginClose" may have started a drain meanwhile.
      if (!drain_) cancelClose();
      // Must come before the rethrow; otherwise every later request would be dropped by the check
      // at the top.
      closing_ = false;
      confirmed.rethrowIfFailed();
      co_return;
    }
  }
  // If the host's "beginClose" already started a drain, this joins it and sends no "beginClose"
  // back.
  auto draining = async::attempt([&] { return drain(true); });
  auto drained = co_await draining;
  if (alive.expired()) co_return;
  if (drained.failed()) {
    cancelClose();
    closing_ = false;
    drained.rethrowIfFailed();
  }
}

async::Future<void> HostShutdownNativeBridge::drain(bool sendBeginClose) {
  // Also returns a finished drain. Only an error clears drain_: an unclean drain that ended in a
  // force close returns normally and is kept.
  if (drain_) return *drain_;
  std::weak_ptr<bool> alive = alive_;
  auto running = runDrain(sendBeginClose);
  drain_ = running;
  // The isSameAs() test keeps a late callback from clearing a newer drain.
  running.onComplete([this, alive](const async::Future<void>& done) {
    // A failed drain may be tried again by a later request.
    if (!alive.expired() && done.hasError() && drain_ && drain_->isSameAs(done)) drain_.reset();
  });
  return running;
}

async::Future<void> HostShutdownNativeBridge::runDrain(bool sendBeginClose) {
  std::weak_ptr<bool> alive = alive_;
  if (sendBeginClose) {
    auto arming = invokeHost("beginClose");
    const auto armed = co_await arming;
    // Anything but a boolean true counts as refused, null included. The throw comes before
    // beginShutdown(), so no player has been stopped yet.
    if (const bool* on = armed.getIf<bool>(); !on || !*on) throw StateError("Native host shutdown deadline could not start.");
  }
  if (alive.expired()) co_return;
  // The host's watchdog runs from here (or from just before a "beginClose" of its own).
  const auto budgetEnd = async::EventLoop::current().now() + budget_.total;
  // Runs beside the drain. With the default budget the drain is cut at 4500 - 500 = 4000 ms, which
  // leaves 500 ms for the second flush.
  auto firstFlush = flushWithin(budgetEnd);
  auto coordinator = HostShutdownCoordinator::fromPlan(operations_.beginShutdown(), operations_.exitPort,
                                                       budget_.drainDeadline());
  coordinator_ = coordinator;
  auto closing = coordinator->close();
  const auto result = co_await closing;
  co_await firstFlush;
  // Comes before the result is examined, so preferences are flushed again even after an unclean
  // drain.
  auto secondFlush = flushWithin(budgetEnd);
  co_await secondFlush;
  if (alive.expired()) co_return;
  if (!result.drained) {
    // "forceClose" is on its way: the host ends the process.
    logging::Log::warn(kTag, "Host shutdown did not drain cleanly (" +
                                 std::to_string(coordinator->failures().size()) + " failed steps)");
    co_return;
  }
  auto completing = invokeHost("completeClose");
  co_await completing;
}

async::Future<void> HostShutdownNativeBridge::flushWithin(async::MonoTime budgetEnd) {
  if (!operations_.flushPreferences) {
    logging::Log::warn(kTag, "local state not flushed", std::make_exception_ptr(StateError("No preferences flush.")));
    co_return;
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(budgetEnd - async::EventLoop::current().now());
  // With the defaults, a flush begun at 0 ms has 4500 ms left and is held to 2000; one begun at
  // 4000 ms gets the remaining 500.
  const auto limit = std::min(budget_.flushLimit, left);
  if (limit <= std::chrono::milliseconds::zero()) {
    logging::Log::warn(kTag, "local state not flushed", std::make_exception_ptr(TimeoutError("No time left to flush.")));
    co_return;
  }
  auto flushing = async::attempt([&] { return operations_.flushPreferences().timeout(limit); });
  auto flushed = co_await flushing;
  // Logged and not rethrown: a failed or timed-out flush must not keep the app from closing.
  if (flushed.failed()) logging::Log::warn(kTag, "local state not flushed", flushed.error());
}

void HostShutdownNativeBridge::cancelClose() {
  auto cancelling = invokeHost("cancelClose");
  // The reply is not awaited, so a declined or failed close returns without waiting for the host.
  cancelling.ignore();
}

async::Future<EncodableValue> HostShutdownNativeBridge::invokeHost(const std::string& method) {
  if (operations_.invokeHost) return operations_.invokeHost(method);
  return platform::invokeMethod(kChannel, method);
}

}  // namespace yosk::playback_host
