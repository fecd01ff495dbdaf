// The program in a real window (offscreen) against the service double, with
// two configured players, each bound to a null sink of its own, and a spare
// sink: the console lists both players with their outputs; pausing one from
// its row silences its sink only; its output page plays the 2-second chime on
// the spare sink and moves the player there, where its music then plays while
// the old sink stays silent. Every sound is recorded on the sinks' monitors.
// Then the console's pages are saved as screenshots in both languages at
// 1280x800 and 800x600 ($YOSK_SCREENSHOT_DIR).
//
// The program runs on Qt's loop in real time, as it does for the venue: its
// network, its players and the sinks need it. The test waits on what the
// window shows, never for a fixed time, except for the recordings.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "host/app_window.h"
#include "host/console_window_test_support.h"
#include "host/host_entry.h"
#include "testing/pulse/monitor_recorder.h"
#include "testing/pulse/tone_analysis.h"
#include "testing/service/service_double_client.h"
#include "testing/time_scale.h"

namespace yosk::host {
namespace {

using namespace std::chrono_literals;
using yosk::testing::MonitorRecorder;

// Each player plays the double's only channel: a 220 Hz tone, far from the
// chime's partials (523 Hz and up).
constexpr double kMusicHz = 220;
constexpr double kChimeHz = 523.25;
constexpr double kSound = 300;  // RMS of a sounding 100 ms
constexpr double kSilent = 30;  // RMS below which a sink heard nothing

struct Player {
  const char* id;
  const char* token;
};
constexpr Player kA{"dev-console-a", "ydt_console_a"};
constexpr Player kB{"dev-console-b", "ydt_console_b"};

class HostConsoleOverDouble : public ::testing::Test {
 protected:
  // One program for the whole suite: the app library runs once per process.
  static void SetUpTestSuite() {
    rig_ = new Rig;
    rig_->start();
  }
  static void TearDownTestSuite() {
    rig_->stop();
    delete rig_;
    rig_ = nullptr;
  }

  struct Rig {
    yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
    // Sinks of the test's own: recordings hear nothing of other programs.
    yosk::testing::ScopedNullSink bar{"yosk_console_bar_" + std::to_string(::getpid()), "Bar speakers"};
    yosk::testing::ScopedNullSink terrace{"yosk_console_terrace_" + std::to_string(::getpid()), "Terrace speakers"};
    yosk::testing::ScopedNullSink spare{"yosk_console_spare_" + std::to_string(::getpid()), "Kitchen speakers"};
    std::unique_ptr<AppWindow> window;
    std::string failure;

    void start() {
      seedDouble();
      const std::string seed = std::string(YOSK_SEED_HOST) + " 'Front desk' " + kA.id + ":" + kA.token + ":" +
                               bar.name() + " " + kB.id + ":" + kB.token + ":" + terrace.name() + " >/dev/null";
      if (std::system(seed.c_str()) != 0) {
        failure = "could not seed the host";
        return;
      }
      window = std::make_unique<AppWindow>(buildProjectPaths(YOSK_TEST_DATA_DIR));
      if (!window->Create(kProductName, QPoint(0, 0), QSize(1280, 800))) failure = "the window was not created";
    }

