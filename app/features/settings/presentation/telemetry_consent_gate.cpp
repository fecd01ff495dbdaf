/*
 * Steps the prompt from scheduled to asked and shown; a frame that finds it withdrawn clears only
 * the schedule, so a later true can schedule again.
 */
#include "features/settings/presentation/telemetry_consent_gate.h"

namespace yosk::settings {

bool TelemetryConsentGate::promptChanged(bool prompt) {
  if (!prompt || asked_ || scheduled_) return false;
  scheduled_ = true;
  return true;
}

void TelemetryConsentGate::frame(bool promptNow) {
  if (!scheduled_) return;
  scheduled_ = false;
  if (!promptNow) return;
  asked_ = true;
  shown_ = true;
}

}  // namespace yosk::settings
