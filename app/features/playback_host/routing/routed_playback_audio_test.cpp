// Sound through the whole component (route adapter, audio player, loopback
// proxy, libmpv), recorded from null sinks of a private PulseAudio server: a
// player's tone reaches its own output and no other, a track is heard to its
// last sample, and a long pause resumes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pulse/simple.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "quenza/proxy_http_server.h"
#include "features/playback_host/routing/testing/pulse_audio_rig.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "testing/pulse/monitor_recorder.h"

extern char** environ;

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using quenza::AudioPlayer;
using Bytes = std::vector<std::uint8_t>;

// The mismatch test spells these names out again in its endpoint ids, so a change here must be
// made there as well.
const char* kSinkA = "yosk_test_a";
const char* kSinkB = "yosk_test_b";

// The server the test plays into: the shared fixture's when PULSE_SERVER is
// set, otherwise a private one started here with its own socket.
class PulseServer {
 public:
  PulseServer() {
    // With a non-empty PULSE_SERVER no process or directory is created, and the members keep their
    // defaults, so the destructor leaves that server and the variable alone. That server must
    // already have both sinks.
    if (const char* s = std::getenv("PULSE_SERVER"); s && *s) {
      server_ = s;
      return;
    }
    dir_ = std::filesystem::temp_directory_path() / ("yosk-pulse-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    auto socket = dir_ / "native";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before the server is started with it.
    std::ofstream(dir_ / "server.pa") << "load-module module-null-sink sink_name=" << kSinkA
                                      << " sink_properties=device.description=SinkA\n"
                                      << "load-module module-null-sink sink_name=" << kSinkB
                                      << " sink_properties=device.description=SinkB\n"
                                      << "load-module module-native-protocol-unix socket=" << socket.string()
                                      << " auth-anonymous=1\n";
    // The child gets only these variables. Its home, runtime and state paths lie in the private
    // directory, which keeps it away from the user's own PulseAudio files.
    std::vector<std::string> env = {"HOME=" + dir_.string(), "PULSE_RUNTIME_PATH=" + (dir_ / "run").string(),
                                    "PULSE_STATE_PATH=" + (dir_ / "state").string(), "PATH=/usr/bin:/bin"};
    // Without daemonizing, pid_ stays the server itself, so the destructor can signal it and wait
    // for it. The idle time of -1 keeps the server running while no client is connected.
    std::vector<std::string> args = {"pulseaudio", "-n", "-F", (dir_ / "server.pa").string(), "--daemonize=no",
                                     "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                                     "--log-target=file:" + (dir_ / "log").string()};
    // These arrays point into the strings of args and env, so those vectors must stay unchanged
    // until the spawn has returned. The null at the end of each marks where it stops.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A zero pid_ tells the destructor that there is no child. Passing 0 on to kill would signal
    // the test's whole process group.
    if (posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    server_ = "unix:" + socket.string();
    // Polls for at most 100 times 50 ms, about 5 s, because the socket appears only once the
    // server has loaded its protocol module.
    for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) std::this_thread::sleep_for(50ms);
    setenv("PULSE_SERVER", server_.c_str(), 1);
    ownsEnv_ = true;
  }
  ~PulseServer() {
    if (ownsEnv_) unsetenv("PULSE_SERVER");
    // Waiting for the child after the signal means that the server has exited before its directory
    // is removed.
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  const std::string& server() const { return server_; }

 private:
  std::filesystem::path dir_;
  std::string server_;
  pid_t pid_ = 0;
  bool ownsEnv_ = false;
};

// Records one sink's monitor on its own thread.
class Recorder {
 public:
  // The thread copies both names, because it can outlive the strings passed in.
  Recorder(const std::string& server, const std::string& sink, std::chrono::milliseconds length)
      : thread_([this, server, sink, length] { record(server, sink, length); }) {}
  ~Recorder() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  // Joins first, so the result is read after the thread has written it. A call made early blocks
  // until the recording ends.
  double rms() {
    if (thread_.joinable()) thread_.join();
    return rms_;
  }
  // Seconds of the recording whose 10 ms windows have an RMS between `low`
  // and `high`.
  double soundSeconds(double low = 1000, double high = 1e9) {
    if (thread_.joinable()) thread_.join();
    // At 44100 Hz, 441 samples are 10 ms. A remainder shorter than one window is not counted, and
    // a 5 s recording of 220500 samples gives 500 windows.
    const std::size_t window = 441;
    std::size_t loud = 0;
    for (std::size_t at = 0; at + window <= samples_.size(); at += window) {
      double sum = 0;
      for (std::size_t i = at; i < at + window; ++i) sum += static_cast<double>(samples_[i]) * samples_[i];
      const double rms = std::sqrt(sum / window);
      if (rms > low && rms < high) ++loud;
    }
    return static_cast<double>(loud) * 0.01;
  }
  const std::string& error() const { return error_; }

 private:
  void record(const std::string& server, const std::string& sink, std::chrono::milliseconds length) {
    pa_sample_spec format{PA_SAMPLE_S16LE, 44100, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // 4410 mono samples of 2 bytes are 100 ms of sound, so the data arrives in small steps and the
    // recording does not wait for a large block at its end.
    attr.fragsize = 4410 * 2;
    int err = 0;
    std::string monitor = sink + ".monitor";
    pa_simple* s = pa_simple_new(server.c_str(), "yosk-audio-test", PA_STREAM_RECORD, monitor.c_str(), "monitor",
                                 &format, nullptr, &attr, &err);
    if (!s) {
      // The message is written before done_, so a caller that has seen done() return true can read
      // it.
      error_ = "cannot record";
      done_ = true;
      return;
    }
    // For 1500 ms this is 66150 samples, or 132300 bytes to read.
    std::size_t samples = static_cast<std::size_t>(44100 * length.count() / 1000);
    std::vector<std::int16_t> buf(samples);
    // Blocks while the sound comes in at real-time speed, which is why recording has its own
    // thread and the test's loop can go on running.
    pa_simple_read(s, buf.data(), buf.size() * 2, &err);
    pa_simple_free(s);
    double sum = 0;
    for (auto v : buf) sum += static_cast<double>(v) * v;
    rms_ = std::sqrt(sum / static_cast<double>(buf.size()));
    // The move comes after the RMS, which still needs the buffer, and before done_, which
    // announces the result.
    samples_ = std::move(buf);
    done_ = true;
  }

  std::atomic<bool> done_{false};
  double rms_ = 0;
  std::vector<std::int16_t> samples_;
  std::string error_;
  // Declared last because the thread starts during construction and writes to the members above,
  // which must exist by then.
  std::thread thread_;
};

using testing::toneWav;
using testing::ToneSource;

class RoutedPlaybackAudioTest : public ::testing::Test {
 protected:
  RoutedPlaybackAudioTest()
      : mpv(std::make_shared<quenza_mpvlink::QuenzaMpvlink>()), tone(toneWav(30)) {
    quenza::QuenzaPlatform::setInstance(mpv);
    AudioPlayer::resetPlatformForTesting();
  }
  ~RoutedPlaybackAudioTest() override {
    // These disposals are not awaited one by one. The loop runs for 200 ms to carry them forward,
    // and then up to 5 s for the platform's own clean-up, while all the members still exist.
    for (auto& p : players) p->dispose();
    runFor(200ms);
    auto all = mpv->disposeAllPlayers({});
    runUntil([&] { return all.isCompleted(); }, 5s);
    AudioPlayer::resetPlatformForTesting();
  }

  bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return testing::runInRealTimeUntil(loop, done, timeout);
  }
  void runFor(std::chrono::milliseconds d) { testing::runInRealTimeFor(loop, d); }

  // An adapter for the device needs this route first. The same endpoint is reserved as present and
  // then verified, so kSinkA becomes "pulse/yosk_test_a" in both steps.
  void bind(const std::string& device, const std::string& sink) {
    auto id = PlaybackHostDeviceId::parse(device);
    auto endpoint = WindowsEndpointId::parse(std::string("pulse/") + sink);
    store.reserve({id, endpoint}, {endpoint, WindowsEndpointPresence::present});
    store.verifyAndContinue(id, {endpoint});
  }

  // RMS of both monitors while `during` runs.
  std::pair<double, double> record(const std::function<void()>& during, std::chrono::milliseconds length = 1500ms) {
    // Both recorders start before `during` is called, so a sound it causes right away is caught as
    // well.
    Recorder a(pulse.server(), kSinkA, length), b(pulse.server(), kSinkB, length);
    during();
    EXPECT_TRUE(runUntil([&] { return a.done() && b.done(); }, length + 5s));
    EXPECT_EQ(a.error(), "");
    return {a.rms(), b.rms()};
  }

  std::shared_ptr<AudioPlayer> newPlayer() {
    // The fixture keeps a reference, so its destructor can dispose the player even when an ASSERT
    // leaves the test early.
    players.push_back(AudioPlayer::create());
    return players.back();
  }

  template <class T>
  bool settle(const async::Future<T>& f, std::chrono::milliseconds timeout = 15s) {
    // True means only that the future completed in time, with or without an error. Callers check
    // hasError separately.
    return runUntil([&] { return f.isCompleted(); }, timeout);
  }

  // Declared first, so PULSE_SERVER is set before the platform and the players are made, and the
  // server is stopped only after they are gone.
  PulseServer pulse;
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  OutputRoutingStore store;
  std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv;
  Bytes tone;
  std::vector<std::shared_ptr<AudioPlayer>> players;
};

TEST_F(RoutedPlaybackAudioTest, EachPlayerSoundsOnItsOwnSinkOnly) {
  struct Case { std::string device, sink; bool soundOnA; };
  for (const auto& c : std::vector<Case>{{"dev-a", kSinkA, true}, {"dev-b", kSinkB, false}}) {
    SCOPED_TRACE(c.sink);
    bind(c.device, c.sink);
    auto adapter = WindowsRouteAdapter::create(windowsAudioSessionName("Bar"), PlaybackHostDeviceId::parse(c.device),
                                               store);
    auto player = newPlayer();
    auto loaded = adapter->setSource(player, std::make_shared<ToneSource>(tone), WindowsRouteRole::selected);
    ASSERT_TRUE(settle(loaded));
    ASSERT_FALSE(loaded.hasError()) << async::testing::UncaughtTrap::message(loaded.errorPtr());
    EXPECT_NO_THROW(adapter->requireCurrentRoute(*player));
    auto played = player->play();
    ASSERT_TRUE(settle(played));
    ASSERT_FALSE(played.hasError()) << async::testing::UncaughtTrap::message(played.errorPtr());
    // Gives the tone time to reach the sink, so the recording does not begin with silence that
    // would lower its RMS.
    runFor(300ms);
    auto [a, b] = record([] {});
    // For dev-b soundOnA is false, so `on` is the level of sink B and `off` that of sink A.
    double on = c.soundOnA ? a : b, off = c.soundOnA ? b : a;
    // Against a 16-bit full scale of 32767, 1000 is about 3 percent and 30 about 0.1 percent. The
    // wide gap keeps the verdict clear of small level changes.
    EXPECT_GT(on, 1000.0) << "no tone on " << c.sink;
    EXPECT_LT(off, 30.0) << "the tone leaked to the other sink";
    // The player must be silent before the next round, where its sink is the one expected to be
    // quiet.
    auto stopped = player->dispose();
    settle(stopped);
    adapter->dispose();
    runFor(300ms);
  }
}

TEST_F(RoutedPlaybackAudioTest, AMismatchedOrConsumedActivationPlaysNothing) {
  auto& registry = quenza_mpvlink::WindowsRouteRegistry::instance();
  // Issued for sink A, presented for sink B.
  auto mismatched = newPlayer();
  // The key of this entry is not kept, so the load below can present only the one issued next.
  registry.issue({"diagnostic", mismatched->playerId(), newActivationKey(), "pulse/yosk_test_a", 1, "YOSK ZUV"});
  auto key = newActivationKey();
  registry.issue({"diagnostic", mismatched->playerId(), key, "pulse/yosk_test_a", 1, "YOSK ZUV"});
  auto [a1, b1] = record([&] {
    // Key and generation agree with the issued entry and only the endpoint differs, so the refusal
    // comes down to that one field.
    auto f = mismatched->setAudioSourceWithWindowsActivation(std::make_shared<ToneSource>(tone),
                                                              {key, "pulse/yosk_test_b", 1});
    settle(f);
    try {
      std::rethrow_exception(f.errorPtr());
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), "windows_route_mismatch");
    } catch (...) {
      ADD_FAILURE() << "the mismatched activation was not refused";
    }
    // A refused load must not leave anything playable behind. Both sinks are checked afterwards,
    // so sound on either of them would fail the test.
    auto p = mismatched->play();
    settle(p);
    EXPECT_TRUE(p.hasError());
  });
  EXPECT_LT(a1, 30.0);
  EXPECT_LT(b1, 30.0);

  // Used once, then presented again after the native player went.
  auto reused = newPlayer();
  auto once = newActivationKey();
  registry.issue({"diagnostic", reused->playerId(), once, "pulse/yosk_test_a", 1, "YOSK ZUV"});
  auto first = reused->setAudioSourceWithWindowsActivation(std::make_shared<ToneSource>(tone),
                                                          {once, "pulse/yosk_test_a", 1});
  // The first use has to succeed, otherwise the second one would not show that a used key is
  // refused.
  ASSERT_TRUE(settle(first));
  ASSERT_FALSE(first.hasError()) << async::testing::UncaughtTrap::message(first.errorPtr());
  auto stopped = reused->stop();
  settle(stopped);
  runFor(300ms);
  auto [a2, b2] = record([&] {
    // Key, endpoint and generation are the ones accepted before, so only the earlier use can
    // explain the refusal, and the expected code differs from that of a mismatch.
    auto f = reused->setAudioSourceWithWindowsActivation(std::make_shared<ToneSource>(tone),
                                                        {once, "pulse/yosk_test_a", 1});
    settle(f);
    try {
      std::rethrow_exception(f.errorPtr());
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), "windows_route_consumed");
    } catch (...) {
      ADD_FAILURE() << "the consumed activation was not refused";
    }
    auto p = reused->play();
    settle(p);
    EXPECT_TRUE(p.hasError());
  });
  EXPECT_LT(a2, 30.0);
  EXPECT_LT(b2, 30.0);
}

