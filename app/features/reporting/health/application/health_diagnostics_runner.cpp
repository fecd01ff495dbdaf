/*
 * Runs the health probes one after another in kHealthProbeOrder and turns whatever each one does
 * into a result, so that a finished run has one entry per kind. run() starts sequence() and limits
 * its time; after a timeout, an error or a cancellation it goes through cancellationDrain() and
 * then fills the gaps. The three share a RunState, which outlives run() if a probe hangs, because
 * sequence() holds it too. The track selector and the capped body reader are helpers beside the
 * runner.
 */
#include <map>

#include "core/logging/log_redaction.h"
#include "core/utils/errors.h"
#include "features/reporting/health/application/health_probe.h"

namespace yosk::health {

HealthTime systemHealthNow() {
  // The time comes from the current event loop, so a manual loop controls it in tests. Flooring
  // drops anything finer than a microsecond.
  return std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow());
}

// The end time is taken here, so call this when the probe is done and pass the start time captured
// before it.
HealthProbeResult probeResult(HealthProbeKind kind, HealthReasonCode reason, HealthTime startedAt,
                              HealthProbeStatus status, std::optional<int> httpStatus,
                              std::optional<std::int64_t> bytesRead, std::string_view endpointHostname) {
  return HealthProbeResult(kind, status, reason, startedAt, systemHealthNow(), httpStatus, bytesRead, endpointHostname);
}

HealthProbeResult cancelledProbeResult(HealthProbeKind kind, HealthTime startedAt, std::string_view endpointHostname) {
  return probeResult(kind, HealthReasonCode::cancelled, startedAt, HealthProbeStatus::skipped, std::nullopt,
                     std::nullopt, endpointHostname);
}

// The first non-empty id wins, and an empty string counts as no answer. last_ is asked when no
// source has one, which saves its request in the other cases.
async::Future<std::optional<HealthTrackSelection>> CompositeHealthTrackSelector::select() {
  for (const auto& source : sources_) {
    if (!source) continue;
    auto id = source();
    if (id && !id->empty()) co_return HealthTrackSelection{*id};
  }
  if (!last_) co_return std::nullopt;
  auto pending = last_();
  auto id = co_await pending;
  if (id && !id->empty()) co_return HealthTrackSelection{*id};
  co_return std::nullopt;
}

// Completes as soon as 1024 bytes are held, without waiting for the stream to end. A shorter body
// gives what it had, an empty one zero bytes, and a stream error fails the future.
async::Future<player::cache::ByteChunk> readCappedHealthBody(async::Stream<player::cache::ByteChunk> body) {
  struct Reader {
    async::Promise<player::cache::ByteChunk> done;
    player::cache::ByteChunk bytes;
    async::Subscription sub;
  };
  auto reader = std::make_shared<Reader>();
  reader->sub = body.listen(
      [reader](const player::cache::ByteChunk& chunk) {
        if (reader->done.isCompleted()) return;
        // With 1000 bytes held and a chunk of 100, room is 24, so 24 bytes are added and the total
        // is exactly 1024. As the total never passes 1024, this unsigned subtraction cannot wrap.
        const auto room = 1024 - reader->bytes.size();
        reader->bytes.insert(reader->bytes.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(std::min(room, chunk.size())));
        if (reader->bytes.size() >= 1024) {
          reader->done.complete(reader->bytes);
          reader->sub.cancel();
        }
      },
      [reader](std::exception_ptr e) {
        if (reader->done.isCompleted()) return;
        reader->done.completeError(e);
        reader->sub.cancel();
      },
      [reader] {
        if (!reader->done.isCompleted()) reader->done.complete(reader->bytes);
      });
  auto f = reader->done.future();
  // Keeps the subscription until the read ends, then lets go of it: its
  // listeners hold the reader.
  return f.whenComplete([reader] { reader->sub.cancel(); });
}

struct HealthDiagnosticsRunner::RunState {
  HealthProbeContext context;
  std::shared_ptr<HealthCancellationToken> token;
  std::map<HealthProbeKind, HealthProbeResult> results;
  // Kept so that the drain can also wait for the sequence to wind down.
  std::optional<async::Future<void>> sequence;
  // Set by the first drain, so that a repeated call shares it instead of starting another.
  std::optional<async::Future<void>> drain;
};

HealthDiagnosticsRunner::HealthDiagnosticsRunner(std::vector<std::shared_ptr<HealthProbe>> probes,
                                                 std::shared_ptr<logging::ScopedAppLogger> logger)
    : logger_(std::move(logger)) {
  for (auto& p : probes) {
    // Null entries are dropped, and of two probes with the same kind the later one stays.
    if (p) probes_[p->kind()] = std::move(p);
  }
}

