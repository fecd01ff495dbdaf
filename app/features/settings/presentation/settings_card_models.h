#pragma once
// The two cards both settings pages show: launch at login and the language.
// Each follows its controller in the container it was made over (the
// host's). Loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

#include "core/di/di.h"
#include "features/settings/presentation/settings_presentation.h"

namespace yosk::widgets {
class QmlLocalizations;
}
namespace yosk::update {
class UrlLauncher;
}

namespace yosk::settings {

// Shows a snack-bar text when the page that shows the card is still up.
using SnackSink = std::function<void(const std::string& text)>;

// The service's privacy-policy page.
inline constexpr const char* kPrivacyPolicyUrl = "https://yosk.music/privacy";
// Asks the desktop to open it in the browser; false when it could not.
bool openPrivacyPolicy(update::UrlLauncher& launcher);

// An error that is not the expected failure goes to the uncaught-error handler.
void passOn(std::exception_ptr error);

class AutostartCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool on READ on NOTIFY changed)
  Q_PROPERTY(bool reacts READ reacts NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(bool noteBright READ noteBright NOTIFY changed)
  Q_PROPERTY(bool showOpenSettings READ showOpenSettings NOTIFY changed)

 public:
  AutostartCardModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n, SnackSink snack,
                     QObject* parent = nullptr);

  bool on() const { return view_.on; }
  bool reacts() const { return view_.reacts; }
  QString note() const { return QString::fromStdString(view_.note); }
  bool noteBright() const { return view_.noteBright; }
  bool showOpenSettings() const { return view_.showOpenSettings; }

  Q_INVOKABLE void setEnabled(bool enabled);
  Q_INVOKABLE void openStartupSettings();
  // The application came back to the front: the desktop may have changed it.
  Q_INVOKABLE void resumed();

 signals:
  void changed();

 private:
  void refresh();

  di::ProviderContainer& container_;
  widgets::QmlLocalizations& l10n_;
  SnackSink snack_;
  di::ProviderSubscription state_;
  SwitchCardView view_;
};

class LanguageCardModel : public QObject {
  Q_OBJECT
  // Each {label, selected}.
  Q_PROPERTY(QVariantList options READ options NOTIFY changed)

 public:
  explicit LanguageCardModel(di::ProviderContainer& container, QObject* parent = nullptr);
  QVariantList options() const;
  Q_INVOKABLE void choose(int index);

 signals:
  void changed();

 private:
  di::ProviderContainer& container_;
  di::ProviderSubscription locale_;
  std::vector<ChoiceView> options_;
};

QVariantList choiceList(const std::vector<ChoiceView>& choices);

}  // namespace yosk::settings
