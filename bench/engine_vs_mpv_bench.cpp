// One player's audio engine against plain mpv on the same file: each plays
// for a minute to a null sink of a private PulseAudio server, and the
// parent takes the child's CPU time and peak resident memory from wait4.
// The engine plays from the cache (an encrypted container, its key in the
// vault) and crossfades once into a second cached track; a second child
// runs two players to show the memory each extra player costs.
//
//   engine_vs_mpv_bench            runs everything and prints the table
//   engine_vs_mpv_bench --engine <work> <sink>...   one child (internal)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/async/attempt.h"
#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/network/testing/fake_http_client.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/network/testing/qt_test_support.h"
#include "features/playback_host/routing/windows_audio_session_name.h"
#include "features/playback_host/routing/windows_route_adapter.h"
#include "features/player/data/audio/engine/audio_engine.h"
#include "features/player/data/audio/engine/engine_seams.h"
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
#include "quenza/audio_player.h"
#include "quenza_mpvlink/quenza_mpvlink.h"
#include "testing/pulse/monitor_recorder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace yosk;
using namespace yosk::player;

constexpr auto kPlayFor = 60s;
constexpr auto kCrossfadeAt = 30s;
constexpr int kTrackSeconds = 70;
const char* const kTracks[] = {"t-first", "t-second"};

double cpuSecondsOf(const rusage& usage) {
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

cache::ByteChunk readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return cache::ByteChunk(std::istreambuf_iterator<char>(in), {});
}

void fail(const std::string& what) {
  std::fprintf(stderr, "engine child: %s\n", what.c_str());
  std::_Exit(2);
}

// Everything one engine holds on to.
struct Player {
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter;
  std::shared_ptr<AudioEngine> engine;
  std::optional<bool> crossfaded;
};

// The child: the engines on the program's real loop, for a minute.
int runEngines(const fs::path& work, const std::vector<std::string>& sinks) {
  auto& app = network::testing::qtApp();
  async::QtEventLoop loop;
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  auto mpv = std::make_shared<quenza_mpvlink::QuenzaMpvlink>();
  quenza::QuenzaPlatform::setInstance(mpv);

  auto secrets = std::make_shared<network::testing::MemorySecureStorage>();
  auto repository = std::make_shared<cache::testing::FakeStreamAuthorizationRepository>();
  auto http = std::make_shared<network::testing::FakeHttpClient>();
  auto coordinator = std::make_shared<cache::TrackTransferCoordinator>();
  playback_host::OutputRoutingStore store;
  std::shared_ptr<cache::ContentKeyVault> vault;
  std::shared_ptr<cache::TrackCacheManager> manager;
  std::vector<std::shared_ptr<Player>> players;
  double setupCpu = 0;

  auto finish = [&] {
    std::vector<async::Future<void>> disposing;
    for (auto& p : players) {
      if (p->engine) disposing.push_back(p->engine->dispose());
    }
    async::detach([](std::vector<async::Future<void>> all, std::shared_ptr<quenza_mpvlink::QuenzaMpvlink> mpv,
                     std::vector<std::shared_ptr<Player>> players) -> async::Future<void> {
      for (auto& f : all) {
        auto awaited = async::attempt(f);
        co_await awaited;
      }
      for (auto& p : players) {
        auto disposed = async::attempt(p->adapter->dispose());
        co_await disposed;
      }
      auto gone = async::attempt(mpv->disposeAllPlayers({}));
      co_await gone;
      network::testing::qtApp().quit();
    }(std::move(disposing), mpv, players));
  };

  auto start = [&]() -> async::Future<void> {
    auto opening = cache::openContentKeyVault(secrets);
    vault = co_await opening;
    auto loading = cache::TrackCacheManager::load(work / "audio_cache", vault, 1LL << 30);
    manager = co_await loading;
    for (int i = 0; i < 2; ++i) {
      const auto key = testing::contentKeyOf(static_cast<std::uint8_t>(11 + i));
      const auto file = manager->uniqueTemporaryFileFor(kTracks[i]);
      testing::writeContainer(file, readAll(work / (std::string(kTracks[i]) + ".flac")), key);
      auto promoting = manager->promote(kTracks[i], key.bytes(), "audio/flac", file);
      co_await promoting;
    }
    const AudioSourceResolverFactory factory(
        repository, manager, vault, coordinator, std::make_shared<cache::TransferParticipantPort>(
                                                     cache::TransferParticipant{"host-1", "dev-0", 1, 1}),
        logger->scoped(logging::LogProvenance::device("host-1", "dev-0")));
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      const std::string device = "dev-" + std::to_string(i);
      auto id = playback_host::PlaybackHostDeviceId::parse(device);
      auto at = playback_host::WindowsEndpointId::parse("pulse/" + sinks[i]);
      store.reserve({id, at}, {at, playback_host::WindowsEndpointPresence::present});
      store.verifyAndContinue(id, {at});
      auto player = std::make_shared<Player>();
      player->adapter = playback_host::WindowsRouteAdapter::create(
          playback_host::windowsAudioSessionName("Player " + std::to_string(i)), id, store);
      const auto scoped = logger->scoped(logging::LogProvenance::device("host-1", device));
      auto resolver = factory.create(http, [] { return AudioQuality::mp3320; });
      auto adapter = player->adapter;
      player->engine = AudioEngine::create(AudioEngineCollaborators{
          .selectedDeck = QuenzaDeck::create(quenza::AudioPlayer::create(), scoped, adapter,
                                             playback_host::WindowsRouteRole::selected),
          .standbyDeckFactory =
              [scoped, adapter]() -> std::shared_ptr<PlaybackAudioDeck> {
            return QuenzaDeck::create(quenza::AudioPlayer::create(), scoped, adapter,
                                      playback_host::WindowsRouteRole::standby);
          },
          .route = std::make_shared<WindowsEngineOutputRoute>(adapter),
          .prepareSource = preparationBy(resolver),
          .removeCachedTrack = [manager](const std::string& track) { return manager->remove(track); },
          .mediaSession = nullptr,
          .queueProjections = std::make_shared<QueueProjectionConsumerRegistry>(scoped),
          .readiness = [] { return async::Future<void>::value(); },
          .crossfadeEnabled = [] { return true; },
          .gainLookup = [](const std::string&) -> std::optional<double> { return std::nullopt; },
          .closeAudioClient = {},
          .logger = scoped,
      });
      players.push_back(player);
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    setupCpu = cpuSecondsOf(usage);
    for (auto& p : players) {
      auto loading = p->engine->load(testing::trackWithId(kTracks[0]), 1);
      co_await loading;
      p->engine->applyIntent(PlaybackIntent::playing);
      auto playing = p->engine->play();
      co_await playing;
    }
    loop.startTimer(kCrossfadeAt, [&] {
      for (auto& p : players) {
        async::detach([](std::shared_ptr<Player> p) -> async::Future<void> {
          auto crossfading = p->engine->crossfadeToSelection(testing::trackWithId(kTracks[1]), 1, 2);
          p->crossfaded = co_await crossfading;
        }(p));
      }
    });
    loop.startTimer(kPlayFor, finish);
  };

  loop.post([&] {
    async::detach([](std::function<async::Future<void>()> run) -> async::Future<void> {
      auto starting = async::attempt(run());
      auto started = co_await starting;
      if (started.failed()) {
        try {
          started.rethrowIfFailed();
        } catch (const std::exception& e) {
          fail(std::string("did not start: ") + e.what());
        }
      }
    }(start));
  });
  app.exec();
  for (auto& p : players) {
    std::fprintf(stderr, "engine child: crossfade %s\n",
                 !p->crossfaded ? "not answered" : (*p->crossfaded ? "ran" : "refused"));
  }
  std::fprintf(stderr, "engine child: set-up CPU %.2f s\n", setupCpu);
  return 0;
}