    void seedDouble() {
      double_.control("reset");
      double_.control("seedDemo");
      const nlohmann::json track = {{"id", "t-console-220"},
                                    {"title", "Low tone"},
                                    {"artist", "Yosk Test Tones"},
                                    {"album", "Tones"},
                                    {"durationMs", 60'000}};
      const nlohmann::json seed = {
          {"devices",
           {{{"id", kA.id},
             {"zoneId", std::string("zone-") + kA.id},
             {"name", std::string("Player ") + kA.id},
             {"platform", "windows"},
             {"status", "DEVICE_STATUS_ACTIVE"}},
            {{"id", kB.id},
             {"zoneId", std::string("zone-") + kB.id},
             {"name", std::string("Player ") + kB.id},
             {"platform", "windows"},
             {"status", "DEVICE_STATUS_ACTIVE"}}}},
          {"deviceTokens", {{kA.token, kA.id}, {kB.token, kB.id}}},
          {"tracks", {track}},
          {"channels",
           {{{"id", "ch-console-low"}, {"name", "Low tones"}, {"featured", true}, {"saved", true}, {"trackCount", 1}}}},
          {"channelTracks", {{"ch-console-low", {track}}}},
          {"audio", {{"t-console-220", {{"file", "tone_220hz_60s.flac"}}}}},
      };
      double_.control("seed", seed.dump());
    }

    // The end of the session: the host drains every player and closes.
    void stop() {
      if (!window || !window->GetHandle()) return;
      window->SetQuitOnClose(true);
      QTimer::singleShot(0, [] { ::raise(SIGTERM); });
      QTimer::singleShot(10000, [] { QCoreApplication::exit(2); });
      EXPECT_EQ(QCoreApplication::exec(), 0) << "the drain did not finish";
      window.reset();
    }
  };

  void SetUp() override {
    ASSERT_EQ(rig_->failure, "");
    ASSERT_NE(rig_->window, nullptr);
    ASSERT_NE(win(), nullptr);
  }

  static QQuickWindow* win() { return rig_->window->GetHandle(); }
  static QQuickItem* root() { return win()->contentItem(); }

  // The shell's view model (App.qml's `app`): where the router is.
  static QObject* app() {
    QObject* found = nullptr;
    visit(root(), [&](QQuickItem* i) {
      if (!found) found = i->property("app").value<QObject*>();
    });
    return found;
  }
  static std::string location() {
    QObject* a = app();
    return a ? a->property("location").toString().toStdString() : "";
  }
  // Whether the location's path (without its query) ends with `suffix`.
  static bool at(const std::string& suffix) {
    auto l = location();
    l = l.substr(0, l.find('?'));
    return l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0;
  }

  // The console row of a player (a table row or a stacked one) and one of its roles.
  static QQuickItem* row(const Player& p) {
    return findShown(root(), [&](QQuickItem* i) {
      if (i->objectName() != "desktopRow" && i->objectName() != "stackedRow") return false;
      auto* r = i->property("row").value<QObject*>();
      return r && r->property("deviceId").toString() == p.id;
    });
  }
  static QVariant role(const Player& p, const char* name) {
    auto* r = row(p);
    auto* model = r ? r->property("row").value<QObject*>() : nullptr;
    return model ? model->property(name) : QVariant();
  }
  static std::string calls(const Player& p) { return callsOf(rig_->double_, p.token); }
  // One of the overview's counts; -1 while it is not shown.
  static int metric(const char* name) {
    auto* m = findShown(root(), name);
    return m ? m->property("number").toInt() : -1;
  }
  static bool playing(const Player& p) { return role(p, "transportPlaying").toBool(); }

  static void click(QQuickItem* item) {
    ASSERT_NE(item, nullptr);
    QTest::mouseClick(win(), Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  }
  static void clickShown(const QString& name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor([&] { return (item = findShown(root(), name)) != nullptr; }, 10s)) << name.toStdString();
    scrollIntoView(item);
    runFor(100ms);
    click(item);
  }
  static void clickInRow(const Player& p, const char* name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
          auto* r = row(p);
          return r && (item = findShown(r, name)) != nullptr;
        },
        10s))
        << p.id << " " << name;
    click(item);
  }
  // Text shown anywhere, such as a menu entry or a drop-down's option.
  static void clickText(const QString& starting) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
          item = findShown(root(), [&](QQuickItem* i) {
            return i->inherits("QQuickAbstractButton") && i->property("text").toString().startsWith(starting);
          });
          return item != nullptr;
        },
        10s))
        << starting.toStdString();
    click(item);
  }

  static void goToList() {
    if (at("/host")) return;
    // A player's pages first ask once whether diagnostics may be sent.
    if (waitFor([] { return findShown(root(), "telemetryDontSend") != nullptr; }, 2s)) {
      click(findShown(root(), "telemetryDontSend"));
      ASSERT_TRUE(waitFor([] { return !findShown(root(), "telemetryDontSend"); }));
    }
    if (findShown(root(), "backToPlayerList")) {
      clickShown("backToPlayerList");
    } else {
      clickShown("back");
    }
    ASSERT_TRUE(waitFor([] { return at("/host"); })) << location();
  }
  static void setPlaying(const Player& p, bool on) {
    ASSERT_TRUE(waitFor([&] { return role(p, "transportEnabled").toBool(); }, 30s)) << p.id << " cannot play";
    if (playing(p) == on) return;
    clickInRow(p, "transport");
    ASSERT_TRUE(waitFor([&] { return playing(p) == on; }, 30s))
        << p.id << (on ? " did not play: " : " did not pause: ") << role(p, "status").toString().toStdString() << ", "
        << role(p, "content").toString().toStdString() << ", snack bar: "
        << (findShown(root(), "snackBar") ? findShown(root(), "snackBar")->property("text").toString().toStdString()
                                          : "")
        << "\n"
        << appLog() << calls(p);
  }

  // Records every sink while `during` runs and until `length` is over.
  struct Heard {
    std::unique_ptr<MonitorRecorder> bar, terrace, spare;
  };
  static Heard record(std::chrono::milliseconds length, const std::function<void()>& during = {}) {
    Heard h{std::make_unique<MonitorRecorder>(rig_->bar.name(), length),
            std::make_unique<MonitorRecorder>(rig_->terrace.name(), length),
            std::make_unique<MonitorRecorder>(rig_->spare.name(), length)};
    EXPECT_TRUE(waitFor([&] { return h.bar->delivering() && h.terrace->delivering() && h.spare->delivering(); }, 10s))
        << "the monitors did not deliver";
    if (during) during();
    EXPECT_TRUE(waitFor([&] { return h.bar->done() && h.terrace->done() && h.spare->done(); }, length + 20s));
    for (auto* r : {h.bar.get(), h.terrace.get(), h.spare.get()}) EXPECT_EQ(r->error(), "");
    return h;
  }

  static Rig* rig_;
};
HostConsoleOverDouble::Rig* HostConsoleOverDouble::rig_ = nullptr;

