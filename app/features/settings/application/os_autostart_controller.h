#pragma once
// The "Launch at login" setting of this computer's user. The desktop's
// autostart entry is its only store; the controller shows a change at once,
// then what the desktop reports. The latest request wins: a read of an
// older one never overwrites a newer state. Loop thread only.
#include <memory>
#include <string>

#include "core/async/generation.h"
#include "core/di/di.h"
#include "features/settings/application/os_autostart_gateway.h"

namespace yosk::settings {

inline constexpr const char* kAutostartLogTag = "settings.autostart";

// The gateway of this platform, or none (the default: overridden at start-up
// with the autostart folder's gateway).
inline const auto osAutostartGatewayProvider = di::Provider<std::shared_ptr<OsAutostartGateway>>(
    "osAutostartGatewayProvider", [](di::Ref) { return std::shared_ptr<OsAutostartGateway>(); });

// The screens show the startup card only when a gateway exists.
inline const auto osAutostartOfferedProvider = di::Provider<bool>(
    "osAutostartOfferedProvider", [](di::Ref ref) { return ref.watch(osAutostartGatewayProvider) != nullptr; });

class OsAutostartController : public di::AsyncNotifier<OsAutostartState>,
                              public std::enable_shared_from_this<OsAutostartController> {
 public:
  // Without a gateway: unavailable (mobileHost), disabled. A failing read
  // fails the build.
  async::Future<OsAutostartState> build() override;

  // Reads the desktop's status again (the card calls it on resume).
  async::Future<void> refresh();
  // Shows the choice at once; on an OsAutostartFailure shows what the
  // desktop then reports and fails with it; on success shows what the
  // desktop confirms.
  async::Future<void> setEnabled(bool enabled);
  async::Future<bool> openSystemLoginItems();
  // Whether "Open startup settings" can do anything here.
  bool offersSystemLoginItems() const;

 private:
  // The current value: data, or what is kept while loading or after an
  // error; rethrows an error without one.
  const OsAutostartState* currentValue() const;
  async::Future<std::optional<OsAutostartStatus>> readStatus(std::string reason);
  void publish(async::Generation::Token token, OsAutostartState state);

  std::shared_ptr<OsAutostartGateway> gateway_;
  async::Generation generation_;
};

inline const auto osAutostartControllerProvider =
    di::AsyncNotifierProvider<OsAutostartController>("osAutostartControllerProvider");

}  // namespace yosk::settings
