#pragma once
// The view model of the update banner: shown once the check offers a newer
// version and until the user closes it; its texts follow the language.
// Lives on the loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "core/di/di.h"
#include "core/update/update_providers.h"

namespace yosk::widgets {

class QmlLocalizations;

class UpdateBannerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY changed)
  Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)

 public:
  // Starts the container's update check if it has not run yet (the shell's
  // banner slot is its first reader). The container and `launcher` must
  // outlive the model.
  UpdateBannerModel(di::ProviderContainer& container, update::UrlLauncher& launcher,
                    QmlLocalizations& l10n, QObject* parent = nullptr);

  bool shown() const { return banner_.has_value(); }
  QString text() const;
  QString downloadLabel() const;
  QString closeLabel() const;

  Q_INVOKABLE void download();
  Q_INVOKABLE void dismiss();

 signals:
  void changed();

 private:
  void refresh();

  di::ProviderContainer& container_;
  update::UrlLauncher& launcher_;
  QmlLocalizations& l10n_;
  std::optional<update::UpdateBanner> banner_;
  di::ProviderSubscription check_;
  di::ProviderSubscription dismissed_;
};

}  // namespace yosk::widgets
