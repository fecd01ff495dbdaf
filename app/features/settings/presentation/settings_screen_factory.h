#pragma once
// The settings pages with every card they embed, as the shell's route
// mounts create them: over a player's container for the player page, over
// the host's for the computer page. Loop thread.
#include <QObject>

#include <memory>

#include "features/settings/presentation/host_settings_screen_model.h"
#include "features/settings/presentation/settings_screen_model.h"

namespace yosk::settings {

// A player's settings page with its storage, diagnostics and support cards.
// The page model is a child of the returned holder's; delete the holder.
std::unique_ptr<SettingsScreenModel> makeSettingsScreenModel(di::ProviderContainer& player,
                                                             widgets::QmlLocalizations& l10n,
                                                             SettingsScreenOptions options);

// The computer settings page with the shared storage card.
std::unique_ptr<HostSettingsScreenModel> makeHostSettingsScreenModel(di::ProviderContainer& host,
                                                                     widgets::QmlLocalizations& l10n,
                                                                     HostSettingsNavigation navigation);

}  // namespace yosk::settings