TEST_F(RoutedPlaybackAudioTest, ATrackDisposedAtCompletedWasHeardToItsEnd) {
  // A sink of this test's own: nothing else plays into it.
  yosk::testing::ScopedNullSink own("routed_playback_end");
  const std::string& sink = own.name();
  bind("dev-end", sink);
  auto adapter =
      WindowsRouteAdapter::create(windowsAudioSessionName("Bar"), PlaybackHostDeviceId::parse("dev-end"), store);
  auto player = newPlayer();
  // The recording lasts 2 s plus 3 s, which leaves room for the 300 ms head start, the load and
  // the whole tone.
  const double seconds = 2.0;
  // Listening before anything plays: an idle null sink renders ahead.
  Recorder recording(pulse.server(), sink, std::chrono::milliseconds(static_cast<int>(seconds * 1000) + 3000));
  runFor(300ms);
  auto loaded =
      adapter->setSource(player, std::make_shared<ToneSource>(toneWav(seconds, 1.0)), WindowsRouteRole::selected);
  ASSERT_TRUE(settle(loaded));
  ASSERT_FALSE(loaded.hasError()) << async::testing::UncaughtTrap::message(loaded.errorPtr());
  // What a deck moving on does: the player goes as soon as it reports completed.
  bool completed = false;
  auto sub = player->processingStateStream().listen([&](const quenza::ProcessingState& s) {
    // The flag lets only the first completed event through, so the player is disposed once from
    // here.
    if (s != quenza::ProcessingState::completed || completed) return;
    completed = true;
    player->dispose();
  });
  auto played = player->play();
  ASSERT_TRUE(settle(played));
  ASSERT_FALSE(played.hasError()) << async::testing::UncaughtTrap::message(played.errorPtr());
  EXPECT_TRUE(runUntil([&] { return completed; }, 10s));
  EXPECT_TRUE(runUntil([&] { return recording.done(); }, 10s));
  // The check after this one counts 10 ms windows: 1.0 s is 100 of them, and the tolerance allows
  // about eight more or fewer.
  EXPECT_EQ(recording.error(), "");
  // The tone's last second, a third as loud as the rest (RMS about 2830).
  EXPECT_NEAR(recording.soundSeconds(1500, 4500), 1.0, 0.08) << "the end of the track was cut";
  adapter->dispose();
}

