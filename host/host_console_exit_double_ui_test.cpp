// The program in a real window (offscreen) against the service double, with
// two configured players playing, each on a null sink of its own: the
// console's "Exit app", confirmed, drains the host as a confirmed close of
// the window does. Each player releases its playback slot and reports its
// plays before the program ends, with exit code 0, within the host's
// 5-second watchdog (which would end this process with code 1).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "core/utils/encoding.h"
#include "host/app_window.h"
#include "host/console_window_test_support.h"
#include "host/host_entry.h"
#include "testing/pulse/monitor_recorder.h"

namespace yosk::host {
namespace {

using namespace std::chrono_literals;

// Plain pointers to string literals, which keeps the two players constexpr. The token also serves
// to pick out a player's requests by the end of their authorization header, so neither token may
// end with the other.
struct Player {
  const char* id;
  const char* token;
};
constexpr Player kA{"dev-exit-a", "ydt_exit_a"};
constexpr Player kB{"dev-exit-b", "ydt_exit_b"};

// Sets up a double, a seeded host and a window afresh for a test. The sinks are members, so they
// exist before SetUp names them in the seed command, and TearDown resets the window while they are
// still there.
class HostConsoleExitOverDouble : public ::testing::Test {
 protected:
  void SetUp() override {
    seedDouble();
    // std::system hands this to a shell, hence the quotes that keep 'Front desk' one argument. A
    // player is passed as id:token:sink, for example dev-exit-a:ydt_exit_a:yosk_exit_bar_ followed
    // by the process id.
    const std::string seed = std::string(YOSK_SEED_HOST) + " 'Front desk' " + kA.id + ":" + kA.token + ":" +
                             bar.name() + " " + kB.id + ":" + kB.token + ":" + terrace.name() + " >/dev/null";
    ASSERT_EQ(std::system(seed.c_str()), 0) << "could not seed the host";
    // The window comes last, once the double and the host's stored players are in place.
    window = std::make_unique<AppWindow>(buildProjectPaths(YOSK_TEST_DATA_DIR));
    ASSERT_TRUE(window->Create(kProductName, QPoint(0, 0), QSize(1280, 800)));
  }
  void TearDown() override {
    // A program the test did not end goes the way the session's end takes it.
    if (window && window->GetHandle()) {
      window->SetQuitOnClose(true);
      // The signal is raised from a timer so that it arrives when the loop below is already
      // running. If the window does not close, the second timer ends the loop after 10 s, and
      // teardown goes on either way because the result is not checked.
      QTimer::singleShot(0, [] { ::raise(SIGTERM); });
      QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
      QCoreApplication::exec();
    }
    window.reset();
  }

