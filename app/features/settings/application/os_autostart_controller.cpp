/*
 * Shows the desktop's autostart status and changes it through the gateway. build reads the
 * capability, then the status; refresh and setEnabled start from the value shown, take a new
 * token, and publish only while that token is the latest. setEnabled shows the asked state first
 * and reads the status back after a success as well as after an OsAutostartFailure.
 */
#include "features/settings/application/os_autostart_controller.h"

#include <exception>

#include "core/async/attempt.h"
#include "core/logging/app_logger.h"

namespace yosk::settings {

async::Future<OsAutostartState> OsAutostartController::build() {
  gateway_ = ref().watch(osAutostartGatewayProvider);
  if (!gateway_) co_return OsAutostartState{{OsAutostartUnavailableReason::mobileHost}, OsAutostartStatus::disabled};
  // The local copy keeps this gateway alive across the awaits, even if another build replaces the
  // member.
  const auto gateway = gateway_;
  auto capabilityRead = gateway->capability();
  const auto capability = co_await capabilityRead;
  if (!capability.available()) co_return OsAutostartState{capability, OsAutostartStatus::disabled};
  auto statusRead = gateway->status();
  const auto status = co_await statusRead;
  co_return OsAutostartState{capability, status};
}

// A value wins over an error, so a state that has both can still be changed. Null means nothing
// has loaded yet, and the callers then do nothing.
const OsAutostartState* OsAutostartController::currentValue() const {
  const auto& current = state();
  if (const auto* value = current.value()) return value;
  if (current.hasError()) std::rethrow_exception(current.error());
  return nullptr;
}

// A failed read is logged and becomes none, so each caller decides what to show without a status.
async::Future<std::optional<OsAutostartStatus>> OsAutostartController::readStatus(std::string reason) {
  const auto gateway = gateway_;
  auto reading = async::attempt([&] { return gateway->status(); });
  auto read = co_await reading;
  if (read.failed()) {
    logging::Log::warn(kAutostartLogTag, "could not read the OS autostart status (" + reason + ")", read.error());
    co_return std::nullopt;
  }
  co_return read.value();
}

void OsAutostartController::publish(async::Generation::Token token, OsAutostartState next) {
  if (!generation_.isCurrent(token)) return;
  setState(di::AsyncValue<OsAutostartState>::data(std::move(next)));
}

async::Future<void> OsAutostartController::refresh() {
  if (!gateway_) co_return;
  const auto* current = currentValue();
  if (!current || !current->capability.available()) co_return;
  const auto self = shared_from_this();
  // Copied, because current points into the controller's state, which can be replaced during the
  // await.
  const OsAutostartState before = *current;
  // A refresh counts as a request too: an earlier change's read that answers after this is
  // dropped.
  const auto token = generation_.next();
  auto reading = readStatus("refresh");
  const auto status = co_await reading;
  if (status) publish(token, before.withStatus(*status));
}

async::Future<void> OsAutostartController::setEnabled(bool enabled) {
  if (!gateway_) co_return;
  const auto* current = currentValue();
  if (!current || !current->capability.available()) co_return;
  const auto self = shared_from_this();
  const auto gateway = gateway_;
  const OsAutostartState previous = *current;
  const auto token = generation_.next();
  const OsAutostartState asked =
      previous.withStatus(enabled ? OsAutostartStatus::enabled : OsAutostartStatus::disabled);
  publish(token, asked);

  std::exception_ptr failure;
  try {
    auto setting = gateway->setEnabled(enabled);
    co_await setting;
  } catch (const OsAutostartFailure&) {
    // co_await is not allowed inside a catch handler, so the failure is kept and rethrown after
    // the read.
    failure = std::current_exception();
  }
  if (failure) {
    auto reading = readStatus("rollback");
    const auto status = co_await reading;
    publish(token, status ? previous.withStatus(*status) : previous);
    std::rethrow_exception(failure);
  }
  auto reading = readStatus("confirm");
  const auto status = co_await reading;
  // If only the confirming read failed, the change itself went through, so the asked state stays.
  publish(token, status ? previous.withStatus(*status) : asked);
}

async::Future<bool> OsAutostartController::openSystemLoginItems() {
  if (!gateway_) return async::Future<bool>::value(false);
  return gateway_->openSystemLoginItems();
}

bool OsAutostartController::offersSystemLoginItems() const { return gateway_ && gateway_->offersSystemLoginItems(); }

}  // namespace yosk::settings
