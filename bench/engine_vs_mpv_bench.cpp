// One player's audio engine against plain mpv on the same track: CPU time
// and peak resident memory of each, on a private PulseAudio server.
//
// The track is a 320 kbps MP3 (the quality players stream at) made with sox.
// The engine child plays it from the cache, as an encrypted container whose
// key is in the vault, decrypted on the fly, with crossfade on; its engine is
// built the way audioEngineProvider builds one. `mpv --no-video --ao=pulse`
// plays the same decrypted file. Each runs in a child process of its own, so
// wait4 gives its CPU time (user + sys) and peak RSS alone; a third child
// runs two engines on two sinks, and its peak RSS over the one-engine
// child's is what one more player costs. The three run at the same time, each
// to its own null sink, so that they share the machine's load; the parent
// records every sink's monitor to prove that each one played.
//
// Then, one at a time, first audio on the same cached track: mpv's process
// start and loadfile (into an idle mpv, over its IPC socket) to the first
// sound on its sink, and the engine child's process start and load to the
// first sound on its own, ROUNDS times each (medians printed).
//
//   engine_vs_mpv_bench [--seconds N] [--first-audio ROUNDS]
//                                       everything, N seconds of playing (60), ROUNDS (5; 0: none)
//   engine_vs_mpv_bench --prepare <folder> <track file>       (internal)
//   engine_vs_mpv_bench --engine <folder> <seconds> <sink>...  (internal)
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/attempt.h"
#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/network/audio/audio_http_client.h"
#include "core/network/testing/qt_test_support.h"
#include "core/storage/secure_storage_platform.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/engine/audio_engine.h"
#include "features/player/data/audio/engine/engine_seams.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"
#include "features/player/data/audio/quenza_deck.h"
#include "features/player/data/audio/resolution/audio_source_resolver.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/domain/queue_projection.h"
#include "features/player/domain/testing/player_tracks.h"
#include "host/process_memory.h"
#include "quenza/audio_player.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "testing/pulse/monitor_recorder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace yosk;
using namespace yosk::player;

constexpr int kDefaultSeconds = 60;
// Longer than any run by far, as a real track is: the standby deck's lead
// before the end is never reached, so one track plays on one deck.
constexpr int kTrackBeyondRun = 180;
constexpr const char* kTrackId = "t-played";
constexpr const char* kNextTrackId = "t-next";
constexpr std::int64_t kCacheBytes = 1LL << 30;

double cpuSecondsOf(const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double selfCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return cpuSecondsOf(usage);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "engine_vs_mpv_bench child: %s\n", what.c_str());
  std::_Exit(2);
}

cache::ByteChunk readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail("cannot read " + file.string());
  return cache::ByteChunk(std::istreambuf_iterator<char>(in), {});
}

// Warnings and errors of a child, so that a failed run says why.
class StderrSink : public logging::LogSink {
 public:
  void add(const logging::LogRecord& record) override {
    if (record.level >= logging::LogLevel::warn) std::fprintf(stderr, "%s\n", record.toLine().c_str());
  }
};

// The app's storage in `folder`: the sealed secure storage that holds the
// vault, and the audio cache.
fs::path appFolder(const fs::path& folder) { return folder / "app"; }
fs::path keyFolder(const fs::path& folder) { return folder / "keys"; }
fs::path cacheFolder(const fs::path& folder) { return appFolder(folder) / cache::TrackCacheManager::kFolderName; }

// Runs `body` on `loop` until it quits the application; a failure of `body`
// ends the child. What `body` uses must go before the loop does.
void runOnLoop(async::QtEventLoop& loop, std::function<async::Future<void>()> body) {
  loop.post([body = std::move(body)] {
    async::detach([](std::function<async::Future<void>()> body) -> async::Future<void> {
      auto running = async::attempt(body());
      auto ran = co_await running;
      if (ran.failed()) {
        try {
          ran.rethrowIfFailed();
        } catch (const std::exception& e) {
          fail(e.what());
        }
      }
    }(body));
  });
  network::testing::qtApp().exec();
}

std::shared_ptr<storage::SecureStoragePlatform> secureStorageIn(const fs::path& folder) {
  fs::create_directories(appFolder(folder));
  fs::create_directories(keyFolder(folder));
  fs::permissions(keyFolder(folder), fs::perms::owner_all);
  return std::make_shared<storage::SealedFileSecureStorage>(appFolder(folder), keyFolder(folder));
}

