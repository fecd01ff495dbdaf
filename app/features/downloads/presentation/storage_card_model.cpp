/*
 * Keeps a storage card's view in step with its source and the language. Each new state or locale
 * rebuilds the view and emits changed(), so QML reads the properties again. A tap goes the other
 * way: choose() only asks the source for a capacity, and the card changes when the source sends a
 * new state.
 */
#include "features/downloads/presentation/storage_card_model.h"

#include <QVariantMap>

#include "core/async/qt_event_loop.h"
#include "core/widgets/qml_localizations.h"

namespace yosk::downloads {

StorageCardModel::StorageCardModel(StorageCardSource& source, logging::ScopedAppLogger logger,
                                   widgets::QmlLocalizations& l10n, QObject* parent)
    : QObject(parent), source_(source), logger_(std::move(logger)), l10n_(l10n), state_(source.current()) {
  changes_ = source_.changes().listen([this](const StorageCardState& next) {
    state_ = next;
    refresh();
  });
  connect(&l10n_, &widgets::QmlLocalizations::localeChanged, this, [this] { refresh(); });
  view_ = presentStorageCard(state_, storageCapacityLabelsOf(l10n_.localizations()));
}

void StorageCardModel::refresh() {
  view_ = presentStorageCard(state_, storageCapacityLabelsOf(l10n_.localizations()));
  Q_EMIT changed();
}

QVariantList StorageCardModel::choices() const {
  QVariantList out;
  for (const auto& c : view_.choices) {
    out.push_back(QVariantMap{
        {"label", QString::fromStdString(c.label)}, {"selected", c.selected}, {"enabled", c.enabled}});
  }
  return out;
}

void StorageCardModel::choose(int index) {
  async::QtEventLoop::dispatch([this, index] {
    const auto capacity = storageChoiceAt(state_, index);
    if (!capacity) return;
    auto changing = async::futureOf([&] { return source_.setCapacity(*capacity); });
    // The callback holds a copy of the logger and not the model, so a failure can still be logged
    // once the model is gone.
    changing.onComplete([logger = logger_](const async::Future<void>& done) {
      if (done.hasError()) logger.warn("downloads", "storage limit change failed", done.errorPtr());
    });
  });
}

}  // namespace yosk::downloads
