/*
 * Runs the account sign-in as coroutines over a shared Flow, which holds the lists, the stores and
 * a device still to be saved. The controller's methods either change the state at once or start a
 * coroutine: signIn() fetches the lists and routes to a branch, zone or name step, and
 * registerIn() registers the device and hands it to storeDevice(). The coroutines hold the Flow by
 * shared pointer, so it can outlive the controller. They look at its disposed flag after their
 * service calls, and publish() drops states once it is set.
 */
#include "features/pairing/application/login_controller.h"

#include <optional>
#include <vector>

#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/network/identity/device_identity.h"
#include "core/utils/errors.h"
#include "features/pairing/application/device_login_repository.h"
#include "features/pairing/application/pairing_controller.h"
#include "features/pairing/application/pairing_flow_support.h"
#include "features/pairing/application/registered_device_saves.h"

namespace yosk::pairing {

namespace {

// Rethrows to get at the type, so the pointer must not be null. A ConnectError with any other code
// and any other exception count as a general failure.
bool isZoneFull(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code() == ConnectCode::resourceExhausted;
  } catch (...) {
    return false;
  }
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Blank text ends here; otherwise first and last both exist. "  Front desk " gives first 2 and
  // last 11, so 10 characters are kept.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// What a sign-in needs between its steps. The lists stay here in full while LoginState carries
// just what the current step offers, which lets back() rebuild an earlier step without asking the
// service again.
struct LoginController::Flow {
  LoginController* owner = nullptr;  // cleared on dispose
  std::shared_ptr<DeviceLoginRepository> repository;
  std::shared_ptr<network::DeviceTokenController> tokens;
  std::shared_ptr<network::PairedDeviceController> pairings;
  std::shared_ptr<network::OnboardingSession> onboarding;
  bool disposed = false;
  std::vector<ZoneOption> allZones;
  std::vector<BranchOption> branchesWithZones;
  // A registration the service accepted whose stores have not both succeeded.
  std::optional<PairedDevice> unsavedDevice;

