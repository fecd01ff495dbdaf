/*
 * Presents the player's queue as a list model and turns a chosen row into a queue jump. Every
 * state from the source goes through take(), which updates the rows with the smallest notice it
 * can give: single rows if the length is unchanged, a reset otherwise. The current row is found
 * from the rows' own marks, not stored.
 */
#include "features/player/presentation/screens/player_queue_model.h"

#include "core/async/qt_event_loop.h"

namespace yosk::player {

PlayerQueueModel::PlayerQueueModel(PlayerScreenSource& source, PlayerScreenActions& actions, QObject* parent)
    : QAbstractListModel(parent), actions_(actions), state_(source.current()), rows_(presentQueue(state_)) {
  changes_ = source.changes().listen([this](const PlayerScreenState& next) { take(next); });
}

void PlayerQueueModel::take(const PlayerScreenState& next) {
  // Has to be read before the rows are replaced, as it is computed from them.
  const int previousCurrent = currentRow();
  state_ = next;
  auto rows = presentQueue(state_);
  // Going from 3 rows to 4 resets the model. If the mark moves from row 0 to row 1 of 3, rows 0
  // and 1 are announced and row 2 is left alone.
  if (rows.size() != rows_.size()) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    Q_EMIT countChanged();
  } else {
    // Same length: tell only the rows that changed (the current mark moves).
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == rows_[i]) continue;
      rows_[i] = std::move(rows[i]);
      const auto at = index(static_cast<int>(i));
      Q_EMIT dataChanged(at, at);
    }
  }
  if (currentRow() != previousCurrent) Q_EMIT currentRowChanged();
}

// A flat list: only the invalid root index has rows below it.
int PlayerQueueModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

int PlayerQueueModel::currentRow() const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].current) return static_cast<int>(i);
  }
  // No row is marked, which includes an empty queue.
  return -1;
}

QVariant PlayerQueueModel::data(const QModelIndex& index, int role) const {
  // An index outside the rows gives an empty QVariant, so the lookup below stays in range.
  if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TrackIdRole:
      return QString::fromStdString(row.trackId);
    case Qt::DisplayRole:
    case TitleRole:
      return QString::fromStdString(row.title);
    case ArtistRole:
      return QString::fromStdString(row.artist);
    case CoverRole:
      return static_cast<int>(row.cover);
    case ArtworkUrlRole:
      return QString::fromStdString(row.artworkUrl);
    case CurrentRole:
      return row.current;
    case EqualizerActiveRole:
      return row.equalizerActive;
    default:
      return {};
  }
}

QHash<int, QByteArray> PlayerQueueModel::roleNames() const {
  return {{TrackIdRole, "trackId"},
          {TitleRole, "title"},
          {ArtistRole, "artist"},
          {CoverRole, "cover"},
          {ArtworkUrlRole, "artworkUrl"},
          {CurrentRole, "current"},
          {EqualizerActiveRole, "equalizerActive"}};
}

void PlayerQueueModel::select(int row) {
  async::QtEventLoop::dispatch([this, row] {
    // Tested before the cast, which would turn -1 into a huge index.
    if (row < 0) return;
    // The row is checked against the state held when the call runs; without a target nothing
    // happens.
    if (auto target = queueJumpTarget(state_, static_cast<std::size_t>(row))) {
      actions_.selectQueueIndex(*target);
    }
  });
}

}  // namespace yosk::player
