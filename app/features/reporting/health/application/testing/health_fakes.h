#pragma once
// Shared fakes of health diagnostics tests: a queue storage in memory, a
// scripted random source, a scripted upload transport and run builders.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/reporting/health/application/health_diagnostic_queue.h"
#include "features/reporting/health/application/health_diagnostic_upload.h"
#include "features/reporting/health/application/health_probe.h"

namespace yosk::health::testing {

// Holds the stored text in a public field, so a test can plant damaged content before a read or
// look at what was written. Empty means nothing is stored.
class MemoryHealthQueueStorage final : public HealthDiagnosticQueueStorage {
 public:
  std::optional<std::string> read() override { return bytes; }
  void write(const std::string& b) override {
    // Throws before anything changes, so the earlier bytes and the count of writes stay as they
    // were.
    if (failWrites) throw std::runtime_error("disk full");
    bytes = b;
    ++writes;
  }
  // Quarantine keeps no copy here. Afterwards it looks the same as remove, and a read finds
  // nothing.
  void quarantine() override { bytes.reset(); }
  void remove() override { bytes.reset(); }

  std::optional<std::string> bytes;
  bool failWrites = false;
  int writes = 0;
};

// Makes random choices repeatable by deriving them from one fraction that a test may change
// between calls.
class FixedHealthRandom final : public HealthRandom {
 public:
  explicit FixedHealthRandom(double fraction = 0.5) : fraction(fraction) {}
  std::uint32_t nextInt(std::uint32_t bound) override {
    // A fraction of 0.5 and a bound of 10 give 5. A fraction of 1.0 would give 10, which the
    // remainder wraps to 0 to stay below the bound. Zero is answered first because a remainder by
    // zero is undefined.
    return bound == 0 ? 0 : static_cast<std::uint32_t>(fraction * bound) % bound;
  }
  double nextDouble() override { return fraction; }
  double fraction;
};

// Answers each upload with the next scripted outcome (the run's own id when
// the script is empty) and records what it was asked.
class ScriptedUploadTransport final : public HealthDiagnosticUploadTransport {
 public:
  using Outcome = std::function<async::Future<HealthDiagnosticUploadResponse>(const HealthDiagnosticRun&)>;
  async::Future<HealthDiagnosticUploadResponse> upload(const HealthDiagnosticRun& run) override {
    // Recorded before the outcome is chosen, so uploads scripted to fail are listed too, in call
    // order.
    uploaded.push_back(run.runId);
    if (script.empty()) return async::Future<HealthDiagnosticUploadResponse>::value({run.runId});
    // The outcome is copied and removed before it runs, so it may itself add to the script.
    auto next = script.front();
    script.pop_front();
    return next(run);
  }
  // The error arrives through the future and is not thrown by upload itself.
  static Outcome failWith(std::exception_ptr e) {
    return [e](const HealthDiagnosticRun&) { return async::Future<HealthDiagnosticUploadResponse>::error(e); };
  }
  // Lets a test answer with an id other than that of the run sent.
  static Outcome answer(std::string runId) {
    return [runId](const HealthDiagnosticRun&) {
      return async::Future<HealthDiagnosticUploadResponse>::value({runId});
    };
  }
  std::deque<Outcome> script;
  std::vector<std::string> uploaded;
};

// A constant, so that times and ages in tests do not depend on the day they run.
inline const HealthTime kHealthTestNow{std::chrono::seconds(1'772'698'150)};

inline HealthDiagnosticRun healthTestRun(std::string id, HealthDiagnosticTrigger trigger = HealthDiagnosticTrigger::periodic,
                                         HealthConsentBasis basis = HealthConsentBasis::standingTelemetry) {
  // Both times are the same instant, so the run has no duration.
  return {std::move(id), trigger, basis, "0.17.1", "windows", kHealthTestNow, kHealthTestNow, {}};
}

inline HealthDiagnosticQueueEntry healthTestEntry(std::string id,
                                                  HealthDiagnosticTrigger trigger = HealthDiagnosticTrigger::periodic,
                                                  HealthConsentBasis basis = HealthConsentBasis::standingTelemetry,
                                                  bool requiresBundle = false) {
  HealthDiagnosticQueueEntryFields f;
  // Fields not set here keep the defaults of the fields struct.
  f.run = healthTestRun(std::move(id), trigger, basis);
  f.createdAt = kHealthTestNow;
  f.requiresBundle = requiresBundle;
  return HealthDiagnosticQueueEntry(std::move(f));
}

}  // namespace yosk::health::testing

namespace yosk::health::testing {

// A probe whose run is scripted per test.
class ScriptedProbe final : public HealthProbe {
 public:
  using Body = std::function<async::Future<HealthProbeResult>(const HealthProbeContext&,
                                                              std::shared_ptr<HealthCancellationToken>)>;
  ScriptedProbe(HealthProbeKind kind, Body body) : kind_(kind), body_(std::move(body)) {}
  HealthProbeKind kind() const override { return kind_; }
  async::Future<HealthProbeResult> run(const HealthProbeContext& c, std::shared_ptr<HealthCancellationToken> t) override {
    // Counted before the body is called, so a body that throws still counts as a run.
    ++runs;
    return body_(c, std::move(t));
  }
  static std::shared_ptr<ScriptedProbe> passing(HealthProbeKind kind) {
    return std::make_shared<ScriptedProbe>(kind, [kind](const HealthProbeContext&, auto) {
      return async::Future<HealthProbeResult>::value(
          probeResult(kind, HealthReasonCode::ok, systemHealthNow(), HealthProbeStatus::pass));
    });
  }
  // Stays pending until the test settles the promise. The token is ignored, so cancelling alone
  // does not end it.
  static std::shared_ptr<ScriptedProbe> never(HealthProbeKind kind, std::shared_ptr<async::Promise<HealthProbeResult>> p) {
    return std::make_shared<ScriptedProbe>(kind, [p](const HealthProbeContext&, auto) { return p->future(); });
  }
  int runs = 0;

 private:
  HealthProbeKind kind_;
  Body body_;
};

// Gives one separate probe for each kind in kHealthProbeOrder, in that order, each with its own
// run count.
inline std::vector<std::shared_ptr<HealthProbe>> passingProbes() {
  std::vector<std::shared_ptr<HealthProbe>> out;
  for (auto k : kHealthProbeOrder) out.push_back(ScriptedProbe::passing(k));
  return out;
}

}  // namespace yosk::health::testing
