// The MPRIS service against a private session bus: a desktop-side client
// reads what the selected player published and presses its buttons.
#include "features/player/platform/media_session/qt_mpris_media_session_service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/domain/player_track.h"
#include "features/player/platform/media_session/no_op_media_session_service.h"
#include "features/player/platform/media_session/testing/qt_mpris_desktop_test.h"
#include "features/player/platform/media_session/yosk_audio_service.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;

using testing::kDBusProperties;
using testing::kMprisName;
using testing::kMprisPath;
using testing::kMprisPlayer;
using testing::kMprisRoot;
using testing::spinUntil;

// What the desktop hears: PropertiesChanged of the player interface, and the
// order of those signals and of method replies.
class DesktopListener : public QObject {
  Q_OBJECT

 public:
  std::vector<QVariantMap> changes;
  // Written from two sides: the slot below adds "status ..." when a signal arrives, and the
  // fixture's call() adds "reply ..." when a method returns. One shared list is what makes their
  // relative order testable.
  std::vector<std::string> order;

 public Q_SLOTS:
  // The parameters must match both the signal's arguments and the SLOT text in
  // listenToTheDesktop(); a mismatch makes the connect there fail.
  void propertiesChanged(const QString& iface, const QVariantMap& changed, const QStringList&) {
    if (iface != kMprisPlayer) return;
    changes.push_back(changed);
    // A change without a status, such as a new item, is kept in `changes` but leaves no entry in
    // `order`.
    if (changed.contains(QStringLiteral("PlaybackStatus"))) {
      order.push_back("status " + changed.value(QStringLiteral("PlaybackStatus")).toString().toStdString());
    }
  }
};

// The engine as far as the media session goes: it keeps an intent that the
// actions move and publishes its transport after each.
struct StandInEngine {
  // The callback captures `this` and the binding is held by reference, so the engine must stay at
  // one address and be destroyed before the binding.
  explicit StandInEngine(BoundDeviceMediaSession& binding) : binding(binding) {
    subscription = binding.actions().listen([this](PlayerMediaAction action) {
      heard.push_back(action);
      if (action == PlayerMediaAction::resume) intent = PlaybackIntent::playing;
      if (action == PlayerMediaAction::pause) intent = PlaybackIntent::paused;
      // Runs for each action, next and previous included. Those leave the intent alone, so the
      // same transport is published again.
      publish();
    });
  }
  void publish() {
    // The 42s is what the desktop later reads as Position, 42'000'000 microseconds.
    this->binding.publishTransport(60s, intent == PlaybackIntent::playing, 42s, MediaProcessingState::ready, true);
  }

  BoundDeviceMediaSession& binding;
  PlaybackIntent intent = PlaybackIntent::playing;
  std::vector<PlayerMediaAction> heard;
  // Declared last and so destroyed first, while the fields its callback writes to still exist.
  async::Subscription subscription;
};

class MprisServiceTest : public testing::MprisDesktopTest {
 protected:
  // The loop comes first, because the service and its button dispatch run on it; TearDown() lets
  // it go last.
  void SetUp() override {
    loop = std::make_unique<async::QtEventLoop>();
    connectDesktop();
  }
  void TearDown() override {
    // The reverse of startPlayer(): the engine refers to the binding, which came from the handler,
    // which was started with the service. Each reset drops the fixture's own reference.
    engine.reset();
    binding.reset();
    handler.reset();
    service.reset();
    disconnectDesktop();
    loop.reset();
  }

  // Connects the service and binds one selected player with its stand-in engine.
  void startPlayer() {
    // Reads DBUS_SESSION_BUS_ADDRESS at this moment, so the environment at the time of the call
    // decides between the MPRIS and the no-op service.
    service = connectDesktopMediaSessionService();
    auto started = initYoskAudioService(service);
    // The start completes asynchronously, so the loop has to be spun before the result can be
    // taken. A failed assertion leaves this helper, not the test that called it.
    ASSERT_TRUE(spinUntil([&] { return started.isCompleted(); }));
    handler = started.get();
    binding = handler->bind("venue-1");
    handler->selectDevice("venue-1");
    engine = std::make_unique<StandInEngine>(*binding);
  }

