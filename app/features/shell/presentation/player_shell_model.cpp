/*
 * Copies provider state into plain fields, each listener followed by the one changed signal, so
 * QML reads its properties from those fields and never from the container. The constructor's
 * listeners fire at once, which fills the fields before QML can see the model. The shown banner is
 * not stored: it is worked out from the fields on each read. Commands run the other way: a dismiss
 * or toggle is posted to the event loop, a notifier handles it, and the listener brings the result
 * back into the field.
 */
#include "features/shell/presentation/player_shell_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"
#include "core/widgets/qml_module.h"
#include "core/widgets/update_banner_model.h"
#include "features/gateway/application/device_control.h"
#include "features/playback_health/application/playback_issue_display_controller.h"
#include "features/playback_health/presentation/playback_issue_banner_host_model.h"
#include "features/playback_health/presentation/playback_issue_banner_presentation.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/presentation/screens/queue_sidebar_open.h"
#include "features/reporting/health/application/health_diagnostics_providers.h"
#include "features/reporting/presentation/diagnostics_model.h"
#include "features/settings/presentation/settings_card_models.h"
#include "features/settings/presentation/telemetry_consent_gate_model.h"
#include "features/station/application/station_playback_controller.h"
#include "features/support/application/support_providers.h"
#include "features/support/presentation/support_session_model.h"

namespace yosk::shell {

// The select narrows the watched state to a bool, so a change from one settled value to another
// gives the same true and leaves the listeners alone.
const di::Provider<bool> nowPlayingSettledProvider("nowPlayingSettledProvider", [](di::Ref ref) {
  return ref.watch(player::nowPlayingNotifierProvider.select(
      [](const player::NowPlayingAsyncValue& value) { return value.settled() != nullptr; }));
});

PlayerShellChildren makePlayerShellChildren(di::ProviderContainer& container, std::optional<std::string> displayName,
                                            update::UrlLauncher* launcher) {
  auto& l10n = widgets::qmlLocalizations();
  PlayerShellChildren children;
  children.supportSession = std::make_unique<support::SupportSessionModel>(container, l10n);
  children.telemetryConsent = std::make_unique<settings::TelemetryConsentGateModel>(container, l10n, launcher);
  // The launcher is captured as a raw pointer, so it must outlive this model. With a null launcher
  // the && stops early and the callback returns false.
  children.diagnostics = std::make_unique<reporting::DiagnosticsModel>(
      container, l10n, [launcher] { return launcher && settings::openPrivacyPolicy(*launcher); });
  children.playbackIssue =
      std::make_unique<playback_health::PlaybackIssueBannerHostModel>(container, l10n, std::move(displayName));
  return children;
}

PlayerShellModel::PlayerShellModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                                   widgets::UpdateBannerModel* update, PlayerShellChildren children, QObject* parent)
    : QObject(parent), container_(container), l10n_(l10n), update_(update), children_(std::move(children)) {
  // Each listener given these options also runs for the value the provider holds at registration,
  // so the fields start from current state and not from their defaults.
  const di::ListenOptions now{.fireImmediately = true};
  subscriptions_.push_back(container_.listen(
      gateway::deviceControlProvider,
      [this](const auto&, const gateway::RemoteControlState& next) {
        // One optional serves twice: its presence puts the takeover in the banner inputs, its text
        // is the message.
        takeover_ = next.takeoverReason;
        Q_EMIT changed();
      },
      now));
  subscriptions_.push_back(container_.listen(
      support::supportSessionStateProvider,
      [this](const auto&, const di::AsyncValue<support::SupportSessionState>& next) {
        // A null value, as before the first load, clears both flags. An active phase without a
        // session also sets neither.
        const auto* state = next.value();
        supportActive_ = state && state->phase == support::SupportSessionPhase::active && state->session.has_value();
        supportRestoring_ = state && state->phase == support::SupportSessionPhase::restoring;
        Q_EMIT changed();
      },
      now));
  // Only the stop reason: other station changes leave the shell alone.
  subscriptions_.push_back(container_.listen(
      station::stationPlaybackControllerProvider.select(
          [](const station::StationPlaybackState& s) { return s.stopReason.has_value(); }),
      [this](const auto&, bool stopped) {
        stationStopped_ = stopped;
        Q_EMIT changed();
      },
      now));
  subscriptions_.push_back(container_.listen(
      playback_health::playbackIssueDisplayControllerProvider,
      [this](const auto&, const playback_health::PlaybackIssueDisplayState& next) {
        // No shown issue gives none, a silent one gives silent, and any other shown issue gives
        // atRisk.
        issue_ = !next.shownIssue  ? ShellIssueImpact::none
                 : next.shownIssue->isSilent() ? ShellIssueImpact::silent
                                               : ShellIssueImpact::atRisk;
        // The note comes from the same state as the issue, and both are stored before the signal
        // so that a reader never pairs a new issue with an old note.
        note_ = next.statusNote;
        Q_EMIT changed();
      },
      now));
  subscriptions_.push_back(container_.listen(
      nowPlayingSettledProvider,
      [this](const auto&, bool settled) {
        // This gates only the side panel: if the queue is open while the state becomes unsettled,
        // queuePanelShown turns false but queueOpen stays true, so the panel returns by itself.
        settled_ = settled;
        Q_EMIT changed();
      },
      now));
  subscriptions_.push_back(container_.listen(
      player::queueSidebarOpenProvider,
      [this](const auto&, bool open) {
        queueOpen_ = open;
        Q_EMIT changed();
      },
      now));
  // Started with the shell and kept while it is shown.
  subscriptions_.push_back(
      container_.listen(health::healthDiagnosticsCoordinatorProvider, [](const auto&, const auto&) {}));
  // The update banner's visibility is read live in inputs() and not copied, so its signal has to
  // be passed on for the slot to be read again.
  if (update_) connect(update_, &widgets::UpdateBannerModel::changed, this, &PlayerShellModel::changed);
  // The status note is put into words at read time, so a new locale needs a fresh read even though
  // no field has changed.
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, &PlayerShellModel::changed);
}

