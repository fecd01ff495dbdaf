#pragma once
// The view model of SearchScreen, made by the shell for the "search"
// route. What it shows comes from SearchScreen. Loop thread; QML calls
// enter through QtEventLoop::dispatch.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

#include "features/catalog/presentation/search_screen.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::catalog {

class SearchScreenModel : public QObject {
  Q_OBJECT
  // 0 "All", 1 "Albums", 2 "Artists".
  Q_PROPERTY(int tab READ tab NOTIFY changed)
  // The field's text as last typed.
  Q_PROPERTY(QString text READ text NOTIFY changed)
  // Each {kind, id, title, subtitle, trailing, artworkUrl, gradient,
  // position, retry ("", "searches", "playlists"), centred}; kind is one of
  // "heading", "progress", "message", "playlist", "footerProgress",
  // "footerButton", "track", "album", "artist", "loadMore".
  Q_PROPERTY(QVariantList items READ items NOTIFY changed)
  Q_PROPERTY(QStringList genreLabels READ genreLabels NOTIFY changed)
  Q_PROPERTY(QStringList moodLabels READ moodLabels NOTIFY changed)
  // -1 while the filter is empty (the drop-down then shows its hint).
  Q_PROPERTY(int genreIndex READ genreIndex NOTIFY changed)
  Q_PROPERTY(int moodIndex READ moodIndex NOTIFY changed)
  // 0 all, 1 vocals, 2 instrumental.
  Q_PROPERTY(int vocalsIndex READ vocalsIndex NOTIFY changed)

 public:
  // The container (a player's), the navigator and `l10n` must outlive the model.
  SearchScreenModel(di::ProviderContainer& container, std::shared_ptr<player::RouteNavigator> navigator,
                    widgets::QmlLocalizations& l10n, QObject* parent = nullptr);
  ~SearchScreenModel() override;

  int tab() const { return static_cast<int>(screen_->tab()); }
  QVariantList items() const { return items_; }
  QString text() const { return QString::fromStdString(screen_->text()); }
  QStringList genreLabels() const;
  QStringList moodLabels() const;
  int genreIndex() const;
  int moodIndex() const;
  int vocalsIndex() const { return static_cast<int>(screen_->filters().vocals); }

  Q_INVOKABLE void setText(const QString& text);
  Q_INVOKABLE void selectTab(int index);
  // Index into the labels; 0 is the empty filter.
  Q_INVOKABLE void selectGenre(int index);
  Q_INVOKABLE void selectMood(int index);
  Q_INVOKABLE void selectVocals(int index);
  Q_INVOKABLE void retry();
  Q_INVOKABLE void retryPlaylists();
  Q_INVOKABLE void loadMorePlaylists();
  Q_INVOKABLE void loadMore();
  // A row of `items`: plays a track, or opens a playlist, album or artist.
  Q_INVOKABLE void activate(int itemIndex);

 signals:
  void changed();

 private:
  void update();

  widgets::QmlLocalizations& l10n_;
  std::shared_ptr<player::RouteNavigator> navigator_;
  std::unique_ptr<SearchScreen> screen_;
  QVariantList items_;
};

}  // namespace yosk::catalog
