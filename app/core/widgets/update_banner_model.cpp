/*
 * Keeps one optional banner in step with two providers, the update check and the dismissed flag,
 * and offers it to QML as texts and two actions. A change in either provider leads to refresh(),
 * which rebuilds the banner from both. The texts are looked up on each read, so a locale change
 * needs only the signal.
 */
#include "core/widgets/update_banner_model.h"

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::widgets {

UpdateBannerModel::UpdateBannerModel(di::ProviderContainer& container,
                                     update::UrlLauncher& launcher, QmlLocalizations& l10n,
                                     QObject* parent)
    : QObject(parent), container_(container), launcher_(launcher), l10n_(l10n) {
  connect(&l10n_, &QmlLocalizations::localeChanged, this, &UpdateBannerModel::changed);
  const auto onChange = [this](const auto&, const auto&) { refresh(); };
  check_ = container_.listen(update::updateCheckProvider, onChange);
  dismissed_ = container_.listen(update::updateBannerDismissedProvider, onChange);
  // Picks up a check that has already settled, without waiting for a change.
  refresh();
}

void UpdateBannerModel::refresh() {
  const auto check = container_.read(update::updateCheckProvider);
  const auto* entry = check.settled();  // nothing while loading or after an error
  auto next = update::buildUpdateBanner(entry ? std::optional(*entry) : std::nullopt,
                                        container_.read(update::updateBannerDismissedProvider));
  // An equal banner emits nothing, which spares QML a needless re-read.
  if (next == banner_) return;
  banner_ = std::move(next);
  Q_EMIT changed();
}

QString UpdateBannerModel::text() const {
  return banner_ ? QString::fromStdString(banner_->text(l10n_.localizations())) : QString();
}

QString UpdateBannerModel::downloadLabel() const {
  return QString::fromStdString(update::UpdateBanner::downloadLabel(l10n_.localizations()));
}

QString UpdateBannerModel::closeLabel() const {
  return QString::fromStdString(update::UpdateBanner::closeLabel(l10n_.localizations()));
}

void UpdateBannerModel::download() {
  async::QtEventLoop::dispatch([this] {
    // Tested inside the dispatched work, so a click without a banner opens nothing.
    if (banner_) {
      update::openDownload(banner_->entry, container_.read(update::releaseHostProvider).host,
                           launcher_);
    }
  });
}

// Changes only the provider; the banner itself goes when the listener runs refresh().
void UpdateBannerModel::dismiss() {
  async::QtEventLoop::dispatch(
      [this] { container_.read(update::updateBannerDismissedProvider.notifier())->dismiss(); });
}

}  // namespace yosk::widgets
