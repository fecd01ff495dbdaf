#pragma once
// The browse-by-keyword page's view model for the route's two strings: the
// header, the filter chips, the grid with its footer, and the endless
// scroll's decision. Decisions come from browse_pages_presentation. Loop
// thread; QML calls enter through QtEventLoop::dispatch.
#include <QString>
#include <QVariantList>

#include <vector>

#include "features/channels/presentation/browse_pages_presentation.h"
#include "features/channels/presentation/channels_page_model.h"

namespace yosk::channels {

class KeywordPageModel : public ChannelsPageModel {
  Q_OBJECT
  // False for an unknown dimension or an empty keyword.
  Q_PROPERTY(bool valid READ valid CONSTANT)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString tabLabel READ tabLabel NOTIFY changed)
  // Each: kind ("all", "secondary", "divider", "vocals", "instrumental"), label, selected.
  Q_PROPERTY(QVariantList chips READ chips NOTIFY changed)
  // "loading", "error", "grid" or "empty".
  Q_PROPERTY(QString resultState READ resultState NOTIFY changed)
  Q_PROPERTY(QVariantList playlists READ playlists NOTIFY changed)
  // "progress", "retry" or "count".
  Q_PROPERTY(QString footerKind READ footerKind NOTIFY changed)
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
  Q_PROPERTY(bool canClearFilters READ canClearFilters NOTIFY changed)
  Q_PROPERTY(bool canLoadMore READ canLoadMore NOTIFY changed)

 public:
  KeywordPageModel(di::ProviderContainer& container, widgets::QmlLocalizations& l10n,
                   std::shared_ptr<ChannelsNavigator> navigator, const std::string& dimension, const std::string& key,
                   QObject* parent = nullptr);
  ~KeywordPageModel() override;

  bool valid() const { return args_.has_value(); }
  QString title() const { return title_; }
  QString subtitle() const { return subtitle_; }
  QString tabLabel() const { return tabLabel_; }
  QVariantList chips() const { return chipRows_; }
  QString resultState() const { return resultState_; }
  QVariantList playlists() const { return playlists_; }
  QString footerKind() const { return footerKind_; }
  QString footerText() const { return footerText_; }
  bool canClearFilters() const { return canClear_; }
  bool canLoadMore() const { return canLoadMore_; }

  Q_INVOKABLE void selectChip(int index);
  Q_INVOKABLE void clearFilters();
  // Retry and pull-to-refresh: the first page again.
  Q_INVOKABLE void retry();
  Q_INVOKABLE void loadMore();
  // After every frame and scroll: fetches more when due and near the end.
  Q_INVOKABLE void contentBelowView(double pixels);
  // The breadcrumb: a back step when there is one, else the explore page.
  Q_INVOKABLE void openExplore();

 protected:
  void refresh() override;

 private:
  std::optional<KeywordArgs> args_;
  std::optional<di::ProviderSubscription> taxonomy_, selection_, page_;
  std::vector<KeywordChip> chips_;

  QString title_, subtitle_, tabLabel_, resultState_, footerKind_, footerText_;
  QVariantList chipRows_, playlists_;
  bool canClear_ = false;
  bool canLoadMore_ = false;
};

}  // namespace yosk::channels
