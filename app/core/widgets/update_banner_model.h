#pragma once
// The view model of the update banner: shown once the check offers a newer
// version and until the user closes it; its texts follow the language.
// Lives on the loop thread; QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/update/update_check.h"

namespace yosk::widgets {

class QmlLocalizations;

class UpdateBannerModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool shown READ shown NOTIFY changed)
  Q_PROPERTY(QString text READ text NOTIFY changed)
  Q_PROPERTY(QString downloadLabel READ downloadLabel NOTIFY changed)
  Q_PROPERTY(QString closeLabel READ closeLabel NOTIFY changed)

 public:
  // `check` is the container's one update check; `launcher` must outlive
  // the model.
  UpdateBannerModel(async::Future<std::optional<update::UpdateManifestEntry>> check,
                    std::string releaseHost, update::UrlLauncher& launcher,
                    QmlLocalizations& l10n, QObject* parent = nullptr);
  ~UpdateBannerModel() override;

  bool shown() const { return banner().has_value(); }
  QString text() const;
  QString downloadLabel() const;
  QString closeLabel() const;

  Q_INVOKABLE void download();
  Q_INVOKABLE void dismiss();

 signals:
  void changed();

 private:
  std::optional<update::UpdateBanner> banner() const;

  std::optional<std::optional<update::UpdateManifestEntry>> check_;
  bool dismissed_ = false;
  std::string releaseHost_;
  update::UrlLauncher& launcher_;
  QmlLocalizations& l10n_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace yosk::widgets
