#pragma once
// A player's crossfade choice, stored under "yosk.crossfadeEnabled" (with
// "." and the storage namespace inside a player runtime), off by default.
// What the engine follows is the effective flag: the choice, and only where
// the player's route can run two decks. Loop thread only.
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/async/generation.h"
#include "core/async/serial_queue.h"
#include "core/di/di.h"
#include "core/storage/shared_preferences.h"
#include "features/settings/domain/crossfade_setting.h"

namespace yosk::settings {

class CrossfadeController : public di::Notifier<bool>, public std::enable_shared_from_this<CrossfadeController> {
 public:
  // The published choice; else the stored one (off until the preferences
  // are loaded, when nothing is stored, when reading fails).
  bool build() override;

  // Publishes at once, then stores (writes run one at a time). A write that
  // fails shows the last stored choice again unless a newer one came since,
  // and fails with CrossfadePreferenceFailure.
  async::Future<void> setEnabled(bool enabled);

 private:
  async::Future<void> write(bool enabled, async::Generation::Token token);
  void rollBack(async::Generation::Token token, const std::shared_ptr<storage::SharedPreferences>& preferences,
                const std::string& key);

  std::optional<bool> published_;
  std::optional<bool> persisted_;
  async::Generation generation_;
  async::SerialQueue writes_;
};

inline const auto crossfadeControllerProvider = di::NotifierProvider<CrossfadeController>("crossfadeControllerProvider");

// Available where the player has a route adapter (a host player's output);
// elsewhere two decks on one output are not proven.
extern const di::Provider<CrossfadeCapability> crossfadeCapabilityProvider;

// True exactly when the choice is on and the capability has no reason.
extern const di::Provider<bool> crossfadeEffectiveEnabledProvider;

}  // namespace yosk::settings
