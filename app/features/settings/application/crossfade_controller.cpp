/*
 * Keeps the crossfade choice in memory and in the preferences, and works out whether it takes
 * effect. setEnabled publishes the choice and queues its write; write records a landed value in
 * persisted_, or leaves it to rollBack to show that value again. build prefers published_ to the
 * stored value, so a rebuild, such as the one when the preferences finish loading, does not drop a
 * choice made meanwhile. The effective flag joins the choice with the presence of a route adapter.
 */
#include "features/settings/application/crossfade_controller.h"

#include <exception>
#include <string>

#include "core/async/attempt.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"

namespace yosk::settings {

namespace {
// build watches the namespace so that a change of it rebuilds the choice; write runs outside a
// build and only needs the current one.
std::string crossfadeKey(const di::Ref& ref, bool watch) {
  const auto ns = watch ? ref.watch(storage::deviceRuntimeStorageNamespaceProvider)
                        : ref.read(storage::deviceRuntimeStorageNamespaceProvider);
  return storage::namespacedPreferenceKey(kCrossfadeKey, ns);
}

bool storedValue(const storage::SharedPreferences& preferences, const std::string& key) {
  try {
    return preferences.getBool(key).value_or(false);
  } catch (const std::exception&) {
    return false;
  }
}
}  // namespace

bool CrossfadeController::build() {
  const auto key = crossfadeKey(ref(), true);
  const auto preferences = ref().watch(storage::sharedPreferencesProvider);
  bool stored = false;
  if (preferences.hasValue()) {
    stored = storedValue(**preferences.value(), key);
    // Taken once: after a failed write the preferences may hold the refused value, so from here on
    // persisted_ moves only when a write lands.
    if (!persisted_) persisted_ = stored;
  }
  return published_ ? *published_ : stored;
}

async::Future<void> CrossfadeController::setEnabled(bool enabled) {
  // The token is taken when the choice is made, not when its write starts, so a queued write
  // already counts as old once a newer choice exists.
  const auto token = generation_.next();
  published_ = enabled;
  setState(enabled);
  return writes_.run([self = shared_from_this(), enabled, token] { return self->write(enabled, token); });
}

async::Future<void> CrossfadeController::write(bool enabled, async::Generation::Token token) {
  const auto self = shared_from_this();
  if (!mounted()) co_return;
  const auto key = crossfadeKey(ref(), false);
  auto ready = async::attempt([&] { return ref().read(storage::sharedPreferencesProvider.future()); });
  auto obtained = co_await ready;
  std::exception_ptr cause;
  bool stored = false;
  if (obtained.failed()) {
    cause = obtained.error();
  } else {
    const auto preferences = obtained.value();
    // This has to come before setBool, after which the key no longer tells what was stored before.
    if (!persisted_) persisted_ = storedValue(*preferences, key);
    auto writing = async::attempt([&] { return preferences->setBool(key, enabled); });
    auto written = co_await writing;
    if (written.failed()) {
      cause = written.error();
    } else {
      stored = written.value();
    }
  }
  // An answer of false is a failure too, one without a cause.
  if (stored) {
    persisted_ = enabled;
    co_return;
  }
  rollBack(token, obtained.failed() ? nullptr : obtained.value(), key);
  throw CrossfadePreferenceFailure(enabled, cause);
}

void CrossfadeController::rollBack(async::Generation::Token token,
                                   const std::shared_ptr<storage::SharedPreferences>& preferences,
                                   const std::string& key) {
  if (!generation_.isCurrent(token) || !mounted()) return;
  const bool persisted = persisted_.value_or(false);
  // The store keeps a value whose write failed in memory and would write it
  // with its next change: put back what was stored.
  if (preferences && storedValue(*preferences, key) != persisted) {
    auto restoring = async::futureOf([&] { return preferences->setBool(key, persisted); });
    restoring.onComplete([](const async::Future<bool>&) {});  // best effort: the next change writes again
  }
  published_ = persisted;
  setState(persisted);
}

const di::Provider<CrossfadeCapability> crossfadeCapabilityProvider(
    "crossfadeCapabilityProvider", [](di::Ref ref) {
      CrossfadeCapability capability;
      if (!ref.watch(playback_host::windowsRouteAdapterProvider)) {
        capability.reason = CrossfadeUnavailableReason::dualDeckUnproven;
      }
      return capability;
    });

const di::Provider<bool> crossfadeEffectiveEnabledProvider("crossfadeEffectiveEnabledProvider", [](di::Ref ref) {
  // While the choice is off, && stops before the capability; turning it on runs this again and
  // reads both.
  return ref.watch(crossfadeControllerProvider) && ref.watch(crossfadeCapabilityProvider).available();
});

}  // namespace yosk::settings