async::Future<void> HealthDiagnosticsRunner::sequence(std::shared_ptr<RunState> state) {
  // Keeps the runner alive across the suspensions, since probes_ and logger_ are used after them.
  auto self = shared_from_this();
  for (const auto kind : kHealthProbeOrder) {
    const auto started = systemHealthNow();
    // A cancelled run still walks the remaining kinds, so each is recorded as skipped instead of
    // missing.
    if (state->token->isCancelled()) {
      state->results.insert_or_assign(kind, cancelledProbeResult(kind, started));
      continue;
    }
    auto it = probes_.find(kind);
    if (it == probes_.end()) {
      state->results.insert_or_assign(
          kind, probeResult(kind, HealthReasonCode::notApplicable, started, HealthProbeStatus::skipped));
      continue;
    }
    std::exception_ptr failure;
    try {
      // The token tracks the probe itself, so the drain can still wait for it after the race below
      // has given up on it.
      auto running = state->token->trackProbe(it->second->run(state->context, state->token));
      auto raced = raceHealthCancellation(running, state->token);
      const HealthProbeResult result = co_await raced;
      // A result that names another kind is recorded as an internal error of the probe that ran,
      // so it cannot take the place of another probe's result.
      state->results.insert_or_assign(
          kind, result.kind() == kind
                    ? result
                    : probeResult(kind, HealthReasonCode::probeInternalError, started, HealthProbeStatus::fail));
      continue;
    } catch (...) {
      failure = std::current_exception();
    }
    try {
      std::rethrow_exception(failure);
    } catch (const HealthOperationCancelled&) {
      state->results.insert_or_assign(kind, cancelledProbeResult(kind, started));
    } catch (const TimeoutError&) {
      state->results.insert_or_assign(
          kind, probeResult(kind, HealthReasonCode::timedOut, started, HealthProbeStatus::fail));
      // A timeout ends the run: the kinds after this one are skipped as cancelled. The other
      // failures below leave the token alone, and the next probe runs.
      state->token->cancel();
    } catch (const std::exception& e) {
      if (logger_) {
        logger_->warn("reporting.health", "health probe failed (" + std::string(healthProbeLabel(kind)) + ")",
                      logging::LoggedError(logging::redactLogText(e.what())));
      }
      state->results.insert_or_assign(
          kind, probeResult(kind, HealthReasonCode::probeInternalError, started, HealthProbeStatus::fail));
    } catch (...) {
      state->results.insert_or_assign(
          kind, probeResult(kind, HealthReasonCode::probeInternalError, started, HealthProbeStatus::fail));
    }
  }
}

// Cancels the token, then waits for its work, its probes and the sequence, for kDrainBound at
// most. Errors and the drain's own timeout are swallowed, so a hung probe delays the run's result
// but does not fail it.
async::Future<void> HealthDiagnosticsRunner::cancellationDrain(std::shared_ptr<RunState> state) {
  if (state->drain) return *state->drain;
  state->token->cancel();
  std::vector<async::Future<void>> waits{state->token->drain(), state->token->drainProbes()};
  if (state->sequence) waits.push_back(state->sequence->catchError([](std::exception_ptr) {}));
  state->drain = async::Future<void>::all(std::move(waits))
                     .timeout(kDrainBound)
                     .catchError([](std::exception_ptr) {});
  return *state->drain;
}

async::Future<HealthDiagnosticRun> HealthDiagnosticsRunner::run(HealthProbeContext context,
                                                                std::shared_ptr<HealthCancellationToken> token,
                                                                HealthConsentBasis consentBasis, std::string runId,
                                                                HealthDiagnosticTrigger trigger) {
  auto self = shared_from_this();
  auto state = std::make_shared<RunState>(RunState{std::move(context), std::move(token), {}, std::nullopt, std::nullopt});
  const auto started = systemHealthNow();
  state->sequence = sequence(state);
  bool timedOut = false;
  bool failed = false;
  try {
    // The timeout ends this wait, not the sequence, which goes on until the cancellation in the
    // drain reaches it.
    auto bounded = state->sequence->timeout(kRunBound);
    co_await bounded;
  } catch (const TimeoutError&) {
    timedOut = true;
    failed = true;
  } catch (...) {
    failed = true;
  }
  // The drain stands outside the handlers because C++ does not allow co_await inside a catch
  // block; the flags carry the outcome here.
  if (failed || state->token->isCancelled()) {
    auto drain = cancellationDrain(state);
    co_await drain;
  }
  std::vector<HealthProbeResult> results;
  for (const auto kind : kHealthProbeOrder) {
    auto it = state->results.find(kind);
    if (it != state->results.end()) {
      auto r = it->second;
      // After a run timeout, the drain's cancellation is what marked the unfinished probes as
      // cancelled. They are relabelled to name the real cause, while passes, failures and other
      // skips stay as recorded.
      if (timedOut && r.status() == HealthProbeStatus::skipped && r.reason() == HealthReasonCode::cancelled)
        r = r.copyWith(HealthReasonCode::timedOut);
      results.push_back(r);
    } else {
      // No entry means the sequence did not get to record this kind, even during the drain. The
      // gap is filled so that the run still covers every kind.
      results.push_back(HealthProbeResult(kind, HealthProbeStatus::skipped,
                                          timedOut ? HealthReasonCode::timedOut : HealthReasonCode::cancelled, started,
                                          systemHealthNow()));
    }
  }
  co_return HealthDiagnosticRun{std::move(runId), trigger, consentBasis, kHealthAppVersion, state->context.platform,
                                started, systemHealthNow(), std::move(results)};
}

}  // namespace yosk::health
