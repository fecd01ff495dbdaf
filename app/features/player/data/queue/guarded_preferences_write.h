#pragma once
// The one way the player's small stores change their preferences: wait for
// the preferences, make every change of the operation at once (so that the
// changes of consecutive calls reach the store in call order), then wait for
// them to land. Any error is logged as a warning "failed to <what>" and the
// operation completes normally.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/attempt.h"
#include "core/async/future.h"
#include "core/logging/app_logger.h"
#include "core/storage/shared_preferences.h"

namespace yosk::player {

using PreferencesChange = std::function<std::vector<async::Future<bool>>(storage::SharedPreferences&)>;

inline async::Future<void> guardedPreferencesWrite(
    async::Future<std::shared_ptr<storage::SharedPreferences>> preferences, logging::ScopedAppLogger logger,
    std::string tag, std::string what, PreferencesChange change) {
  auto changing = async::attempt([preferences, change]() -> async::Future<void> {
    const auto prefs = co_await preferences;
    auto landed = async::Future<bool>::all(change(*prefs));
    co_await landed;
  });
  const auto outcome = co_await changing;
  if (outcome.failed()) logger.warn(tag, "failed to " + what, outcome.error());
}

}  // namespace yosk::player