  void seedDouble() {
    double_.control("reset");
    double_.control("seedDemo");
    const nlohmann::json track = {{"id", "t-exit-220"},
                                  {"title", "Low tone"},
                                  {"artist", "Yosk Test Tones"},
                                  {"album", "Tones"},
                                  {"durationMs", 60'000}};
    nlohmann::json devices = nlohmann::json::array();
    for (const auto& p : {kA, kB}) {
      devices.push_back({{"id", p.id},
                         {"zoneId", std::string("zone-") + p.id},
                         {"name", std::string("Player ") + p.id},
                         {"platform", "windows"},
                         {"status", "DEVICE_STATUS_ACTIVE"}});
    }
    // A braced list of pairs that start with a string becomes a JSON object, so deviceTokens maps
    // a token to its device id. Both players share the single channel and its one track.
    const nlohmann::json seed = {
        {"devices", devices},
        {"deviceTokens", {{kA.token, kA.id}, {kB.token, kB.id}}},
        {"tracks", {track}},
        {"channels",
         {{{"id", "ch-exit-low"}, {"name", "Low tones"}, {"featured", true}, {"saved", true}, {"trackCount", 1}}}},
        {"channelTracks", {{"ch-exit-low", {track}}}},
        {"audio", {{"t-exit-220", {{"file", "tone_220hz_60s.flac"}}}}},
    };
    double_.control("seed", seed.dump());
  }

  QQuickWindow* win() { return window->GetHandle(); }
  QQuickItem* root() { return win()->contentItem(); }
  // Searches the item tree anew at each call, so no pointer to a row is kept while the loop runs.
  // Gives null while the player's row is not shown.
  QQuickItem* row(const Player& p) {
    return findShown(root(), [&](QQuickItem* i) {
      if (i->objectName() != "desktopRow" && i->objectName() != "stackedRow") return false;
      auto* r = i->property("row").value<QObject*>();
      return r && r->property("deviceId").toString() == p.id;
    });
  }
  // Without a row this is an invalid QVariant, which reads as false or as an empty string, so a
  // wait on a role keeps polling until the row appears.
  QVariant role(const Player& p, const char* name) {
    auto* r = row(p);
    auto* model = r ? r->property("row").value<QObject*>() : nullptr;
    return model ? model->property(name) : QVariant();
  }
  // A fatal assertion here returns from this function only; the caller runs on unless it checks
  // for the failure itself.
  void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(win(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  void play(const Player& p) {
    ASSERT_TRUE(waitFor([&] { return role(p, "transportEnabled").toBool(); }, 60s)) << p.id << " cannot play";
    // The same button pauses a playing player, so a player that already plays must not be clicked.
    if (!role(p, "transportPlaying").toBool()) {
      QQuickItem* transport = nullptr;
      // The item is clicked straight after the check that found it, with no events processed in
      // between that could remove it.
      ASSERT_TRUE(waitFor([&] { return row(p) && (transport = findShown(row(p), "transport")) != nullptr; }, 10s));
      click(transport);
    }
    ASSERT_TRUE(waitFor([&] { return role(p, "transportPlaying").toBool(); }, 30s))
        << p.id << " did not play: " << role(p, "status").toString().toStdString() << "\n"
        << appLog() << callsOf(double_, p.token);
  }
  // The plays a player holds in its queue on disk, not yet acknowledged.
  std::size_t queuedPlays(const Player& p) {
    std::ifstream in(std::string(std::getenv("XDG_DATA_HOME")) + "/yosk-zuv/devices/" + utils::base64UrlEncode(p.id) +
                     "/reporting/play_log.json");
    // No file yet means no play counted yet.
    if (!in) return 0;
    // Parsing without exceptions turns a malformed or half-written file into a discarded value.
    // That is not an object, so it counts as 0 and a polling caller simply reads again.
    const auto log = nlohmann::json::parse(in, nullptr, false);
    return log.is_object() && log.contains("plays") && log["plays"].is_array() ? log["plays"].size() : 0;
  }
  // The calls of one player the double answered.
  int callsTo(const nlohmann::json& state, const Player& p, const std::string& call) {
    int n = 0;
    for (const auto& r : state["requests"]) {
      if (r.value("call", "") == call && r["headers"].value("authorization", "").ends_with(p.token)) ++n;
    }
    return n;
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  // The process id in the names keeps the sinks of simultaneous runs apart.
  yosk::testing::ScopedNullSink bar{"yosk_exit_bar_" + std::to_string(::getpid()), "Bar speakers"};
  yosk::testing::ScopedNullSink terrace{"yosk_exit_terrace_" + std::to_string(::getpid()), "Terrace speakers"};
  std::unique_ptr<AppWindow> window;
};

TEST_F(HostConsoleExitOverDouble, ExitAppDrainsBothPlayersBeforeTheProgramEnds) {
  ASSERT_TRUE(waitFor([&] { return row(kA) && row(kB); }, 60s)) << "the console did not list both players";
  ASSERT_NO_FATAL_FAILURE(play(kA));
  ASSERT_NO_FATAL_FAILURE(play(kB));
  // A play counts at 15 s of playhead and waits in the player's queue for
  // the next report batch, two minutes on.
  ASSERT_TRUE(waitFor([&] { return queuedPlays(kA) > 0 && queuedPlays(kB) > 0; }, 40s))
      << "no play was counted: " << queuedPlays(kA) << ", " << queuedPlays(kB);
  // Taken before the exit, as the least number of plays that must have been reported once the
  // program has ended.
  const std::size_t counted[] = {queuedPlays(kA), queuedPlays(kB)};

  QQuickItem* exit = findShown(root(), "frameExit");
  ASSERT_NE(exit, nullptr);
  click(exit);
  QQuickItem* confirm = nullptr;
  ASSERT_TRUE(waitFor([&] { return (confirm = findShown(root(), "exitConfirm")) != nullptr; }, 10s))
      << "playing players, and no question before the exit";
  runFor(300ms);  // the dialog's opening

  // Must be set before the confirmed exit closes the window, so that the close also ends exec().
  window->SetQuitOnClose(true);
  QElapsedTimer took;
  // The click waits for the loop to run, since a quit requested before exec() has no effect. The
  // clock starts at the click, which leaves the loop's own start out of the measured time.
  QTimer::singleShot(0, [&] {
    took.start();
    click(confirm);
  });
  // An exit that hangs ends here with 2, which fails the check of rc instead of blocking the test
  // run.
  QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
  const int rc = QCoreApplication::exec();
  // Read before the window is destroyed, so that its destruction does not count.
  const auto elapsed = took.elapsed();
  EXPECT_EQ(rc, 0) << "the exit did not end the program";
  EXPECT_LT(elapsed, 5000) << "past the host's watchdog";
  // With the window gone, TearDown finds nothing left to close and sends no signal.
  window.reset();

  const auto state = nlohmann::json::parse(double_.control("state"));
  for (int i = 0; i < 2; ++i) {
    const Player& p = i == 0 ? kA : kB;
    SCOPED_TRACE(p.id);
    // Without this check, a player that never took a slot would pass the next one with 0 releases
    // for 0 acquisitions.
    EXPECT_GT(callsTo(state, p, "PlaybackService/AcquirePlaybackSlot"), 0);
    EXPECT_EQ(callsTo(state, p, "PlaybackService/ReleasePlaybackSlot"),
              callsTo(state, p, "PlaybackService/AcquirePlaybackSlot"))
        << "a playback slot was left held";
    const auto plays = state["state"]["reports"]["plays"].value(p.id, nlohmann::json::array());
    // At least, not exactly: another play may be counted between the snapshot and the drain. With
    // 1 counted, 1 or 2 reported pass and 0 fails; a player missing from the reports gives an
    // empty array, so 0.
    EXPECT_GE(plays.size(), counted[i]) << "a counted play was not reported before the exit";
  }
  // Equal call counts do not show which slots are held, so the double's own table is checked as
  // well. A missing table counts as empty.
  EXPECT_TRUE(state["state"].value("playbackSlots", nlohmann::json::object()).empty());
  // Far more than the default 30 lines, so that later output does not push the drain's messages
  // out of the searched part.
  const std::string log = appLog(400);
  EXPECT_EQ(log.find("did not drain cleanly"), std::string::npos) << log;
  EXPECT_EQ(log.find("local state not flushed"), std::string::npos) << log;
}

}  // namespace
}  // namespace yosk::host

// The environment is set before QApplication exists and before a test runs, so Qt, the program and
// the seeding command started by the fixture, which inherits it, all work in the same folders.
int main(int argc, char** argv) {
  // Away from the user's folders, against the double of the fixture.
  const QString root = QDir::tempPath() + "/yosk-console-exit-test-" + QString::number(getpid());
  QDir().mkpath(root + "/run");
  // The XDG runtime folder must be accessible to its owner only.
  QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_DATA_HOME", (root + "/data").toUtf8().constData(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8().constData(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").toUtf8().constData(), 1);
  // Keeps the program off the session bus of the user who runs the test.
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string port = yosk::host::fileText("YOSK_SERVICE_DOUBLE_PORT_FILE");
  setenv("YOSK_SERVICE_URL", ("http://127.0.0.1:" + port).c_str(), 1);
  if (const char* ca = std::getenv("YOSK_SERVICE_DOUBLE_CA_FILE")) setenv("YOSK_EXTRA_ROOT_CERT", ca, 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  // After a failure the folders are kept, since they hold the program's log and the players'
  // queues.
  if (rc == 0) {
    QDir(root).removeRecursively();
  } else {
    std::fprintf(stderr, "the program's folders stay in %s\n", root.toUtf8().constData());
  }
  return rc;
}
