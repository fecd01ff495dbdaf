#pragma once
// The queue as a list model, for the queue side panel and the queue sheet:
// the effective order, the current row marked. Loop thread; QML calls enter
// through QtEventLoop::dispatch.
#include <QAbstractListModel>

#include "core/async/stream.h"
#include "features/player/presentation/screens/player_screen_actions.h"
#include "features/player/presentation/screens/player_screen_presentation.h"
#include "features/player/presentation/screens/player_screen_source.h"

namespace yosk::player {

class PlayerQueueModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)
  // The current row, or -1.
  Q_PROPERTY(int currentRow READ currentRow NOTIFY currentRowChanged)

 public:
  enum Role {
    TrackIdRole = Qt::UserRole + 1,
    TitleRole,
    ArtistRole,
    CoverRole,
    ArtworkUrlRole,
    CurrentRole,
    EqualizerActiveRole
  };

  // `source` and `actions` must outlive the model.
  PlayerQueueModel(PlayerScreenSource& source, PlayerScreenActions& actions, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  int currentRow() const;

  // A tap on a row: jumps there unless it is the current one.
  Q_INVOKABLE void select(int row);

 signals:
  void countChanged();
  void currentRowChanged();

 private:
  void take(const PlayerScreenState& next);

  PlayerScreenActions& actions_;
  PlayerScreenState state_;
  std::vector<QueueRow> rows_;
  async::Subscription changes_;
};

}  // namespace yosk::player
