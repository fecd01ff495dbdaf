/*
 * Adapts the schedule and health features to the interfaces support defines, and support's session
 * to the one health defines, so that neither side needs the other's types. The adapters that serve
 * support keep a dependency reference and look up the feature on each call, holding no state of
 * their own. The one that serves health keeps the session controller and answers from its current
 * lease. All of them come into use through the override list at the end, one provider override for
 * each adapter.
 */
#include "features/support/application/support_feature_bridges.h"

#include <memory>
#include <optional>
#include <string>

#include <date/tz.h>

#include "features/reporting/health/application/health_diagnostics_coordinator.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"
#include "features/schedule/application/local_schedule_evaluator.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/domain/schedule_evaluation.h"
#include "features/support/application/support_device_control.h"
#include "features/support/application/support_providers.h"
#include "features/support/application/support_schedule_ports.h"

namespace yosk::support {
namespace {

// Reads the schedule anew on each call, so two calls in a row may see different versions; a caller
// that awaits refresh() sees its effect through current() and desiredAt().
class OwnScheduleForSupport final : public SupportOwnSchedule {
 public:
  explicit OwnScheduleForSupport(di::Ref ref) : ref_(std::move(ref)) {}

  async::Future<void> refresh() override { return ref_.read(schedule::ownScheduleProvider.notifier())->refresh(); }

  std::optional<SupportOwnScheduleView> current() const override {
    const auto s = ref_.read(schedule::ownScheduleProvider.notifier())->current();
    if (!s) return std::nullopt;
    return SupportOwnScheduleView{.version = s->version,
                                  .timezone = s->timezone,
                                  .enabled = s->enabled,
                                  .hasEntries = !s->allEntries().empty()};
  }

  // With no schedule the result is a default occupancy, so current() is the call that tells
  // whether a schedule exists at all.
  SupportScheduleOccupancy desiredAt(Instant at) const override {
    const auto s = ref_.read(schedule::ownScheduleProvider.notifier())->current();
    if (!s) return {};
    // Throws for a zone the database lacks, as callers expect.
    const schedule::ZonedTime t(s->timezone, std::chrono::floor<std::chrono::seconds>(at));
    // The instant was floored to whole seconds, so a slot never starts early: 09:59:59.900 is
    // evaluated as 09:59:59, where rounding would already give the slot that begins at 10:00:00.
    const auto o = schedule::desiredAt(s->allEntries(), t);
    return {.entryKey = o.entryKey, .channelId = o.channelId};
  }

 private:
  di::Ref ref_;
};

// Passes holds and resumes on one for one and counts nothing, so how repeated holds add up is
// decided by the evaluator alone.
class EvaluatorHoldForSupport final : public LocalScheduleEvaluator {
 public:
  explicit EvaluatorHoldForSupport(di::Ref ref) : ref_(std::move(ref)) {}
  void holdBoundaryApplication() override {
    ref_.read(schedule::localScheduleEvaluatorProvider.notifier())->holdBoundaryApplication();
  }
  void resumeBoundaryApplication() override {
    ref_.read(schedule::localScheduleEvaluatorProvider.notifier())->resumeBoundaryApplication();
  }

 private:
  di::Ref ref_;
};

// Maps by name, so the two enums may list their values in different orders. The switch has no
// default, which lets the compiler warn when health gains a status; a value outside the enum falls
// through to denied, the answer that starts nothing.
TemporarySupportAdmissionStatus statusOf(health::HealthRunAdmissionStatus s) {
  switch (s) {
    case health::HealthRunAdmissionStatus::accepted: return TemporarySupportAdmissionStatus::accepted;
    case health::HealthRunAdmissionStatus::busy: return TemporarySupportAdmissionStatus::busy;
    case health::HealthRunAdmissionStatus::coalesced: return TemporarySupportAdmissionStatus::coalesced;
    case health::HealthRunAdmissionStatus::cooldown: return TemporarySupportAdmissionStatus::cooldown;
    case health::HealthRunAdmissionStatus::dailyCap: return TemporarySupportAdmissionStatus::dailyCap;
    case health::HealthRunAdmissionStatus::superseded: return TemporarySupportAdmissionStatus::superseded;
    case health::HealthRunAdmissionStatus::denied: return TemporarySupportAdmissionStatus::denied;
  }
  return TemporarySupportAdmissionStatus::denied;
}

class HealthDiagnosticsForSupport final : public HealthDiagnosticsCoordinator {
 public:
  explicit HealthDiagnosticsForSupport(di::Ref ref) : ref_(std::move(ref)) {}