// Windows of a recording in which `hz` holds most of the sound.
std::vector<bool> dominatedBy(MonitorRecorder& r, double hz, double other) {
  const auto levels = yosk::testing::toneLevels(r.samples(), MonitorRecorder::kRate, hz, other, 100ms);
  std::vector<bool> out;
  for (std::size_t i = 0; i < levels.total.size(); ++i)
    out.push_back(levels.total[i] > kSound * kSound && levels.first[i] > 0.5 * levels.total[i]);
  return out;
}

TEST_F(HostConsoleOverDouble, ListsBothPlayersPausesOneOnItsOwnSinkAndMovesItToTheSpareOutput) {
  // A starting player's output is incomplete until its start arms the route,
  // and its track is still loading: wait for both to be ready with their
  // track, as the venue does.
  ASSERT_TRUE(waitFor([] { return at("/host") && row(kA) && row(kB); }, 60s))
      << "the overview did not list both players; at " << location();
  std::set<std::string> statuses;
  ASSERT_TRUE(waitFor(
      [&] {
        for (const auto& p : {kA, kB}) statuses.insert(role(p, "status").toString().toStdString());
        for (const auto& p : {kA, kB}) {
          if (role(p, "problem").toBool() || role(p, "content").toString() != "Low tone") return false;
        }
        return true;
      },
      30s))
      << role(kA, "status").toString().toStdString() << ", " << role(kB, "status").toString().toStdString();
  EXPECT_EQ(statuses.count("Output returned"), 0u) << "a starting player's output never went away";
  EXPECT_EQ(role(kA, "output").toString(), "Bar speakers");
  EXPECT_EQ(role(kB, "output").toString(), "Terrace speakers");
  EXPECT_EQ(metric("metricConfigured"), 2);

  // Both play from their rows.
  ASSERT_NO_FATAL_FAILURE(setPlaying(kA, true));
  ASSERT_NO_FATAL_FAILURE(setPlaying(kB, true));
  EXPECT_TRUE(waitFor([] { return metric("metricPlaying") == 2; })) << metric("metricPlaying");
  {
    auto heard = record(1500ms);
    EXPECT_GT(heard.bar->peakRms(), 1000.0) << "A does not sound on its own output";
    EXPECT_GT(heard.terrace->peakRms(), 1000.0) << "B does not sound on its own output";
    EXPECT_LT(heard.spare->peakRms(), kSilent);
  }

  // Pausing A from its row silences A's sink only.
  ASSERT_NO_FATAL_FAILURE(setPlaying(kA, false));
  runFor(500ms);  // the pause's short fade
  {
    auto heard = record(1500ms);
    EXPECT_LT(heard.bar->peakRms(), kSilent) << "A's sink still sounds after the pause";
    EXPECT_GT(heard.terrace->windowsAbove(kSound), 12) << "B stopped with A";
    EXPECT_LT(heard.spare->peakRms(), kSilent);
  }

  // A's output page: the chime on the spare output, save, then A's music there.
  ASSERT_NO_FATAL_FAILURE(clickInRow(kA, "moreOptions"));
  ASSERT_NO_FATAL_FAILURE(clickShown("menuChangeOutput"));
  ASSERT_TRUE(waitFor([] { return at("/output") && findShown(root(), "outputChoice"); })) << location();
  ASSERT_NO_FATAL_FAILURE(clickShown("outputChoice"));
  ASSERT_NO_FATAL_FAILURE(clickText("Kitchen speakers"));
  ASSERT_TRUE(waitFor([] {
    auto* choice = findShown(root(), "outputChoice");
    auto* popup = choice ? choice->property("popup").value<QObject*>() : nullptr;
    return popup && !popup->property("visible").toBool() && findShown(root(), "playTest") &&
           findShown(root(), "playTest")->isEnabled();
  })) << "the spare output was not chosen";

  auto heard = record(14s, [] {
    const auto began = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(click(findShown(root(), "playTest")));
    ASSERT_TRUE(waitFor([] { return findShown(root(), "heardIt") && findShown(root(), "heardIt")->isEnabled(); }, 10s))
        << "the test did not end: "
        << (findShown(root(), "pickerError")
                ? findShown(root(), "pickerError")->property("text").toString().toStdString()
                : "no error shown");
    EXPECT_GE(std::chrono::steady_clock::now() - began, 2s) << "the test ended before its two seconds";
    ASSERT_NO_FATAL_FAILURE(click(findShown(root(), "saveOutput")));
    ASSERT_TRUE(waitFor([] { return at("/channels"); }, 20s)) << "the save did not return; at " << location();
    goToList();
    ASSERT_TRUE(waitFor([] { return role(kA, "output").toString() == "Kitchen speakers"; }))
        << role(kA, "output").toString().toStdString();
    ASSERT_NO_FATAL_FAILURE(setPlaying(kA, true));
  });
  const auto chime = dominatedBy(*heard.spare, kChimeHz, kMusicHz);
  const auto music = dominatedBy(*heard.spare, kMusicHz, kChimeHz);
  std::size_t firstChime = chime.size(), lastChime = 0, firstMusic = music.size();
  int chimeWindows = 0, musicWindows = 0;
  for (std::size_t i = 0; i < chime.size(); ++i) {
    if (chime[i]) {
      firstChime = std::min(firstChime, i);
      lastChime = i;
      ++chimeWindows;
    }
    if (music[i]) {
      firstMusic = std::min(firstMusic, i);
      ++musicWindows;
    }
  }
  std::printf("spare: %d chime windows (%zu-%zu), %d music windows from %zu; bar peak %.0f; terrace %d sounding\n",
              chimeWindows, firstChime, lastChime, musicWindows, firstMusic, heard.bar->peakRms(),
              heard.terrace->windowsAbove(kSound));
  EXPECT_GE(chimeWindows, 15) << "the chime did not reach the new output for its two seconds";
  EXPECT_GE(musicWindows, 10) << "A's music did not reach the new output";
  EXPECT_GT(firstMusic, lastChime) << "the music came before the chime had ended";
  EXPECT_LT(heard.bar->peakRms(), kSilent) << "the old output sounded";
  EXPECT_GT(heard.terrace->windowsAbove(kSound), 120) << "B did not play on through A's move";
}


