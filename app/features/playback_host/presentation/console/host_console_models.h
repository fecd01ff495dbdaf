#pragma once
// The view models of the console's frame, overview and player list, over
// the host's container (hostSnapshotProvider, hostPresentationPortProvider)
// and the shell's navigator. Loop thread; QML calls enter through
// QtEventLoop::dispatch. The container, the navigator and the texts must
// outlive the models.
#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

#include "core/async/future.h"
#include "core/di/di.h"
#include "features/playback_host/presentation/console/host_console_navigator.h"
#include "features/playback_host/presentation/console/host_console_presentation.h"
#include "features/playback_host/presentation/port/host_presentation_port.h"

namespace yosk::widgets {
class QmlLocalizations;
}

namespace yosk::playback_host {

// What every console page needs.
struct HostConsoleContext {
  di::ProviderContainer& container;
  HostConsoleNavigator& navigator;
  widgets::QmlLocalizations& l10n;
};

// The shared header bar: the computer's name, the settings button and the
// way out with its confirmation.
class HostFrameModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(bool exitQuestionOpen READ exitQuestionOpen NOTIFY changed)
  Q_PROPERTY(QString exitTitle READ exitTitle NOTIFY changed)
  Q_PROPERTY(QString exitBody READ exitBody NOTIFY changed)
  Q_PROPERTY(QStringList exitPlayers READ exitPlayers NOTIFY changed)
  Q_PROPERTY(QString exitKeepOpen READ exitKeepOpen NOTIFY changed)
  Q_PROPERTY(QString exitConfirm READ exitConfirm NOTIFY changed)

 public:
  explicit HostFrameModel(HostConsoleContext context, QObject* parent = nullptr);
  ~HostFrameModel() override;

  void setSnapshot(const HostPresentationSnapshot& snapshot);
  // For a page without a model of its own to feed the frame: every host
  // snapshot from now on, the current one first.
  void followSnapshots();

  QString subtitle() const;
  bool exitQuestionOpen() const { return question_.has_value(); }
  QString exitTitle() const;
  QString exitBody() const;
  QStringList exitPlayers() const;
  QString exitKeepOpen() const;
  QString exitConfirm() const;

  // True means exit: at once when nothing plays, else the venue's answer
  // to the question (which the window shows while exitQuestionOpen).
  async::Future<bool> confirmExit();

  Q_INVOKABLE void openSettings();
  // The exit button: asks, then exits through the port.
  Q_INVOKABLE void exitApp();
  // The question's answer; any dismissal is false.
  Q_INVOKABLE void answerExit(bool exit);

 signals:
  void changed();

 private:
  HostConsoleContext context_;
  HostPresentationSnapshot snapshot_;
  std::optional<HostExitConfirmation> question_;
  std::optional<async::Promise<bool>> answer_;
  di::ProviderSubscription snapshots_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The rows shown by the overview, with the texts and controls of each.
class HostDeviceListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)

 public:
  enum Role {
    DeviceIdRole = Qt::UserRole + 1,
    NameRole,
    LocationRole,
    OutputRole,
    OutputHintRole,
    ContentRole,
    VolumeRole,
    StatusRole,
    ProblemRole,
    AccessibleRole,
    StackedOutputRole,
    StackedContentRole,
    RetryOutputRole,
    ChangeOutputInlineRole,
    ChangeOutputStackedRole,
    TransportLabelRole,
    TransportPlayingRole,
    TransportEnabledRole,
    TransportTooltipRole,
    TransportAccessibleRole,
    MenuOffersChangeRole,
    MenuTooltipRole,
    OpenRole,
  };

  explicit HostDeviceListModel(HostConsoleContext context, QObject* parent = nullptr);
  ~HostDeviceListModel() override;

  // A change of players resets the list; new values of the same players
  // change only their rows.
  void setRows(std::vector<HostDeviceView> rows, bool filtered);
  // Every row's texts again, in the new language.
  void retranslate();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int count() const { return static_cast<int>(rows_.size()); }
  QString emptyText() const;

  // Whether the list draws the table at that width.
  Q_INVOKABLE bool usesTable(double width) const { return hostListUsesTable(width); }

  Q_INVOKABLE void retryOutput(const QString& deviceId);
  Q_INVOKABLE void changeOutput(const QString& deviceId);
  Q_INVOKABLE void transport(const QString& deviceId);
  Q_INVOKABLE void removePlayer(const QString& deviceId);
  Q_INVOKABLE void open(const QString& deviceId);

 signals:
  void changed();
  // A row action failed while its row was shown.
  void actionFailed(const QString& message);

 private:
  const HostDeviceView* row(const std::string& deviceId) const;
  // Runs an action; true on success, the snack bar on failure.
  async::Future<bool> run(const std::string& deviceId, std::function<async::Future<void>()> action);

  HostConsoleContext context_;
  std::vector<HostDeviceView> rows_;
  bool filtered_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The page of "/host": the frame, the header and notices, the search and the list.
class HostOverviewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // "loading", "failed" or "ready"
  Q_PROPERTY(bool setUpAction READ setUpAction NOTIFY changed)
  Q_PROPERTY(QString noticeText READ noticeText NOTIFY changed)  // empty: no notice
  Q_PROPERTY(QString noticeAction READ noticeAction NOTIFY changed)
  Q_PROPERTY(QString customerLine READ customerLine NOTIFY changed)
  Q_PROPERTY(int configuredCount READ configuredCount NOTIFY changed)
  Q_PROPERTY(int playingCount READ playingCount NOTIFY changed)
  Q_PROPERTY(int problemCount READ problemCount NOTIFY changed)
  Q_PROPERTY(QString query READ query NOTIFY changed)
  Q_PROPERTY(bool addPlayerEnabled READ addPlayerEnabled NOTIFY changed)
  Q_PROPERTY(QObject* frame READ frame CONSTANT)
  Q_PROPERTY(QObject* devices READ devices CONSTANT)

 public:
  explicit HostOverviewModel(HostConsoleContext context, QObject* parent = nullptr);
  ~HostOverviewModel() override;

  QString state() const;
  bool setUpAction() const;
  QString noticeText() const;
  QString noticeAction() const;
  QString customerLine() const;
  int configuredCount() const;
  int playingCount() const;
  int problemCount() const;
  QString query() const { return query_; }
  bool addPlayerEnabled() const;
  QObject* frame() { return &frame_; }
  QObject* devices() { return &devices_; }
  HostFrameModel& frameModel() { return frame_; }
  HostDeviceListModel& deviceList() { return devices_; }

  Q_INVOKABLE QString metricLabel(const QString& label, int number) const;
  Q_INVOKABLE bool compact(double width) const { return hostIsCompact(width); }
  Q_INVOKABLE void setQuery(const QString& text);
  Q_INVOKABLE void clearSearch();
  Q_INVOKABLE void addPlayer();
  Q_INVOKABLE void setUp();
  Q_INVOKABLE void noticeActivated();
  Q_INVOKABLE void retry();

 signals:
  void changed();

 private:
  void take(const di::AsyncValue<HostPresentationSnapshot>& value);
  void refilter();

  HostConsoleContext context_;
  HostFrameModel frame_;
  HostDeviceListModel devices_;
  std::optional<HostPresentationSnapshot> snapshot_;
  bool failed_ = false;
  QString query_;
  di::ProviderSubscription snapshots_;
};

}  // namespace yosk::playback_host