  QDBusMessage call(const QString& service, const QString& iface, const QString& member,
                    const QList<QVariant>& args = {}) {
    auto reply = callOn(service, iface, member, args);
    // Added once the call has returned, so a signal delivered while waiting stands before it in
    // the list. Reads through property() add "reply Get" as well, which is why a test clears the
    // list before checking an order.
    listener.order.push_back("reply " + member.toStdString());
    return reply;
  }
  QVariant property(const QString& iface, const QString& name, const QString& service = kMprisName) {
    const auto reply = call(service, kDBusProperties, QStringLiteral("Get"), {iface, name});
    // An error reply is reported with its text, and the test goes on with whatever value
    // propertyOf() makes of it.
    EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    return propertyOf(reply);
  }
  // A map inside a variant arrives still packed as a QDBusArgument and needs the cast to become
  // readable.
  static QVariantMap asMap(const QVariant& v) { return qdbus_cast<QVariantMap>(v.value<QDBusArgument>()); }
  QString status() { return property(kMprisPlayer, QStringLiteral("PlaybackStatus")).toString(); }
  void listenToTheDesktop() {
    ASSERT_TRUE(client->connect(kMprisName, kMprisPath, kDBusProperties, QStringLiteral("PropertiesChanged"), &listener,
                                SLOT(propertiesChanged(QString, QVariantMap, QStringList))));
  }

  std::unique_ptr<async::QtEventLoop> loop;
  DesktopListener listener;
  std::shared_ptr<MediaSessionService> service;
  std::shared_ptr<YoskAudioHandler> handler;
  std::shared_ptr<BoundDeviceMediaSession> binding;
  std::unique_ptr<StandInEngine> engine;
};