// The console's pages as the venue sees them, in Vietnamese (the language a
// fresh installation starts in) and then, chosen on the computer settings
// page, in English; each at both window sizes. Saved as
// program-<page>-<size>-<locale>.png.
TEST_F(HostConsoleOverDouble, ScreenshotsOfTheConsolePagesInBothLanguagesAndSizes) {
  ASSERT_TRUE(
      waitFor([] { return row(kA) || findShown(root(), "backToPlayerList") || findShown(root(), "back"); }, 60s));
  const QString folder = qEnvironmentVariable("YOSK_SCREENSHOT_DIR", QDir::currentPath());
  QDir().mkpath(folder);
  auto shoot = [&](const QString& page, const QSize& size, const char* locale, QQuickItem* only = nullptr) {
    QTest::mouseMove(win(), QPoint(size.width() - 2, size.height() - 2));  // no hover tooltip
    runFor(300ms);                                                         // the page's first frames
    QImage image = win()->grabWindow();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), size);
    if (only) image = image.copy(only->mapRectToScene(QRectF(0, 0, only->width(), only->height())).toRect());
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
      for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 20u) << page.toStdString() << " looks empty";
    const QString name =
        QString("%1/program-%2-%3x%4-%5.png").arg(folder, page).arg(size.width()).arg(size.height()).arg(locale);
    EXPECT_TRUE(image.save(name, "PNG")) << name.toStdString();
  };

  for (const char* locale : {"vi", "en"}) {
    for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
      SCOPED_TRACE(std::string(locale) + " " + std::to_string(size.width()));
      win()->resize(size);
      ASSERT_TRUE(waitFor([&] { return win()->size() == size; }));
      ASSERT_NO_FATAL_FAILURE(goToList());
      ASSERT_TRUE(waitFor([] { return row(kA) && row(kB); }));
      shoot("overview", size, locale);
      shoot("device-list", size, locale, findShown(root(), "deviceListArea"));

      ASSERT_NE(findShown(root(), "frameSubtitle"), nullptr);
      const auto subtitle = findShown(root(), "frameSubtitle")->property("text").toString();
      EXPECT_TRUE(subtitle.endsWith(" · Linux")) << subtitle.toStdString();
      ASSERT_NO_FATAL_FAILURE(clickShown("frameSettings"));
      ASSERT_TRUE(waitFor([] { return at("/host/settings") && findShown(root(), "hostOutput0"); })) << location();
      // The page sits in the console's bar, without the button that led here.
      ASSERT_NE(findShown(root(), "frameSubtitle"), nullptr);
      EXPECT_EQ(findShown(root(), "frameSubtitle")->property("text").toString(), subtitle);
      EXPECT_TRUE(findShown(root(), "frameExit") || findShown(root(), "frameExitIcon"));
      EXPECT_EQ(findShown(root(), "frameSettings"), nullptr);
      shoot("host-settings", size, locale);
      ASSERT_NO_FATAL_FAILURE(clickShown("hostSettingsBack"));
      ASSERT_TRUE(waitFor([] { return at("/host"); })) << location();

      ASSERT_NO_FATAL_FAILURE(clickInRow(kA, "open"));
      ASSERT_TRUE(waitFor([] { return at("/channels"); }, 20s)) << location();
      ASSERT_NO_FATAL_FAILURE(clickShown(findShown(root(), "railItem3") ? "railItem3" : "tab3"));
      ASSERT_TRUE(waitFor([] { return at("/settings") && findShown(root(), "identityCard"); }, 20s)) << location();
      shoot("player-settings", size, locale);
      ASSERT_NO_FATAL_FAILURE(goToList());

      if (findShown(row(kA), "moreOptions")) {
        ASSERT_NO_FATAL_FAILURE(clickInRow(kA, "moreOptions"));
        ASSERT_NO_FATAL_FAILURE(clickShown("menuRemove"));
      } else {
        ASSERT_NO_FATAL_FAILURE(clickInRow(kA, "removePlayer"));
      }
      ASSERT_TRUE(waitFor([] { return at("/remove") && findShown(root(), "credentials"); })) << location();
      shoot("remove", size, locale);
      ASSERT_NO_FATAL_FAILURE(clickShown("back"));
      ASSERT_TRUE(waitFor([] { return at("/host"); })) << location();
    }
    if (std::string(locale) == "vi") {
      // English, chosen where the venue chooses it.
      ASSERT_NO_FATAL_FAILURE(clickShown("frameSettings"));
      QQuickItem* english = nullptr;
      ASSERT_TRUE(waitFor([&] { return (english = findShown(root(), "languageOption1")) != nullptr; }));
      scrollIntoView(english);
      runFor(200ms);
      click(english);
      ASSERT_NO_FATAL_FAILURE(clickShown("hostSettingsBack"));
      ASSERT_TRUE(waitFor([] {
        return row(kA) && role(kA, "transportLabel").toString() != "Phát" &&
               role(kA, "transportLabel").toString() != "Tạm dừng";
      })) << "the language did not change: "
          << role(kA, "transportLabel").toString().toStdString();
    }
  }
}

}  // namespace
}  // namespace yosk::host

int main(int argc, char** argv) {
  // Away from the user's folders, against the double of the fixture.
  const QString root = QDir::tempPath() + "/yosk-console-test-" + QString::number(getpid());
  QDir().mkpath(root + "/run");
  QFile::setPermissions(root + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setenv("XDG_DATA_HOME", (root + "/data").toUtf8().constData(), 1);
  setenv("XDG_RUNTIME_DIR", (root + "/run").toUtf8().constData(), 1);
  setenv("XDG_CACHE_HOME", (root + "/cache").toUtf8().constData(), 1);
  setenv("XDG_CONFIG_HOME", (root + "/config").toUtf8().constData(), 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string port = yosk::host::fileText("YOSK_SERVICE_DOUBLE_PORT_FILE");
  setenv("YOSK_SERVICE_URL", ("http://127.0.0.1:" + port).c_str(), 1);
  if (const char* ca = std::getenv("YOSK_SERVICE_DOUBLE_CA_FILE")) setenv("YOSK_EXTRA_ROOT_CERT", ca, 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  if (rc == 0) {
    QDir(root).removeRecursively();
  } else {
    std::fprintf(stderr, "the program's folders stay in %s\n", root.toUtf8().constData());
  }
  return rc;
}
