#pragma once
// The view model of one player's diagnostics screens: the gate that asks the
// venue before support's remote request is honoured, and the settings card
// that sends an error report after the venue confirms. While it lives it
// keeps the player's client-log telemetry and its revocation alive (the
// gate's job). Decisions and texts come from diagnostics_presentation.
// Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "core/di/di.h"
#include "features/reporting/presentation/diagnostics_presentation.h"

class QQmlEngine;

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::reporting {

class DiagnosticsModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool remoteRequestOpen READ remoteRequestOpen NOTIFY changed)
  Q_PROPERTY(QString remoteTitle READ remoteTitle NOTIFY changed)
  Q_PROPERTY(QString remoteBody READ remoteBody NOTIFY changed)
  Q_PROPERTY(QString remoteConfirm READ remoteConfirm NOTIFY changed)
  Q_PROPERTY(QString remoteCancel READ remoteCancel NOTIFY changed)
  Q_PROPERTY(bool venueRequestOpen READ venueRequestOpen NOTIFY changed)
  Q_PROPERTY(QString venueTitle READ venueTitle NOTIFY changed)
  Q_PROPERTY(QString venueBody READ venueBody NOTIFY changed)
  Q_PROPERTY(QString venueConfirm READ venueConfirm NOTIFY changed)
  Q_PROPERTY(QString venueCancel READ venueCancel NOTIFY changed)
  Q_PROPERTY(QString cardLabel READ cardLabel NOTIFY changed)
  Q_PROPERTY(QString cardButton READ cardButton NOTIFY changed)
  Q_PROPERTY(bool cardButtonEnabled READ cardButtonEnabled NOTIFY changed)
  Q_PROPERTY(QString cardNote READ cardNote NOTIFY changed)
  Q_PROPERTY(bool cardNoteError READ cardNoteError NOTIFY changed)
  // Set when the privacy policy could not be opened from a dialog.
  Q_PROPERTY(QString privacyPolicyFailure READ privacyPolicyFailure NOTIFY changed)

 public:
  // Opens the service's privacy policy; whether it opened.
  using PrivacyPolicyOpener = std::function<bool()>;
  // The container (a player's) and `l10n` must outlive the model; without
  // an opener the dialogs' link tells that it could not open.
  DiagnosticsModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                   PrivacyPolicyOpener openPrivacyPolicy = {}, QObject* parent = nullptr);
  ~DiagnosticsModel() override;

  bool remoteRequestOpen() const { return gate_.open(); }
  QString remoteTitle() const { return q(remote_.title); }
  QString remoteBody() const { return q(remote_.body); }
  QString remoteConfirm() const { return q(remote_.confirm); }
  QString remoteCancel() const { return q(remote_.cancel); }
  bool venueRequestOpen() const { return venueOpen_; }
  QString venueTitle() const { return q(venue_.title); }
  QString venueBody() const { return q(venue_.body); }
  QString venueConfirm() const { return q(venue_.confirm); }
  QString venueCancel() const { return q(venue_.cancel); }
  QString cardLabel() const { return q(card_.label); }
  QString cardButton() const { return q(card_.button); }
  bool cardButtonEnabled() const { return card_.buttonEnabled; }
  QString cardNote() const { return q(card_.note); }
  QString privacyPolicyFailure() const { return privacyPolicyFailure_; }
  // The dialogs' privacy-policy link.
  Q_INVOKABLE void openPrivacyPolicy();
  bool cardNoteError() const { return card_.noteIsError; }

  // The remote-request dialog closed: confirmed, or anything else.
  Q_INVOKABLE void answerRemote(bool confirmed);
  // The card's button: asks the venue first.
  Q_INVOKABLE void sendFromCard();
  // The venue-request dialog closed (a tap beside it is a "no").
  Q_INVOKABLE void answerVenue(bool confirmed);

 Q_SIGNALS:
  void changed();

 private:
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  void refresh();

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  PrivacyPolicyOpener openPrivacyPolicy_;
  QString privacyPolicyFailure_;
  std::optional<di::ProviderSubscription> sink_, revocation_, prompt_, status_;
  DiagnosticsGateQuestion gate_;
  bool venueOpen_ = false;
  DiagnosticsConfirmDialogView remote_, venue_;
  SendDiagnosticsCardView card_;
};

// Makes Yosk.Reporting (and the shared components) importable in `engine`.
void installReportingQml(QQmlEngine& engine);

}  // namespace yosk::reporting