// --prepare: the track in the cache of `folder`, as a download would have
// left it (an encrypted container, its key in the vault).
int prepare(const fs::path& folder, const fs::path& track) {
  network::testing::qtApp();
  async::QtEventLoop loop;
  runOnLoop(loop, [folder, track]() -> async::Future<void> {
    auto opening = cache::openContentKeyVault(secureStorageIn(folder));
    auto vault = co_await opening;
    auto loading = cache::TrackCacheManager::load(cacheFolder(folder), vault, kCacheBytes);
    auto manager = co_await loading;
    const auto key = player::testing::contentKeyOf(11);
    const auto file = manager->uniqueTemporaryFileFor(kTrackId);
    player::testing::writeContainer(file, readAll(track), key);
    auto promoting = manager->promote(kTrackId, key.bytes(), "audio/mpeg", file);
    co_await promoting;
    network::testing::qtApp().quit();
  });
  return 0;
}

// What one player holds on to.
struct Player {
  std::shared_ptr<QueueProjectionConsumerRegistry> projections;
  std::shared_ptr<ReplaceableAudioEngine> engine;
  std::shared_ptr<AudioEngine> built;
  Micros lastPosition{0};
  bool crossfadeOn = false;
  std::vector<async::Subscription> listening;
};

// What audioEngineProvider's engines share within one player runtime.
struct Shared {
  std::shared_ptr<cache::StreamAuthorizationRepository> repository;
  std::shared_ptr<cache::TrackCacheManager> cache;
  std::shared_ptr<cache::ContentKeyVault> vault;
  std::shared_ptr<cache::TrackTransferCoordinator> transfers;
};

// As audioEngineProvider builds a player's engine: its own audio client, a
// resolver over the cache and vault, real decks on the player's route.
async::Future<std::shared_ptr<AudioEngine>> buildEngine(Shared shared, std::string device,
                                                        std::shared_ptr<QueueProjectionConsumerRegistry> projections,
                                                        logging::ScopedAppLogger logger,
                                                        std::shared_ptr<EngineOutputRoute> route) {
  auto creating = network::createAudioHttpClient();
  std::shared_ptr<network::HttpClient> client = co_await creating;
  auto resolver = AudioSourceResolver::create(AudioSourceResolverCollaborators{
      shared.repository, shared.cache, shared.vault, client, shared.transfers,
      std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"host-1", device, 1, 1}), logger,
      [] { return AudioQuality::mp3320; }});
  auto adapter = route->adapter();
  auto cacheManager = shared.cache;
  co_return AudioEngine::create(AudioEngineCollaborators{
      .selectedDeck = QuenzaDeck::create(quenza::AudioPlayer::create(), logger, adapter,
                                         playback_host::WindowsRouteRole::selected),
      .standbyDeckFactory =
          [logger, adapter]() -> std::shared_ptr<PlaybackAudioDeck> {
        return QuenzaDeck::create(quenza::AudioPlayer::create(), logger, adapter,
                                  playback_host::WindowsRouteRole::standby);
      },
      .route = route,
      .prepareSource = preparationBy(resolver),
      .removeCachedTrack = [cacheManager](const std::string& id) { return cacheManager->remove(id); },
      .mediaSession = nullptr,
      .queueProjections = projections,
      .readiness = [] { return async::Future<void>::value(); },
      .crossfadeEnabled = [] { return true; },
      .gainLookup = [](const std::string&) -> std::optional<double> { return std::nullopt; },
      .closeAudioClient =
          [client] {
            client->close();
            return async::Future<void>::value();
          },
      .logger = logger,
  });
}

// The steady clock is the system's monotonic one: a child's reading of it
// compares with the parent's.
constexpr const char* kLoadAtFile = "load_at";
void writeNow(const fs::path& file) {
  std::ofstream(file) << std::chrono::steady_clock::now().time_since_epoch().count();
}
std::chrono::steady_clock::time_point readTime(const fs::path& file) {
  std::ifstream in(file);
  std::chrono::steady_clock::rep ticks = 0;
  if (!(in >> ticks)) throw std::runtime_error("no time in " + file.string());
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
}

