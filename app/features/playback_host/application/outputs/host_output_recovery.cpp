/*
 * Runs one loop per player that takes pending requests and makes attempts until none is left. An
 * attempt moves the player off an unlisted output, rebuilds it, and checks the route again before
 * resuming. closeAdmission lets loops end after their current attempt, and drain waits for them
 * and reports what could not be cleaned up. Steps can outlast this object, so code continuing
 * after a wait checks a shared flag before touching members.
 */
#include "features/playback_host/application/outputs/host_output_recovery.h"

#include <utility>

#include "core/async/attempt.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {

namespace {

std::string textOf(const std::exception_ptr& error) { return logging::LoggedError(error).text(); }

}  // namespace

RecoveryTeardownFailure::RecoveryTeardownFailure(std::exception_ptr shutdownError)
    : std::runtime_error("RecoveryTeardownFailure(" + textOf(shutdownError) + ")"),
      shutdownError_(std::move(shutdownError)) {}

HostOutputRecovery::HostOutputRecovery(Steps steps) : steps_(std::move(steps)) {}

HostOutputRecovery::~HostOutputRecovery() { *alive_ = false; }

// Requests for a player collapse into one pending entry. It is added before the check for a
// running loop, so that loop picks it up in its next round instead of a second one starting.
void HostOutputRecovery::request(const std::string& player) {
  if (admissionClosed_) return;
  pendingAttempts_.insert(player);
  if (inFlight_.count(player)) return;
  auto loop = drainLoop(player);
  // The loop may have ended already (every step answered at once).
  if (loop.isCompleted()) {
    loop.ignore();
    return;
  }
  inFlight_.emplace(player, loop);
  loop.onComplete([this, alive = alive_, player, loop](const async::Future<void>&) {
    if (!*alive) return;
    // Compares the loop as well as the player, so a late continuation cannot remove the entry of a
    // newer loop.
    if (auto it = inFlight_.find(player); it != inFlight_.end() && it->second.isSameAs(loop)) inFlight_.erase(it);
  });
}

void HostOutputRecovery::wantResume(const std::string& player) {
  if (!admissionClosed_) resumeWanted_.insert(player);
}

void HostOutputRecovery::closeAdmission() {
  admissionClosed_ = true;
  pendingAttempts_.clear();
  resumeWanted_.clear();
}

async::Future<void> HostOutputRecovery::drainLoop(std::string player) {
  // Checked after every wait: the recovery may be gone by then.
  const auto alive = alive_;
  // The request is taken before the attempt starts, so one arriving meanwhile counts as new and
  // causes another round.
  while (!admissionClosed_ && pendingAttempts_.erase(player) > 0) {
    auto running = async::attempt([&] { return attempt(player); });
    auto outcome = co_await running;
    if (!*alive) co_return;
    // An attempt handles its own failures; anything else must not end the loop silently.
    if (outcome.failed()) logging::Log::warn("playback_host.output", "Output recovery for Device " + player + " failed",
                                             outcome.error());
  }
}

async::Future<void> HostOutputRecovery::attempt(std::string player) {
  const auto alive = alive_;
  const auto route = steps_.route(player);
  if (!route) {
    steps_.waiting(player);
    co_return;
  }
  if (!steps_.listed(route->binding.endpointId)) {
    auto moving = async::attempt([&] { return steps_.moveAway(player); });
    auto moved = co_await moving;
    if (!*alive) co_return;
    if (!moved.failed() && admissionClosed_) co_return;
    // A failed move and one that found no output end alike: the player is reported as waiting and
    // nothing is rebuilt.
    if (moved.failed() || !moved.value()) {
      steps_.waiting(player);
      co_return;
    }
  }
  auto rebuilding = async::attempt([&] { return steps_.rebuild(player); });
  auto rebuilt = co_await rebuilding;
  if (!*alive) co_return;
  if (admissionClosed_ && !rebuilt.failed()) {
    // Shutdown began meanwhile: the rebuilt runtime must not stay up.
    auto discarding = async::attempt([&] { return steps_.discard(player); });
    auto discarded = co_await discarding;
    if (!*alive) co_return;
    if (discarded.failed()) cleanupFailures_.push_back(discarded.error());
    co_return;
  }
  if (rebuilt.failed()) {
    const auto error = rebuilt.error();
    if (admissionClosed_) {
      try {
        std::rethrow_exception(error);
      } catch (const RecoveryTeardownFailure& teardown) {
        // After shutdown began, only an old runtime that would not shut down is kept for drain to
        // report. Other rebuild errors go just to the failed step below.
        cleanupFailures_.push_back(teardown.shutdownError());
      } catch (...) {
      }
    }
    if (!steps_.failed(player, error, std::nullopt)) resumeWanted_.erase(player);
    co_return;
  }
  // Read again because the route may have changed during the rebuild. If the rebuild returned
  // generation 4 and the route is now at 5, the runtime belongs to an old route and another
  // attempt is queued.
  const auto after = steps_.route(player);
  if (!after || !steps_.listed(after->binding.endpointId)) co_return;
  if (!after->activationRequest || after->generation != rebuilt.value()) {
    // Another route change overtook the rebuild.
    pendingAttempts_.insert(player);
    co_return;
  }
  // The runtime now matches the current route, so requests made during the rebuild are already
  // met.
  pendingAttempts_.erase(player);
  if (resumeWanted_.erase(player) > 0) {
    auto resuming = async::attempt([&] { return steps_.resume(player); });
    co_await resuming;
    if (!*alive) co_return;
    // The wish was used up before resuming. If the output was lost again meanwhile, it is restored
    // so that the next attempt resumes too.
    if (pendingAttempts_.count(player) && !admissionClosed_) resumeWanted_.insert(player);
  }
}

async::Future<void> HostOutputRecovery::drain() { return runDrain(); }

async::Future<void> HostOutputRecovery::runDrain() {
  const auto alive = alive_;
  while (*alive && !inFlight_.empty()) {
    std::vector<async::Future<void>> running;
    // Errors are absorbed per loop, so one failure does not cut short the wait for the others.
    for (const auto& [player, loop] : inFlight_) running.push_back(loop.catchError([](std::exception_ptr) {}));
    auto all = async::Future<void>::all(std::move(running));
    co_await all;
    // A loop removes itself in a continuation of its own; let those run.
    auto settled = async::Future<void>::value();
    co_await settled;
  }
  if (!*alive || cleanupFailures_.empty()) co_return;
  std::string texts;
  for (const auto& e : cleanupFailures_) {
    if (!texts.empty()) texts += "; ";
    texts += textOf(e);
  }
  throw StateError("recovery could not clean up " + std::to_string(cleanupFailures_.size()) + " runtime(s): " + texts);
}

}  // namespace yosk::playback_host
