/*
 * Holds a device's consent as a value that runs ahead of the store: a choice is published first,
 * then written, and a failed write is undone from what was stored before. A generation counter
 * ties this together: a new choice or a new device id advances it, and a rollback acts only while
 * its own token is current. The prompt is derived from the preferences, the device id and the
 * consent. Clearing at sign-out writes to the store directly and leaves the published value alone.
 */
#include "features/settings/application/telemetry_consent_providers.h"

#include <exception>
#include <utility>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"

namespace yosk::settings {

const di::Provider<std::optional<std::string>> telemetryConsentDeviceIdProvider(
    "telemetryConsentDeviceIdProvider", [](di::Ref ref) -> std::optional<std::string> {
      const auto provenance = ref.watch(logging::telemetryDeviceProvenanceProvider);
      // A device provenance that carries no id at all is refused like a host one; only an empty or
      // "unpaired" id gives none.
      if (provenance.kind != logging::LogProvenanceKind::device || !provenance.deviceId) {
        throw StateError("Telemetry consent requires Device provenance, not Host provenance.");
      }
      if (provenance.deviceId->empty() || *provenance.deviceId == "unpaired") return std::nullopt;
      return provenance.deviceId;
    });

TelemetryConsent TelemetryConsentController::build() {
  repository_ = ref().watch(settingsRepositoryProvider);
  const auto preferences = ref().watch(storage::sharedPreferencesProvider);
  // The watch below throws for a refused provenance. Without this reset the previous device's id
  // would stay, and setConsent() would write under it.
  deviceId_.reset();  // stays none when the provenance is refused
  deviceId_ = ref().watch(telemetryConsentDeviceIdProvider);
  if (deviceId_ != publishedDeviceId_) {
    generation_.next();
    published_.reset();
  }
  // Comes before the stored value, so a rebuild caused by the preferences finishing their load
  // does not replace a choice still being written.
  if (published_) return *published_;
  if (!preferences.hasValue() || !deviceId_) return TelemetryConsent::unset;
  return repository_->readTelemetryConsent(**preferences.value(), *deviceId_);
}

void TelemetryConsentController::publish(TelemetryConsent consent, const std::string& deviceId) {
  published_ = consent;
  publishedDeviceId_ = deviceId;
  setState(consent);
}

async::Future<void> TelemetryConsentController::setConsent(TelemetryConsent consent) {
  if (!deviceId_) throw TelemetryConsentFailure(consent);
  // The frame keeps the controller; a write may outlive the provider.
  const auto self = shared_from_this();
  // Copied before the first co_await, because build() may change the id and the repository while
  // this call is suspended.
  Attempted attempted{generation_.next(), *deviceId_, repository_, ref().read(logging::deviceRuntimeLoggerProvider)};
  // attempt() hands a failure back as a result instead of throwing, so the code below still gets
  // to roll back.
  auto ready = async::attempt([&] { return ref().read(storage::sharedPreferencesProvider.future()); });
  publish(consent, attempted.deviceId);

  std::shared_ptr<storage::SharedPreferences> preferences;
  bool stored = false;
  std::exception_ptr cause;
  auto obtained = co_await ready;
  if (obtained.failed()) {
    cause = obtained.error();
  } else {
    preferences = obtained.value();
    // Has to be read before the write starts, since the write changes the value in memory at once.
    attempted.before = attempted.repository->readTelemetryConsent(*preferences, attempted.deviceId);
    auto writing = async::attempt(
        [&] { return attempted.repository->writeTelemetryConsent(*preferences, consent, attempted.deviceId); });
    auto written = co_await writing;
    if (written.failed()) {
      cause = written.error();
    } else {
      stored = written.value();
    }
  }
  if (stored) co_return;
  rollBack(attempted, preferences);
  throw TelemetryConsentFailure(consent, cause);
}

// Suppose "denied" was stored and granting failed: memory now reads granted, which differs from
// before, so denied is written back and published. Without preferences there is nothing to read,
// and the consent becomes unset.
void TelemetryConsentController::rollBack(const Attempted& attempted,
                                          const std::shared_ptr<storage::SharedPreferences>& preferences) {
  if (!generation_.isCurrent(attempted.token)) return;
  if (!preferences) {
    publish(TelemetryConsent::unset, attempted.deviceId);
    return;
  }
  const auto& repository = *attempted.repository;
  // The store keeps a value whose write failed in memory (and writes it with
  // the next change): put back what was stored before, or the player would
  // act on a choice it reported as not saved.
  if (repository.readTelemetryConsent(*preferences, attempted.deviceId) != attempted.before) {
    auto restoring = async::futureOf(
        [&] { return repository.writeTelemetryConsent(*preferences, attempted.before, attempted.deviceId); });
    // The put-back is not awaited, so the logger is copied into the callback; attempted belongs to
    // the caller's frame and may be gone by then.
    restoring.onComplete([logger = attempted.logger](const async::Future<bool>& done) {
      if (done.hasError()) {
        logger.warn(kTelemetryConsentLogTag, "stored telemetry consent was not restored", done.errorPtr());
      } else if (!done.get()) {
        logger.warn(kTelemetryConsentLogTag, "stored telemetry consent was not restored");
      }
    });
  }
  publish(repository.readTelemetryConsent(*preferences, attempted.deviceId), attempted.deviceId);
}

const di::Provider<bool> telemetryConsentPromptProvider("telemetryConsentPromptProvider", [](di::Ref ref) {
  if (!ref.watch(storage::sharedPreferencesProvider).hasValue()) return false;
  std::optional<std::string> deviceId;
  try {
    deviceId = ref.watch(telemetryConsentDeviceIdProvider);
  } catch (const StateError&) {
    return false;  // a host provenance has no consent to ask for
  }
  // A published choice counts as an answer while its write is still pending; if a rollback returns
  // it to unset, the prompt becomes true again.
  return deviceId.has_value() && ref.watch(telemetryConsentProvider) == TelemetryConsent::unset;
});

async::Future<void> clearTelemetryConsentOfDevice(di::Ref ref, std::string deviceId) {
  constexpr const char* kTag = "device.logout";
  constexpr const char* kMessage = "telemetry consent of the signed-out device was not cleared";
  auto logger = ref.read(logging::deviceRuntimeLoggerProvider);
  auto repository = ref.read(settingsRepositoryProvider);
  auto ready = async::attempt([&] { return ref.read(storage::sharedPreferencesProvider.future()); });
  auto obtained = co_await ready;
  if (obtained.failed()) {
    logger.warn(kTag, kMessage, obtained.error());
    co_return;
  }
  // Writing unset removes the key, so the device reads as never having answered.
  auto preferences = obtained.value();
  auto removing = async::attempt(
      [&] { return repository->writeTelemetryConsent(*preferences, TelemetryConsent::unset, deviceId); });
  auto removed = co_await removing;
  if (removed.failed()) {
    logger.warn(kTag, kMessage, removed.error());
  } else if (!removed.value()) {
    logger.warn(kTag, kMessage);
  }
}

}  // namespace yosk::settings