// --engine: one player per sink plays the cached track for `seconds`; the
// first player's load time goes to `folder`/load_at.
int runEngines(const fs::path& folder, int seconds, const std::vector<std::string>& sinks) {
  network::testing::qtApp();
  async::QtEventLoop loop;
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  logger->addSink(std::make_shared<StderrSink>());
  logging::AppLogger::install(logger);
  auto mpv = std::make_shared<quenza_mpvlink::QuenzaMpvlink>();
  quenza::QuenzaPlatform::setInstance(mpv);
  playback_host::OutputRoutingStore store;
  std::vector<std::shared_ptr<Player>> players;
  const auto trackLength = std::chrono::seconds(seconds + kTrackBeyondRun);
  const auto played = player::testing::trackWithId(kTrackId, trackLength);
  double setupCpu = 0;
  double playingCpu = 0;

  runOnLoop(loop, [&]() -> async::Future<void> {
    Shared shared;
    shared.repository = std::make_shared<cache::testing::FakeStreamAuthorizationRepository>();
    shared.transfers = std::make_shared<cache::TrackTransferCoordinator>();
    auto opening = cache::openContentKeyVault(secureStorageIn(folder));
    shared.vault = co_await opening;
    auto loading = cache::TrackCacheManager::load(cacheFolder(folder), shared.vault, kCacheBytes);
    shared.cache = co_await loading;
    if (!shared.cache->has(kTrackId)) fail("the track is not in the cache");

    for (std::size_t i = 0; i < sinks.size(); ++i) {
      const std::string device = "dev-" + std::to_string(i);
      const auto id = playback_host::PlaybackHostDeviceId::parse(device);
      const auto at = playback_host::WindowsEndpointId::parse("pulse/" + sinks[i]);
      store.reserve({id, at}, {at, playback_host::WindowsEndpointPresence::present});
      store.verifyAndContinue(id, {at});
      auto adapter = playback_host::WindowsRouteAdapter::create(
          playback_host::windowsAudioSessionName("Player " + std::to_string(i)), id, store);
      const auto scoped = logger->scoped(logging::LogProvenance::device("host-1", device));
      auto player = std::make_shared<Player>();
      player->projections = std::make_shared<QueueProjectionConsumerRegistry>(scoped);
      ReplaceableAudioEngine::EngineFactory factory = [shared, device, projections = player->projections,
                                                       scoped](std::shared_ptr<EngineOutputRoute> route) {
        return buildEngine(shared, device, projections, scoped, std::move(route));
      };
      auto building = factory(std::make_shared<WindowsEngineOutputRoute>(adapter));
      auto first = co_await building;
      player->built = first;
      player->engine = ReplaceableAudioEngine::create(factory, {}, first, scoped);
      players.push_back(player);
    }

    for (auto& p : players) {
      std::weak_ptr<Player> weak = p;
      p->listening.push_back(p->engine->positionStream().listen([weak](const Micros& at) {
        if (auto player = weak.lock()) player->lastPosition = at;
      }));
      p->listening.push_back(p->engine->failureStream().listen(
          [](const EngineTrackFailure&) { fail("the engine reported a playback failure"); }));
      // The now-playing state: this track, another one after it.
      EffectiveQueueProjection projection;
      projection.generation = 1;
      projection.currentTrackId = kTrackId;
      projection.queue = {played, player::testing::trackWithId(kNextTrackId)};
      projection.successors = {player::testing::trackWithId(kNextTrackId)};
      p->projections->publish(projection);
      if (p == players.front()) writeNow(folder / kLoadAtFile);
      auto loadingTrack = p->engine->load(played, 1);
      co_await loadingTrack;
    }
    setupCpu = selfCpuSeconds();
    for (auto& p : players) {
      p->engine->applyIntent(PlaybackIntent::playing);
      auto playing = p->engine->play();
      co_await playing;
      p->crossfadeOn = p->built->coordinator()->crossfadeActive();
    }

    auto waiting = async::delay(std::chrono::seconds(seconds));
    co_await waiting;
    playingCpu = selfCpuSeconds() - setupCpu;

    for (auto& p : players) {
      auto disposing = p->engine->dispose();
      co_await disposing;
      p->listening.clear();
    }
    auto gone = mpv->disposeAllPlayers({});
    co_await gone;
    network::testing::qtApp().quit();
  });

  for (std::size_t i = 0; i < players.size(); ++i) {
    std::fprintf(stderr, "engine child (%zu players): player %zu reached %.1f s, crossfade %s\n", players.size(), i,
                 static_cast<double>(players[i]->lastPosition.count()) / 1e6, players[i]->crossfadeOn ? "on" : "off");
  }
  std::fprintf(stderr, "engine child (%zu players): CPU %.2f s to the first play, %.2f s while playing\n",
               players.size(), setupCpu, playingCpu);
  return 0;
}