PlayerShellModel::~PlayerShellModel() {
  // The listeners capture this and write its fields, so they go first, while those fields still
  // exist.
  subscriptions_.clear();
  // The banners and gates go before the container they read.
  children_ = {};
}

ShellBannerInputs PlayerShellModel::inputs() const {
  return {.supportActive = supportActive_,
          .supportRestoring = supportRestoring_,
          .takeover = takeover_.has_value(),
          .issue = issue_,
          .stationStopped = stationStopped_,
          .updateBanner = update_ && update_->shown(),
          .statusNote = note_.has_value()};
}

QString PlayerShellModel::banner() const {
  const auto name = shellBannerName(shownBanner());
  return QString::fromUtf8(name.data(), static_cast<int>(name.size()));
}

QString PlayerShellModel::takeoverMessage() const { return takeover_ ? QString::fromStdString(*takeover_) : QString(); }

QString PlayerShellModel::statusNote() const {
  return note_ ? QString::fromStdString(playback_health::playbackStatusMessage(l10n_.localizations(), *note_))
               : QString();
}

// takeover_ is not touched here. It changes only through the deviceControlProvider listener, so
// the banner follows the notifier's state and not the click.
void PlayerShellModel::dismissTakeover() {
  async::QtEventLoop::dispatch([this] { container_.read(gateway::deviceControlProvider.notifier())->dismissTakeover(); });
}

void PlayerShellModel::dismissStationStop() {
  async::QtEventLoop::dispatch(
      [this] { container_.read(station::stationPlaybackControllerProvider.notifier())->dismissStop(); });
}

// This flips whatever the provider holds, so a close request sent when the queue is already closed
// would open it.
void PlayerShellModel::toggleQueue() {
  async::QtEventLoop::dispatch([this] { container_.read(player::queueSidebarOpenProvider.notifier())->toggle(); });
}

}  // namespace yosk::shell
