#pragma once
// The view model of one player's settings page (SettingsScreen.qml), made
// over that player's container: the sections and identity rows, the
// crossfade, quality, consent, launch-at-login and language cards, and the
// sign-out. The storage, diagnostics and support cards are the features'
// own models, handed in by whoever builds the page. Loop thread; QML calls
// enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include "core/di/di.h"
#include "features/settings/presentation/settings_card_models.h"
#include "features/settings/presentation/settings_presentation.h"

class QQmlEngine;

namespace yosk::settings {

struct SettingsScreenOptions {
  SettingsPresentationMode presentation = SettingsPresentationMode::standard;
  // Given only when the route's "hostMode" is "single": pushes the setup.
  std::function<void()> changeSetup;
  // Opens the privacy policy; must outlive the model.
  update::UrlLauncher* launcher = nullptr;
  // Where the computer's own settings live (start at sign-in, the language
  // the texts follow): the host's container; the player's when none. Must
  // outlive the model.
  di::ProviderContainer* computer = nullptr;
};

// The feature cards the page embeds; any may be null (not shown).
struct SettingsScreenCards {
  QObject* storage = nullptr;      // Yosk.Downloads StorageCard's `downloads`
  QObject* diagnostics = nullptr;  // Yosk.Reporting SendDiagnosticsCard's `model`
  QObject* support = nullptr;      // Yosk.Support SupportSessionSettingsCard's `model`
};

class SettingsScreenModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool gated READ gated NOTIFY changed)
  // Section names: identity, howUsed, startup, storage, playback,
  // streamingQuality, downloadQuality, diagnostics, language.
  Q_PROPERTY(QStringList sections READ sections NOTIFY changed)
  Q_PROPERTY(QString identityHeading READ identityHeading NOTIFY changed)
  // Each {label, value, bold, pill}.
  Q_PROPERTY(QVariantList identityRows READ identityRows NOTIFY changed)
  Q_PROPERTY(QString footer READ footer NOTIFY changed)
  Q_PROPERTY(bool crossfadeOn READ crossfadeOn NOTIFY changed)
  Q_PROPERTY(bool crossfadeReacts READ crossfadeReacts NOTIFY changed)
  Q_PROPERTY(QString crossfadeNote READ crossfadeNote NOTIFY changed)
  // Each {label, selected}.
  Q_PROPERTY(QVariantList streamingOptions READ streamingOptions NOTIFY changed)
  Q_PROPERTY(QVariantList downloadOptions READ downloadOptions NOTIFY changed)
  Q_PROPERTY(bool consentOn READ consentOn NOTIFY changed)
  Q_PROPERTY(QObject* autostart READ autostart CONSTANT)
  Q_PROPERTY(QObject* language READ language CONSTANT)
  Q_PROPERTY(QObject* storage READ storage CONSTANT)
  Q_PROPERTY(QObject* diagnostics READ diagnostics CONSTANT)
  Q_PROPERTY(QObject* support READ support CONSTANT)

 public:
  // The container (a player's) and `l10n` must outlive the model.
  SettingsScreenModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                      SettingsScreenOptions options, SettingsScreenCards cards = {}, QObject* parent = nullptr);
  ~SettingsScreenModel() override;

  QString title() const { return q(view_.title); }
  bool loading() const { return view_.loading; }
  bool gated() const { return view_.gated; }
  QStringList sections() const;
  QString identityHeading() const { return q(view_.identityHeading); }
  QVariantList identityRows() const;
  QString footer() const { return q(view_.footer); }
  bool crossfadeOn() const { return crossfade_.on; }
  bool crossfadeReacts() const { return crossfade_.reacts; }
  QString crossfadeNote() const { return q(crossfade_.note); }
  QVariantList streamingOptions() const { return choiceList(streaming_); }
  QVariantList downloadOptions() const { return choiceList(download_); }
  bool consentOn() const { return consent_.on; }
  QObject* autostart() const { return autostart_; }
  QObject* language() const { return language_; }
  QObject* storage() const { return cards_.storage; }
  QObject* diagnostics() const { return cards_.diagnostics; }
  QObject* support() const { return cards_.support; }

  Q_INVOKABLE void setCrossfade(bool enabled);
  Q_INVOKABLE void chooseStreaming(int index);
  Q_INVOKABLE void chooseDownload(int index);
  Q_INVOKABLE void setConsent(bool granted);
  Q_INVOKABLE void changeSetup();
  Q_INVOKABLE void signOut();
  Q_INVOKABLE void openPrivacyPolicy();

 signals:
  void changed();
  // A snack-bar text for the page.
  void snack(const QString& text);

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  void refresh();
  di::ProviderContainer& computer() const { return options_.computer ? *options_.computer : container_; }
  void showSnack(const std::string& text);
  void chooseQuality(bool streaming, int index);

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  SettingsScreenOptions options_;
  SettingsScreenCards cards_;
  std::vector<di::ProviderSubscription> watched_;
  AutostartCardModel* autostart_;
  LanguageCardModel* language_;
  SettingsScreenView view_;
  SwitchCardView crossfade_;
  SwitchCardView consent_;
  std::vector<ChoiceView> streaming_;
  std::vector<ChoiceView> download_;
};

// Makes "import Yosk.Settings" (and the shared components) available to `engine`.
void installSettingsQml(QQmlEngine& engine);

}  // namespace yosk::settings