TEST_F(RoutedPlaybackAudioTest, APausedTrackLongerThanTheReadAheadResumesAfterTheProxyTimeOut) {
  // libmpv reads 32 MiB ahead and then stops reading the proxy's answer while
  // paused; the rest of the file waits in the proxy. At 3 MB/s (192 kHz, 8
  // channels) that read-ahead is about 11 s of sound.
  struct Case {
    const char* name;
    bool lengthKnown;
    std::chrono::milliseconds listen;  // after resuming
  };
  // 16 s outlasts the 11 s or so already read ahead, so a lost answer would be heard as silence.
  // With a known length the request count gives a reconnect away, so 3 s are enough.
  const std::vector<Case> cases = {
      // Nothing to reconnect to: a dropped answer would end the track once
      // the read-ahead ran out.
      {"length not known yet", false, 16s},
      // libmpv would reconnect, but only after the proxy cut the answer short.
      {"length known", true, 3s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sink and device names differ per case, so the second case does not meet the first one's
    // binding.
    yosk::testing::ScopedNullSink own(std::string("routed_playback_pause_") + (c.lengthKnown ? "known" : "unknown"));
    const std::string device = c.lengthKnown ? "dev-pause-known" : "dev-pause-unknown";
    bind(device, own.name());
    auto adapter = WindowsRouteAdapter::create(windowsAudioSessionName("Bar"), PlaybackHostDeviceId::parse(device), store);
    players.push_back(AudioPlayer::create(2s));  // a short idle time-out, well inside the pause
    auto player = players.back();
    // At 3 MB/s, 28 s are about 84 MB, far more than the read-ahead. Playing 2 s before the pause
    // and 16 s after it still leaves the track unfinished, which the check for the ready state
    // relies on.
    auto source = std::make_shared<ToneSource>(toneWav(28, 0, 192000, 8), c.lengthKnown);
    auto loaded = adapter->setSource(player, source, WindowsRouteRole::selected);
    ASSERT_TRUE(settle(loaded));
    ASSERT_FALSE(loaded.hasError()) << async::testing::UncaughtTrap::message(loaded.errorPtr());
    auto played = player->play();
    ASSERT_TRUE(settle(played));
    runFor(2s);
    auto paused = player->pause();
    ASSERT_TRUE(settle(paused));
    // Taken after the pause has settled, so the requests of the load and the first playback belong
    // to the baseline.
    const int requestsBeforePause = source->requests;
    // The pause is more than twice the 2 s time-out given to the player.
    runFor(5s);
    // Recording starts before the resume, so any delay until the sound returns counts against the
    // half second allowed below.
    Recorder recording(pulse.server(), own.name(), c.listen);
    auto resumed = player->play();
    ASSERT_TRUE(settle(resumed));
    ASSERT_FALSE(resumed.hasError()) << async::testing::UncaughtTrap::message(resumed.errorPtr());
    EXPECT_TRUE(runUntil([&] { return recording.done(); }, c.listen + 10s));
    EXPECT_EQ(recording.error(), "");
    // For 16 s of listening, more than 15.5 s must be louder than the default limit of 1000.
    const double listened = std::chrono::duration<double>(c.listen).count();
    EXPECT_GT(recording.soundSeconds(), listened - 0.5) << "the sound stopped after the pause";
    EXPECT_EQ(player->playbackEvent().processingState, quenza::ProcessingState::ready);
    EXPECT_EQ(source->requests, requestsBeforePause) << "the paused answer was dropped and asked again";
    player->dispose();
    adapter->dispose();
    // Lets the disposal make progress on the loop before this round's sink goes out of scope.
    runFor(300ms);
  }
}

}  // namespace
}  // namespace yosk::playback_host
