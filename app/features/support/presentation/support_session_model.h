/*
 * Exposes the support state to QML as read-only properties whose getters just return what the last
 * refresh() cached. One changed() signal serves them all, so a refresh updates dialog, banner and
 * card together. The invokable methods carry the venue's decisions back: allow() and decline()
 * meet in answer(), which asks the gate first, while endSupport() goes straight to the controller.
 * installSupportQml() is separate from the model and prepares the engine that will load the
 * screens.
 */
#pragma once
// The view model of one player's support screens: the request dialog (the
// gate), the banner of an active session with its countdown and the
// settings card. Decisions and texts come from support_session_presentation;
// this class only follows the controller and the clock and forwards the
// venue's answers. Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

#include "core/async/stream.h"
#include "core/di/di.h"
#include "features/support/presentation/support_session_presentation.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::support {

// Declared here without their headers, which is enough because the class holds them through
// shared_ptr.
class SupportSessionController;
class SupportServerClock;

// A new property needs a value cached in refresh() and changed() as its notify signal; a getter
// that computed from live state could disagree with its neighbours between two refreshes.
class SupportSessionModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool requestOpen READ requestOpen NOTIFY changed)
  Q_PROPERTY(QString requestTitle READ requestTitle NOTIFY changed)
  Q_PROPERTY(QString requesterLabel READ requesterLabel NOTIFY changed)
  Q_PROPERTY(QString requester READ requester NOTIFY changed)
  Q_PROPERTY(QString reasonLabel READ reasonLabel NOTIFY changed)
  Q_PROPERTY(QString reason READ reason NOTIFY changed)
  Q_PROPERTY(QString accessLabel READ accessLabel NOTIFY changed)
  Q_PROPERTY(QString access READ access NOTIFY changed)
  Q_PROPERTY(QString scopeLines READ scopeLines NOTIFY changed)
  Q_PROPERTY(QString durationLabel READ durationLabel NOTIFY changed)
  Q_PROPERTY(QString duration READ duration NOTIFY changed)
  Q_PROPERTY(QString expiresLabel READ expiresLabel NOTIFY changed)
  Q_PROPERTY(QString expires READ expires NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(QString declineLabel READ declineLabel NOTIFY changed)
  Q_PROPERTY(QString allowLabel READ allowLabel NOTIFY changed)
  Q_PROPERTY(bool bannerVisible READ bannerVisible NOTIFY changed)
  Q_PROPERTY(QString bannerTitlePrefix READ bannerTitlePrefix NOTIFY changed)
  Q_PROPERTY(QString bannerRequester READ bannerRequester NOTIFY changed)
  Q_PROPERTY(QString bannerAccess READ bannerAccess NOTIFY changed)
  Q_PROPERTY(QString bannerRemaining READ bannerRemaining NOTIFY changed)
  Q_PROPERTY(QString bannerLiveRegion READ bannerLiveRegion NOTIFY changed)
  Q_PROPERTY(QString endLabel READ endLabel NOTIFY changed)
  Q_PROPERTY(bool cardVisible READ cardVisible NOTIFY changed)
  Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY changed)
  Q_PROPERTY(QString cardRequester READ cardRequester NOTIFY changed)
  Q_PROPERTY(QString cardAccess READ cardAccess NOTIFY changed)
  Q_PROPERTY(bool cardShowEnd READ cardShowEnd NOTIFY changed)
  Q_PROPERTY(QString cardEndedLine READ cardEndedLine NOTIFY changed)

 public:
  // The container (a player's) and `l10n` must outlive the model.
  SupportSessionModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, QObject* parent = nullptr);
  // Defined in the .cpp, where it cancels the state subscription before the members go.
  ~SupportSessionModel() override;

  // True while the gate holds a request. The texts below stay filled after it turns false, so QML
  // has to use this flag and not an empty title to decide on showing the dialog.
  bool requestOpen() const { return requestShown_; }
  QString requestTitle() const { return q(dialog_.title); }
  QString requesterLabel() const { return q(dialog_.requesterLabel); }
  QString requester() const { return q(dialog_.requester); }
  QString reasonLabel() const { return q(dialog_.reasonLabel); }
  QString reason() const { return q(dialog_.reason); }
  QString accessLabel() const { return q(dialog_.accessLabel); }
  QString access() const { return q(dialog_.access); }
  QString scopeLines() const { return q(dialog_.scopeLines); }
  QString durationLabel() const { return q(dialog_.durationLabel); }
  QString duration() const { return q(dialog_.duration); }
  QString expiresLabel() const { return q(dialog_.expiresLabel); }
  // Kept apart from dialog_ because the date is formatted with QLocale, while the presentation
  // code works without Qt types.
  QString expires() const { return expires_; }
  QString note() const { return q(dialog_.note); }
  QString declineLabel() const { return q(dialog_.decline); }
  QString allowLabel() const { return q(dialog_.allow); }
  bool bannerVisible() const { return banner_.visible; }
  QString bannerTitlePrefix() const { return q(banner_.titlePrefix); }
  QString bannerRequester() const { return q(banner_.requester); }
  QString bannerAccess() const { return q(banner_.access); }
  QString bannerRemaining() const { return q(banner_.remaining); }
  QString bannerLiveRegion() const { return q(banner_.liveRegion); }
  // Taken from the card for both end buttons. A visible banner requires a session, and with a
  // session the card's label is filled too, so the banner never shows without it.
  QString endLabel() const { return q(card_.endLabel); }
  bool cardVisible() const { return card_.visible; }
  QString cardTitle() const { return q(card_.title); }
  QString cardRequester() const { return q(card_.requester); }
  QString cardAccess() const { return q(card_.access); }
  bool cardShowEnd() const { return card_.showEnd; }
  // Empty unless the session has an end time and its phase is none of active, pending or approved.
  QString cardEndedLine() const { return q(card_.endedLine); }

  Q_INVOKABLE void allow();
  Q_INVOKABLE void decline();
  // "End support" of the banner and of the card.
  Q_INVOKABLE void endSupport();

 Q_SIGNALS:
  // Emitted at the end of every refresh(), even if no text differs, thus at least with each
  // handled timer tick.
  void changed();

 private:
  // Reads the string as UTF-8, which the Vietnamese texts depend on.
  static QString q(const std::string& text) { return QString::fromStdString(text); }
  void refresh();
  // Shared by allow() and decline(); takes the request the gate holds when the dispatched call
  // runs, not the one at the moment of the tap.
  void answer(bool allow);

  // Held beyond the constructor because answer() reads the logger from it later.
  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  std::shared_ptr<SupportSessionController> controller_;
  std::shared_ptr<SupportServerClock> clock_;
  // Must be cancelled before the model goes away, since its callback calls refresh() on this
  // object.
  async::Subscription states_;
  // Has to live as long as the model: it remembers the open request and the last answered one from
  // refresh to refresh.
  SupportRequestGate gate_;
  bool requestShown_ = false;
  // Rewritten only while a request is open, whereas banner_ and card_ are rebuilt from scratch on
  // every refresh.
  SupportRequestDialogView dialog_;
  QString expires_;
  SupportBannerView banner_;
  SupportSettingsCardView card_;
  // Runs for the model's whole life, because a pending request has to close on time without any
  // state change arriving.
  QTimer countdown_;
};

}  // namespace yosk::support

class QQmlEngine;
namespace yosk::support {
// Makes Yosk.Support (and the shared components) importable in `engine`.
void installSupportQml(QQmlEngine& engine);
}  // namespace yosk::support