struct Measured {
  double cpuSeconds = 0;
  double peakMb = 0;
};

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::execvp(args[0], args.data());
    std::perror("exec");
    std::_Exit(127);
  }
  return child;
}

// Waits for `child` to end; its CPU time and peak RSS from wait4.
Measured reap(pid_t child, const std::string& what) {
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(what + " failed, status " + std::to_string(status));
  }
  return {cpuSecondsOf(usage), static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// An mpv that waits idle with its IPC socket open, and the time it was
// told to load `track` (after the socket answered).
struct IdleMpv {
  pid_t child = -1;
  int socket = -1;  // open until it ended: a closed client may lose its command
  std::chrono::steady_clock::time_point loadAt;
};
IdleMpv loadIntoIdleMpv(const fs::path& socketPath, const std::string& device, const fs::path& track,
                        int seconds) {
  IdleMpv out;
  out.child = spawn({"mpv", "--no-config", "--no-video", "--really-quiet", "--idle=once", "--ao=pulse",
                     "--audio-device=" + device, "--length=" + std::to_string(seconds),
                     "--input-ipc-server=" + socketPath.string()});
  sockaddr_un at{};
  at.sun_family = AF_UNIX;
  std::snprintf(at.sun_path, sizeof at.sun_path, "%s", socketPath.c_str());
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  int fd = -1;
  while (fd < 0) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("mpv's IPC socket never opened");
    fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      ::close(fd);
      fd = -1;
      ::usleep(5'000);
    }
  }
  // Settled: the player answers a request before it is told to load.
  const std::string ping = "{\"command\": [\"get_property\", \"idle-active\"]}\n";
  if (::write(fd, ping.data(), ping.size()) < 0) throw std::runtime_error("mpv's IPC refused a request");
  char reply[256];
  if (::read(fd, reply, sizeof reply) <= 0) throw std::runtime_error("mpv's IPC did not answer");
  const std::string load = "{\"command\": [\"loadfile\", \"" + track.string() + "\"]}\n";
  out.loadAt = std::chrono::steady_clock::now();
  if (::write(fd, load.data(), load.size()) < 0) throw std::runtime_error("mpv's IPC refused the load");
  out.socket = fd;
  return out;
}

double msBetween(std::chrono::steady_clock::time_point from, std::optional<std::chrono::steady_clock::time_point> to) {
  if (!to) throw std::runtime_error("no sound heard after a start");
  return std::chrono::duration<double, std::milli>(*to - from).count();
}

double medianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Process start to first sound and load to first sound, for mpv and the
// engine, `rounds` times each, one at a time, on the cached track.
void firstAudio(const std::string& self, const fs::path& work, const fs::path& folder, const fs::path& track,
                const yosk::testing::ScopedNullSink& mpvSink, const yosk::testing::ScopedNullSink& engineSink,
                int rounds) {
  constexpr int kSeconds = 3;
  // Quieter than the track's noise ever is, louder than silence.
  constexpr int kLevel = 200;
  const auto length = std::chrono::seconds(rounds * 3 * (kSeconds + 8) + 30);
  yosk::testing::MonitorRecorder mpvHeard(mpvSink.name(), length);
  yosk::testing::MonitorRecorder engineHeard(engineSink.name(), length);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!mpvHeard.delivering() || !engineHeard.delivering()) {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the monitors do not deliver");
    ::usleep(20'000);
  }
  struct Round {
    std::chrono::steady_clock::time_point mpvStart, mpvLoad, engineStart, engineLoad;
  };
  std::vector<Round> done;
  const std::string secondsText = std::to_string(kSeconds);
  for (int i = 0; i < rounds; ++i) {
    Round r;
    r.mpvStart = std::chrono::steady_clock::now();
    reap(spawn({"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse",
                "--audio-device=" + mpvSink.endpoint(), "--length=" + secondsText, track.string()}),
         "mpv");
    ::usleep(500'000);
    auto idle = loadIntoIdleMpv(work / "mpv.sock", mpvSink.endpoint(), track, kSeconds);
    r.mpvLoad = idle.loadAt;
    // An idle mpv that never plays its file is ended, and fails the run.
    for (int waited = 0; waited < (kSeconds + 20) * 10; ++waited) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(idle.child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
          info.si_pid != 0)
        break;
      ::usleep(100'000);
    }
    ::kill(idle.child, SIGTERM);
    reap(idle.child, "idle mpv");
    ::close(idle.socket);
    ::usleep(500'000);
    fs::remove(folder / kLoadAtFile);
    r.engineStart = std::chrono::steady_clock::now();
    reap(spawn({self, "--engine", folder.string(), secondsText, engineSink.name()}), "the first-audio engine");
    r.engineLoad = readTime(folder / kLoadAtFile);
    ::usleep(500'000);
    done.push_back(r);
  }
  mpvHeard.stop();
  engineHeard.stop();
  std::vector<double> mpvStart, mpvLoad, engineStart, engineLoad;
  for (const auto& r : done) {
    mpvStart.push_back(msBetween(r.mpvStart, mpvHeard.firstAbove(kLevel, r.mpvStart)));
    mpvLoad.push_back(msBetween(r.mpvLoad, mpvHeard.firstAbove(kLevel, r.mpvLoad)));
    engineStart.push_back(msBetween(r.engineStart, engineHeard.firstAbove(kLevel, r.engineStart)));
    engineLoad.push_back(msBetween(r.engineLoad, engineHeard.firstAbove(kLevel, r.engineLoad)));
  }
  auto all = [](const std::vector<double>& v) {
    std::string out;
    for (double x : v) out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(x + 0.5));
    return out;
  };
  std::printf("\nfirst audio (ms, median of %d; each round: %s)\n", rounds, "mpv, idle mpv, engine");
  std::printf("%-32s %8.0f  [%s]\n", "mpv: process start -> sound", medianOf(mpvStart), all(mpvStart).c_str());
  std::printf("%-32s %8.0f  [%s]\n", "mpv: loadfile -> sound", medianOf(mpvLoad), all(mpvLoad).c_str());
  std::printf("%-32s %8.0f  [%s]\n", "engine: process start -> sound", medianOf(engineStart),
              all(engineStart).c_str());
  std::printf("%-32s %8.0f  [%s]\n", "engine: load -> sound", medianOf(engineLoad), all(engineLoad).c_str());
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double loadAverage() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

int runAll(const std::string& self, int seconds, int firstAudioRounds) {
  const fs::path work = fs::temp_directory_path() / ("engine_vs_mpv." + std::to_string(::getpid()));
  fs::create_directories(work);
  fs::permissions(work, fs::perms::owner_all);
  // Nothing of the children reaches the user's own folders or audio server.
  for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
    const fs::path at = work / "xdg" / name;
    fs::create_directories(at);
    fs::permissions(at, fs::perms::owner_all);
    ::setenv(name, at.c_str(), 1);
  }
  // libmpv's PipeWire output, probed for the device list, finds no daemon
  // here and says so on every probe.
  ::setenv("PIPEWIRE_DEBUG", "0", 1);
  run(std::string(YOSK_PULSE_START) + " " + (work / "pulse").string() + " >/dev/null");
  ::setenv("PULSE_SERVER", ("unix:" + (work / "pulse" / "native").string()).c_str(), 1);
  int result = 0;
  try {
    const fs::path track = work / "track.mp3";
    const int trackSeconds = seconds + kTrackBeyondRun;
    run("sox -n -r 44100 -c 2 -C 320 " + track.string() + " synth " + std::to_string(trackSeconds) +
        " pinknoise sine 440 vol 0.4");
    const fs::path one = work / "one";
    const fs::path two = work / "two";
    for (const auto& folder : {one, two}) {
      reap(spawn({self, "--prepare", folder.string(), track.string()}), "preparing " + folder.string());
    }

    yosk::testing::ScopedNullSink mpvSink("bench_mpv");
    yosk::testing::ScopedNullSink engineSink("bench_engine");
    yosk::testing::ScopedNullSink pairFirst("bench_pair_a");
    yosk::testing::ScopedNullSink pairSecond("bench_pair_b");
    std::map<std::string, std::unique_ptr<yosk::testing::MonitorRecorder>> heard;
    for (const auto* sink : {&mpvSink, &engineSink, &pairFirst, &pairSecond}) {
      heard[sink->name()] = std::make_unique<yosk::testing::MonitorRecorder>(
          sink->name(), std::chrono::seconds(seconds + 30));
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (auto& [name, recorder] : heard) {
      while (!recorder->delivering()) {
        if (recorder->done() || std::chrono::steady_clock::now() > deadline) {
          throw std::runtime_error("cannot record " + name + ": " + recorder->error());
        }
        ::usleep(20'000);
      }
    }

    const std::string length = std::to_string(seconds);
    const double loadAtStart = loadAverage();
    std::fprintf(stderr, "each plays for %s s\n", length.c_str());
    const pid_t mpvChild = spawn({"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse",
                                  "--audio-device=" + mpvSink.endpoint(), "--length=" + length, track.string()});
    const pid_t engineChild =
        spawn({self, "--engine", one.string(), length, engineSink.name()});
    const pid_t pairChild =
        spawn({self, "--engine", two.string(), length, pairFirst.name(), pairSecond.name()});
    const Measured mpv = reap(mpvChild, "mpv");
    const Measured engine = reap(engineChild, "the one-engine child");
    const Measured pair = reap(pairChild, "the two-engine child");
    const double loadAtEnd = loadAverage();
    for (auto& [name, recorder] : heard) recorder->stop();

    std::printf("\n%-24s %8s %12s %12s\n", "", "CPU s", "x mpv", "peak RSS MB");
    std::printf("%-24s %8.2f %12.3f %12.1f\n", "mpv --ao=pulse", mpv.cpuSeconds, 1.0, mpv.peakMb);
    std::printf("%-24s %8.2f %12.3f %12.1f\n", "engine, one player", engine.cpuSeconds,
                engine.cpuSeconds / mpv.cpuSeconds, engine.peakMb);
    std::printf("%-24s %8.2f %12.3f %12.1f\n", "engines, two players", pair.cpuSeconds,
                pair.cpuSeconds / (2 * mpv.cpuSeconds), pair.peakMb);
    std::printf("\nCPU engine / mpv: %.3f (target at most 1.15)\n", engine.cpuSeconds / mpv.cpuSeconds);
    std::printf("peak RSS per extra player: %+.1f MB (target under 15)\n", pair.peakMb - engine.peakMb);
    std::printf("peak RSS engine over mpv: %+.1f MB\n", engine.peakMb - mpv.peakMb);
    std::printf("sound heard (s):");
    for (auto& [name, recorder] : heard) {
      if (!recorder->error().empty()) throw std::runtime_error(name + ": " + recorder->error());
      std::printf(" %s %.1f", name.c_str(), recorder->windowsAbove(300) / 10.0);
    }
    std::printf("\nload average (1 min): %.2f at the start, %.2f at the end\n", loadAtStart, loadAtEnd);
    if (firstAudioRounds > 0) firstAudio(self, work, one, track, mpvSink, engineSink, firstAudioRounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_vs_mpv_bench: %s\n", e.what());
    result = 1;
  }
  std::system((std::string(YOSK_PULSE_STOP) + " " + (work / "pulse").string() + " >/dev/null 2>&1").c_str());
  fs::remove_all(work);
  return result;
}

int usage() {
  std::fprintf(stderr, "usage: engine_vs_mpv_bench [--seconds N] [--first-audio ROUNDS]\n");
  return 64;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--prepare") return prepare(args[1], args[2]);
  if (args.size() >= 4 && args[0] == "--engine") {
    // The players' memory as the program keeps it.
    yosk::host::setProcessMemoryPolicy();
    return runEngines(args[1], std::stoi(args[2]), std::vector<std::string>(args.begin() + 3, args.end()));
  }
  int seconds = kDefaultSeconds;
  int firstAudioRounds = 5;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return usage();
    int* into = args[i] == "--seconds" ? &seconds : args[i] == "--first-audio" ? &firstAudioRounds : nullptr;
    if (!into) return usage();
    try {
      *into = std::stoi(args[i + 1]);
    } catch (const std::exception&) {
      return usage();
    }
  }
  if (seconds <= 0 || firstAudioRounds < 0) return usage();
  return runAll(fs::read_symlink("/proc/self/exe").string(), seconds, firstAudioRounds);
}