TEST_F(MprisServiceTest, TheDesktopReadsTheNowPlayingItemAndItsButtonsMoveTheIntent) {
  startPlayer();
  // Shows that the bus was really used; with the no-op service the reads below would have nobody
  // to answer them.
  ASSERT_NE(std::dynamic_pointer_cast<QtMprisMediaSessionService>(service), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<QtMprisMediaSessionService>(service)->busName(), kMprisName.toStdString());
  listenToTheDesktop();
  MediaItem item;
  // Chosen to meet the escaping rules at once: "-" gives _2d, "/" gives _2f, the two bytes of "ä"
  // give _c3_a4, the space gives _20 and "_" itself gives _5f.
  item.id = "trk-1/ä b_c";
  item.title = "Morning Set";
  item.album = "Cafe Mornings";
  item.artist = "Lan Anh";
  item.duration = 180s;
  binding->setNowPlaying(item);
  engine->publish();

  // The name comes from the notificationChannelName of the config handed to the service at start.
  EXPECT_EQ(property(kMprisRoot, QStringLiteral("Identity")).toString(), QStringLiteral("YOSK ZUV"));
  const auto root = call(kMprisName, kDBusProperties, QStringLiteral("GetAll"), {kMprisRoot});
  ASSERT_EQ(root.type(), QDBusMessage::ReplyMessage);
  const QVariantMap rootProps = qdbus_cast<QVariantMap>(root.arguments().at(0).value<QDBusArgument>());
  EXPECT_EQ(rootProps.value(QStringLiteral("CanQuit")), QVariant(false));
  EXPECT_EQ(rootProps.value(QStringLiteral("CanRaise")), QVariant(false));
  EXPECT_EQ(rootProps.value(QStringLiteral("HasTrackList")), QVariant(false));

  const QVariantMap metadata = asMap(property(kMprisPlayer, QStringLiteral("Metadata")));
  // Every byte outside [A-Za-z0-9] of the id is escaped, "_" included.
  EXPECT_EQ(metadata.value(QStringLiteral("mpris:trackid")).value<QDBusObjectPath>().path(),
            QStringLiteral("/co/yosk/zuv/track/trk_2d1_2f_c3_a4_20b_5fc"));
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Morning Set"));
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:artist")).toStringList(), QStringList{QStringLiteral("Lan Anh")});
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:album")).toString(), QStringLiteral("Cafe Mornings"));
  EXPECT_EQ(metadata.value(QStringLiteral("mpris:length")).toLongLong(), 180'000'000);
  EXPECT_EQ(status(), QStringLiteral("Playing"));
  EXPECT_EQ(property(kMprisPlayer, QStringLiteral("Position")).toLongLong(), 42'000'000);
  // CanPlay is expected although the player is already playing, since play and pause are reported
  // as one ability.
  for (const char* can : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanControl"}) {
    EXPECT_EQ(property(kMprisPlayer, QString::fromLatin1(can)), QVariant(true)) << can;
  }
  EXPECT_EQ(property(kMprisPlayer, QStringLiteral("CanSeek")), QVariant(false));

  // Play-pause pauses the playing player, then resumes it; the intent has
  // followed, and the desktop heard the new status, before the call returns.
  listener.order.clear();
  listener.changes.clear();
  call(kMprisName, kMprisPlayer, QStringLiteral("PlayPause"));
  // Checked without spinning the loop: the handler runs before the reply is sent, so the intent
  // has moved by the time call() returns.
  EXPECT_EQ(engine->intent, PlaybackIntent::paused);
  call(kMprisName, kMprisPlayer, QStringLiteral("PlayPause"));
  EXPECT_EQ(engine->intent, PlaybackIntent::playing);
  EXPECT_EQ(listener.order, (std::vector<std::string>{"status Paused", "reply PlayPause", "status Playing",
                                                      "reply PlayPause"}));
  EXPECT_EQ(status(), QStringLiteral("Playing"));
  // Only what changed is announced, not the item that stayed.
  for (const auto& changed : listener.changes) {
    EXPECT_EQ(changed.keys(), QStringList{QStringLiteral("PlaybackStatus")});
  }

  call(kMprisName, kMprisPlayer, QStringLiteral("Next"));
  call(kMprisName, kMprisPlayer, QStringLiteral("Previous"));
  call(kMprisName, kMprisPlayer, QStringLiteral("Stop"));
  // The first two entries come from the two PlayPause calls. Stop arrives at the engine as a
  // pause, which is the last entry and the reason the status below is "Paused".
  EXPECT_EQ(engine->heard, (std::vector<PlayerMediaAction>{PlayerMediaAction::pause, PlayerMediaAction::resume,
                                                           PlayerMediaAction::next, PlayerMediaAction::previous,
                                                           PlayerMediaAction::pause}));
  EXPECT_EQ(status(), QStringLiteral("Paused"));

  // A new item is announced with its metadata.
  listener.changes.clear();
  item.id = "trk-2";
  item.title = "Noon Set";
  binding->setNowPlaying(item);
  // No method call was made whose reply could be waited for, so the loop is spun until the signal
  // comes in.
  ASSERT_TRUE(spinUntil([&] { return !listener.changes.empty(); }));
  const QVariantMap announced = asMap(listener.changes.back().value(QStringLiteral("Metadata")));
  EXPECT_EQ(announced.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Noon Set"));
  // Metadata alone: the status was "Paused" before the new item and still is.
  EXPECT_EQ(listener.changes.back().size(), 1);
}

TEST_F(MprisServiceTest, WhileAnotherProcessHoldsTheNameTheServiceTakesAnInstanceName) {
  // The desktop-side client has a bus connection of its own, so to the bus it is as foreign an
  // owner of the name as another process would be.
  const auto taken = client->interface()->registerService(kMprisName);
  ASSERT_EQ(taken.value(), QDBusConnectionInterface::ServiceRegistered);
  startPlayer();
  auto mpris = std::dynamic_pointer_cast<QtMprisMediaSessionService>(service);
  ASSERT_NE(mpris, nullptr);
  const QString instance = kMprisName + QStringLiteral(".instance%1").arg(::getpid());
  EXPECT_EQ(mpris->busName(), instance.toStdString());
  EXPECT_EQ(property(kMprisRoot, QStringLiteral("Identity"), instance).toString(), QStringLiteral("YOSK ZUV"));
  client->interface()->unregisterService(kMprisName);
}

TEST_F(MprisServiceTest, WithoutAReachableSessionBusTheServiceDoesNothingAndSaysSoOnce) {
  // Kept so that each case can put the real address back after changing the environment.
  const std::string address = bus_->address();
  struct Case {
    const char* what;
    std::optional<std::string> address;
  };
  // The two cases fail at different steps of connect(): the first finds no variable and returns
  // before connecting, the second tries and gets a connection that isn't open.
  const std::vector<Case> cases = {
      {"no session bus address", std::nullopt},
      {"an address nobody listens on", "unix:path=/nonexistent/yosk-zuv-test-bus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new sink for each case, so that the count of one line applies to each start separately. It
    // is installed before startPlayer(), because the line is logged while the service is being
    // chosen.
    auto sink = std::make_shared<logging::testing::RecordingLogSink>();
    logging::AppLogger::install(std::make_shared<logging::AppLogger>(
        logging::singleDeviceProcessProvenance(), std::vector<std::shared_ptr<logging::LogSink>>{sink}));
    if (c.address) {
      ::setenv("DBUS_SESSION_BUS_ADDRESS", c.address->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    startPlayer();
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    logging::AppLogger::uninstall();
    EXPECT_NE(std::dynamic_pointer_cast<NoOpMediaSessionService>(service), nullptr);
    // The whole list is compared, so a second line, or another message logged during the start,
    // would fail the test too.
    EXPECT_EQ(sink->summaries(), (std::vector<std::string>{
                                     "I player.mediaSession no session bus for MPRIS: the desktop's media controls stay off"}));
    // The player publishes as ever.
    engine->publish();
    // The handler keeps the transport itself, so it is up to date even though the service shows
    // nothing.
    EXPECT_TRUE(handler->playbackState().playing);
    // Taken down here in the order of TearDown(), because the next case builds a new player in the
    // same fixture.
    engine.reset();
    binding.reset();
    handler.reset();
    service.reset();
  }
  // Nobody took the name meanwhile.
  EXPECT_FALSE(client->interface()->isServiceRegistered(kMprisName).value());
}

}  // namespace
}  // namespace yosk::player

#include "qt_mpris_media_session_service_test.moc"
