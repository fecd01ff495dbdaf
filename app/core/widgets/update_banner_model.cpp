#include "core/widgets/update_banner_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::widgets {

UpdateBannerModel::UpdateBannerModel(
    async::Future<std::optional<update::UpdateManifestEntry>> check, std::string releaseHost,
    update::UrlLauncher& launcher, QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), releaseHost_(std::move(releaseHost)), launcher_(launcher), l10n_(l10n) {
  connect(&l10n_, &QmlLocalizations::localeChanged, this, &UpdateBannerModel::changed);
  std::weak_ptr<bool> alive = alive_;
  // Nothing shows while loading or after an error.
  async::detach(check.then([this, alive](const std::optional<update::UpdateManifestEntry>& entry) {
                       if (alive.expired()) return;
                       check_ = entry;
                       emit changed();
                     })
                    .catchError([](std::exception_ptr) {}));
}

UpdateBannerModel::~UpdateBannerModel() { alive_.reset(); }

std::optional<update::UpdateBanner> UpdateBannerModel::banner() const {
  return update::buildUpdateBanner(check_, dismissed_);
}

QString UpdateBannerModel::text() const {
  const auto b = banner();
  return b ? QString::fromStdString(b->text(l10n_.localizations())) : QString();
}

QString UpdateBannerModel::downloadLabel() const {
  return QString::fromStdString(update::UpdateBanner::downloadLabel(l10n_.localizations()));
}

QString UpdateBannerModel::closeLabel() const {
  return QString::fromStdString(update::UpdateBanner::closeLabel(l10n_.localizations()));
}

void UpdateBannerModel::download() {
  async::QtEventLoop::dispatch([this] {
    if (const auto b = banner()) update::openDownload(b->entry, releaseHost_, launcher_);
  });
}

void UpdateBannerModel::dismiss() {
  async::QtEventLoop::dispatch([this] {
    if (dismissed_) return;
    dismissed_ = true;
    emit changed();
  });
}

}  // namespace yosk::widgets