struct Measured {
  double cpuSeconds = 0;
  double peakMb = 0;
};

// Runs `argv` to its end; its CPU time and peak RSS from wait4.
Measured measure(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(args[0], args.data());
    std::perror("exec");
    std::_Exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) throw std::runtime_error("wait4 failed");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + std::string(" failed, status ") + std::to_string(status));
  }
  return {cpuSecondsOf(usage), usage.ru_maxrss / 1024.0};
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

int runAll(const char* self) {
  const fs::path work = fs::temp_directory_path() / ("engine_vs_mpv." + std::to_string(::getpid()));
  fs::create_directories(work);
  run(std::string(YOSK_PULSE_START) + " " + (work / "pulse").string() + " >/dev/null");
  ::setenv("PULSE_SERVER", ("unix:" + (work / "pulse" / "native").string()).c_str(), 1);
  int result = 0;
  try {
    yosk::testing::ScopedNullSink first("engine_bench_a");
    yosk::testing::ScopedNullSink second("engine_bench_b");
    const int tones[] = {440, 330};
    for (int i = 0; i < 2; ++i) {
      run("sox -n -r 44100 -c 2 -b 16 " + (work / (std::string(kTracks[i]) + ".flac")).string() + " synth " +
          std::to_string(kTrackSeconds) + " sine " + std::to_string(tones[i]) + " vol 0.5");
    }
    const std::string seconds = std::to_string(kPlayFor.count());
    std::fprintf(stderr, "each run plays for %s s\n", seconds.c_str());
    const Measured engine = measure({self, "--engine", work.string(), first.name()});
    const Measured mpvOne = measure({"mpv", "--no-config", "--no-video", "--really-quiet", "--ao=pulse",
                                     "--audio-device=pulse/" + first.name(), "--length=" + seconds,
                                     (work / (std::string(kTracks[0]) + ".flac")).string()});
    const Measured engineTwo = measure({self, "--engine", work.string(), first.name(), second.name()});

    std::printf("\n%-22s %10s %10s %12s\n", "", "CPU s", "CPU ratio", "peak RSS MB");
    std::printf("%-22s %10.2f %10.3f %12.1f\n", "engine, one player", engine.cpuSeconds,
                engine.cpuSeconds / mpvOne.cpuSeconds, engine.peakMb);
    std::printf("%-22s %10.2f %10.3f %12.1f\n", "mpv --ao=pulse", mpvOne.cpuSeconds, 1.0, mpvOne.peakMb);
    std::printf("%-22s %10.2f %10.3f %12.1f\n", "engine, two players", engineTwo.cpuSeconds,
                engineTwo.cpuSeconds / (2 * mpvOne.cpuSeconds), engineTwo.peakMb);
    std::printf("\nMB per extra player: %.1f (engine)\n", engineTwo.peakMb - engine.peakMb);
    std::printf("peak RSS over mpv: %+.1f MB (one player)\n", engine.peakMb - mpvOne.peakMb);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "engine_vs_mpv_bench: %s\n", e.what());
    result = 1;
  }
  std::system((std::string(YOSK_PULSE_STOP) + " " + (work / "pulse").string() + " >/dev/null 2>&1").c_str());
  fs::remove_all(work);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--engine") {
    return runEngines(argv[2], std::vector<std::string>(argv + 3, argv + argc));
  }
  return runAll(argv[0]);
}