  async::Future<TemporarySupportAdmission> requestTemporarySupport(Instant expiresAt,
                                                                  const std::string& supportSessionId) override {
    auto building = ref_.read(health::healthDiagnosticsCoordinatorProvider.future());
    auto coordinator = co_await building;
    // The argument order turns round here: support passes the expiry first, health takes the
    // session id first.
    auto requesting = coordinator->requestTemporarySupport(supportSessionId, expiresAt);
    auto admission = co_await requesting;
    TemporarySupportAdmission answer{.status = statusOf(admission.status), .run = std::nullopt};
    // Without a completion the run stays empty, as for a busy or denied answer that carries none.
    // Otherwise the caller gets a future that is true when the run ended with a completion record
    // and false when it ended without one; the record itself stays with health.
    if (admission.completion) {
      answer.run = admission.completion->then(
          [](const std::optional<health::HealthRunCompletion>& done) { return done.has_value(); });
    }
    co_return answer;
  }

 private:
  di::Ref ref_;
};

class SupportSessionForHealth final : public health::HealthSupportSessionView {
 public:
  explicit SupportSessionForHealth(std::shared_ptr<SupportSessionController> controller)
      : controller_(std::move(controller)) {}
  // Empty until the support clock has a server time, so health must handle the missing value
  // before it asks for a permission.
  std::optional<health::HealthTime> serverNow() const override { return controller_->clock()->serverNow(); }
  // Three things must hold at once: a lease exists, it belongs to the session named, and it grants
  // diagnostics to this client at the given time. A lease for s2 thus gives no right to a run
  // requested under s1, even if s2 has the diagnostics scope.
  bool permitsDiagnostics(const std::string& sessionId, health::HealthTime serverTime) const override {
    const auto lease = controller_->lease();
    return lease && lease->session.id == sessionId &&
           lease->permits(SupportSessionScope::diagnostics, controller_->clientInstanceId(), serverTime);
  }

 private:
  std::shared_ptr<SupportSessionController> controller_;
};

}  // namespace

// Each factory builds its adapter from the reference of the container that resolves it, so every
// player runtime gets adapters over its own features.
std::vector<di::Override> supportFeatureBridgeOverrides() {
  return {
      supportOwnScheduleProvider.overrideWith(
          [](di::Ref ref) -> std::shared_ptr<SupportOwnSchedule> { return std::make_shared<OwnScheduleForSupport>(ref); }),
      supportLocalScheduleEvaluatorProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<LocalScheduleEvaluator> {
        return std::make_shared<EvaluatorHoldForSupport>(ref);
      }),
      supportHealthDiagnosticsProvider.overrideWith([](di::Ref ref) -> std::shared_ptr<HealthDiagnosticsCoordinator> {
        return std::make_shared<HealthDiagnosticsForSupport>(ref);
      }),
      health::healthSupportSessionViewProvider.overrideWith(
          [](di::Ref ref) -> std::shared_ptr<health::HealthSupportSessionView> {
            // The controller is resolved once, when the view is built, unlike the other adapters,
            // which look their feature up at call time.
            return std::make_shared<SupportSessionForHealth>(ref.watch(supportSessionControllerProvider));
          }),
  };
}

}  // namespace yosk::support
