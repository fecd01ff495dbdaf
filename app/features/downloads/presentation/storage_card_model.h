#pragma once
// The view model of StorageCard and StorageCapacitySettingCard: the choices
// and texts of presentStorageCard over a StorageCardSource. Loop thread;
// QML calls enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QVariantList>

#include "core/async/stream.h"
#include "core/logging/app_logger.h"
#include "features/downloads/presentation/storage_card_presentation.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::downloads {

class StorageCardModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  // Each {label, selected, enabled}, smallest first.
  Q_PROPERTY(QVariantList choices READ choices NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString busyText READ busyText NOTIFY changed)
  Q_PROPERTY(QString overLimitText READ overLimitText NOTIFY changed)
  Q_PROPERTY(QString storageFullText READ storageFullText NOTIFY changed)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed)

 public:
  // `source` must outlive the model and the changes it started.
  StorageCardModel(StorageCardSource& source, logging::ScopedAppLogger logger, widgets::QmlLocalizations& l10n,
                   QObject* parent = nullptr);

  QString title() const { return QString::fromStdString(view_.title); }
  QVariantList choices() const;
  bool busy() const { return state_.busy; }
  QString busyText() const { return QString::fromStdString(view_.busyText); }
  QString overLimitText() const { return QString::fromStdString(view_.overLimitText); }
  QString storageFullText() const { return QString::fromStdString(view_.storageFullText); }
  QString failureText() const { return QString::fromStdString(view_.failureText); }

  // A tap on choice `index`; nothing while busy.
  Q_INVOKABLE void choose(int index);

 signals:
  void changed();

 private:
  void refresh();

  StorageCardSource& source_;
  logging::ScopedAppLogger logger_;
  widgets::QmlLocalizations& l10n_;
  StorageCardState state_;
  StorageCardView view_;
  async::Subscription changes_;
};

}  // namespace yosk::downloads