  // Without an owner this gives an empty state, so a coroutine that outlives the controller can
  // still build its next state; publish() then drops it.
  LoginState state() const { return owner ? owner->state() : LoginState{}; }
  void publish(LoginState next) {
    if (!disposed && owner) owner->setState(std::move(next));
  }
  // Starts from an empty state, so the offered lists and the chosen zone go along with the
  // account's token.
  void fail(std::string message) {
    onboarding->clear();
    LoginState next;
    next.status = LoginStatus::error;
    next.errorMessage = std::move(message);
    publish(std::move(next));
  }
};

namespace {

using Flow = LoginController::Flow;

void selectZoneIn(Flow& flow, const std::string& zoneId) {
  if (zoneId.empty()) return;
  auto next = flow.state().copyWith(LoginStatus::namingDevice);
  next.selectedZoneId = zoneId;
  next.deviceName = kDefaultDeviceName;
  // Counts the zones of the whole account, not of the chosen branch: a branch with one zone still
  // offers the way back if another branch has a zone.
  next.canChooseAnotherZone = flow.allZones.size() > 1;
  flow.publish(std::move(next));
}

// An empty branchId means no filter. A single remaining zone is selected at once, skipping the
// zone list.
void enterZoneStep(Flow& flow, const std::string& branchId) {
  std::vector<ZoneOption> zones;
  for (const auto& z : flow.allZones) {
    if (branchId.empty() || z.branchId == branchId) zones.push_back(z);
  }
  if (zones.size() == 1) {
    selectZoneIn(flow, zones.front().zoneId);
    return;
  }
  auto next = flow.state().copyWith(LoginStatus::selectingZone);
  next.zones = std::move(zones);
  flow.publish(std::move(next));
}

void routeIntoSelection(Flow& flow) {
  // A choice between fewer than two branches is skipped. If no listed branch has a zone, the empty
  // id makes enterZoneStep() offer the account's zones unfiltered.
  if (flow.branchesWithZones.size() < 2) {
    enterZoneStep(flow, flow.branchesWithZones.empty() ? std::string() : flow.branchesWithZones.front().branchId);
    return;
  }
  auto next = flow.state().copyWith(LoginStatus::selectingBranch);
  next.branches = flow.branchesWithZones;
  flow.publish(std::move(next));
}

async::Future<void> signIn(std::shared_ptr<Flow> flow, std::string email, std::string password) {
  LoginState submitting;
  submitting.status = LoginStatus::submitting;
  flow->publish(std::move(submitting));
  try {
    auto login = flow->repository->login(email, password);
    const LoginResult result = co_await login;
    // Leaving the screen has already cleared the session. Without this check a late answer would
    // put the account's token back into it.
    if (flow->disposed) co_return;
    // Must come before the lists are requested, since they go out under this token.
    flow->onboarding->set(result.accessToken);
    auto listedBranches = flow->repository->listBranches(result.customerId);
    const auto branches = co_await listedBranches;
    if (flow->disposed) co_return;
    auto listedZones = flow->repository->listZones(result.customerId);
    auto zones = co_await listedZones;
    if (flow->disposed) co_return;
    flow->allZones = std::move(zones);
    if (flow->allZones.empty()) {
      flow->onboarding->clear();
      LoginState empty;
      empty.status = LoginStatus::emptyZones;
      flow->publish(std::move(empty));
      co_return;
    }
    // The Flow is kept from one sign-in to the next, so an earlier result would otherwise stay in
    // the list.
    flow->branchesWithZones.clear();
    for (const auto& b : branches) {
      for (const auto& z : flow->allZones) {
        if (z.branchId == b.branchId) {
          flow->branchesWithZones.push_back(b);
          // Stops at the first match, so a branch with several zones is listed once.
          break;
        }
      }
    }
    routeIntoSelection(*flow);
  } catch (...) {
    const auto error = std::current_exception();
    if (!flow->disposed) flow->fail(errorText(error));
  }
}

// Once started, runs to the end even if the screen is left.
async::Future<void> storeDevice(std::shared_ptr<Flow> flow) {
  // Needs unsavedDevice to be set; both callers see to that. The copy keeps the device at hand
  // while the stores are written.
  const PairedDevice device = *flow->unsavedDevice;
  try {
    auto saved = saveRegisteredDevice(flow->tokens, flow->pairings, device);
    co_await saved;
  } catch (...) {
    const auto error = std::current_exception();
    logging::Log::warn(kPairingLogTag, "Saving the registered device failed");
    // unsavedDevice stays set on this path, which is how reset() knows to store again.
    flow->publish(flow->state().copyWith(LoginStatus::error, errorText(error)));
    co_return;
  }
  flow->unsavedDevice.reset();
  flow->publish(flow->state().copyWith(LoginStatus::success));
}

async::Future<void> registerIn(std::shared_ptr<Flow> flow, std::string zoneId, std::string name) {
  flow->publish(flow->state().copyWith(LoginStatus::registering));
  // Declared outside the try block, so that only a failed registration reaches the handler below;
  // storeDevice() deals with its own failures.
  std::optional<PairedDevice> device;
  try {
    auto registered = flow->repository->registerDevice(zoneId, name, kPairingPlatform, kPairingAppVersion);
    device = co_await registered;
  } catch (...) {
    const auto error = std::current_exception();
    if (flow->disposed) co_return;
    // The sign-in stays, so another zone can be chosen.
    if (isZoneFull(error)) {
      flow->publish(flow->state().copyWith(LoginStatus::namingDevice, std::string(kZoneFull)));
    } else {
      flow->fail(errorText(error));
    }
    co_return;
  }
  if (flow->disposed) co_return;
  // The account's token has done its work; the device token takes over.
  flow->onboarding->clear();
  // Set before storeDevice() starts, because that reads the device from here.
  flow->unsavedDevice = std::move(device);
  auto stored = storeDevice(flow);
  co_await stored;
}

}  // namespace

LoginController::LoginController() : flow_(std::make_shared<Flow>()) { flow_->owner = this; }

// A running coroutine may still hold the Flow, so the raw back pointer has to be cleared before
// the controller is gone.
LoginController::~LoginController() {
  flow_->owner = nullptr;
  flow_->disposed = true;
}

LoginState LoginController::build() {
  auto flow = flow_;
  // The Flow is kept across builds, so a flag set by an earlier dispose has to be taken back.
  flow->disposed = false;
  flow->repository = ref().watch(deviceLoginRepositoryProvider);
  flow->tokens = ref().read(network::deviceTokenControllerProvider.notifier());
  flow->pairings = ref().read(network::pairedDeviceControllerProvider.notifier());
  flow->onboarding = ref().read(network::onboardingSessionProvider.notifier());
  ref().onDispose([flow] {
    flow->disposed = true;
    flow->onboarding->clear();
  });
  return LoginState{};
}

void LoginController::submit(std::string email, std::string password) {
  detach(signIn(flow_, std::move(email), std::move(password)), "Sign-in");
}

void LoginController::selectBranch(const std::string& branchId) { enterZoneStep(*flow_, branchId); }

void LoginController::selectZone(const std::string& zoneId) { selectZoneIn(*flow_, zoneId); }

void LoginController::confirmName(const std::string& name) {
  const auto current = flow_->state();
  const auto trimmedName = trimmed(name);
  // The form is replaced by a spinner while a registration runs.
  if (trimmedName.empty() || current.selectedZoneId.empty() || current.status != LoginStatus::namingDevice) return;
  // registerIn() runs up to its first co_await within this call. The status is thus already
  // registering on return, and a second press fails the check above.
  detach(registerIn(flow_, current.selectedZoneId, trimmedName), "Device registration");
}

void LoginController::back() { routeIntoSelection(*flow_); }

void LoginController::reset() {
  if (flow_->unsavedDevice) {
    // A save is under way; starting another would write the same device twice at once.
    if (flow_->state().status == LoginStatus::registering) return;
    // storeDevice() publishes only its outcome, so the waiting state is set here.
    flow_->publish(flow_->state().copyWith(LoginStatus::registering));
    detach(storeDevice(flow_), "Saving the registered device");
    return;
  }
  flow_->onboarding->clear();
  flow_->allZones.clear();
  flow_->branchesWithZones.clear();
  flow_->publish(LoginState{});
}

}  // namespace yosk::pairing
