// How closely the gains the equal-power fade applies follow the ideal curve
// on the program's real loop (QtEventLoop), idle and under load: one CPU
// burner per core plus loop tasks that block for 5-40 ms every so often.
// For every gain pair a deck received, the error is the distance between the
// time it was applied and the time at which the ideal sin/cos curve, counted
// from the fade's start, has that value.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/async/qt_event_loop.h"
#include "core/logging/app_logger.h"
#include "core/network/testing/qt_test_support.h"
#include "features/player/data/audio/crossfade/dual_deck_session.h"
#include "features/player/data/audio/crossfade/equal_power_fade.h"
#include "features/player/data/audio/testing/fake_deck.h"

namespace {

using namespace std::chrono_literals;
using yosk::player::DualDeckSession;
using yosk::player::EqualPowerFade;
using SteadyTime = std::chrono::steady_clock::time_point;

constexpr int kFades = 6;

// Stamps every volume it receives with the steady clock, independently of
// the loop's own clock.
class RecordingDeck : public yosk::player::testing::FakeDeck {
 public:
  struct Write {
    double volume;
    SteadyTime at;
  };
  using FakeDeck::FakeDeck;
  yosk::async::Future<void> setVolume(double volume) override {
    writes.push_back({volume, std::chrono::steady_clock::now()});
    return FakeDeck::setVolume(volume);
  }
  std::vector<Write> writes;
};

struct FadeRecord {
  std::vector<double> errorsMs;
  int ticks = 0;
  double longestGapMs = 0;
  double endLateMs = 0;
};

struct Figures {
  double worstMs = 0;
  double p99Ms = 0;
  double meanTicks = 0;
  int minTicks = 0;
  int maxTicks = 0;
  double longestGapMs = 0;
  double worstEndLateMs = 0;
  std::size_t pairs = 0;
};

double msBetween(SteadyTime a, SteadyTime b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// The errors of the pairs applied during one fade (the pair written before
// the start is left out; the fade delivers none at its end).
FadeRecord measure(const RecordingDeck& incoming, const RecordingDeck& outgoing, std::size_t firstWrite,
                   SteadyTime start, SteadyTime done, int ticks) {
  FadeRecord record;
  record.ticks = ticks;
  record.endLateMs = msBetween(start + EqualPowerFade::kDuration, done);
  SteadyTime previous = start;
  const std::size_t pairs = std::min(incoming.writes.size(), outgoing.writes.size());
  for (std::size_t k = firstWrite; k < pairs; ++k) {
    const auto& in = incoming.writes[k];
    const auto& out = outgoing.writes[k];
    // The progress whose gains these are: well conditioned over the whole
    // curve, unlike asin or acos of one gain alone.
    const double progress = std::atan2(in.volume, out.volume) / (std::numbers::pi / 2);
    const SteadyTime ideal =
        start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(progress * EqualPowerFade::kDuration);
    record.errorsMs.push_back(std::abs(msBetween(ideal, in.at)));
    record.longestGapMs = std::max(record.longestGapMs, msBetween(previous, in.at));
    previous = in.at;
  }
  record.longestGapMs = std::max(record.longestGapMs, msBetween(previous, done));
  return record;
}

Figures summarise(const std::vector<FadeRecord>& fades) {
  Figures f;
  std::vector<double> all;
  int totalTicks = 0;
  f.minTicks = fades.front().ticks;
  for (const auto& r : fades) {
    all.insert(all.end(), r.errorsMs.begin(), r.errorsMs.end());
    totalTicks += r.ticks;
    f.minTicks = std::min(f.minTicks, r.ticks);
    f.maxTicks = std::max(f.maxTicks, r.ticks);
    f.longestGapMs = std::max(f.longestGapMs, r.longestGapMs);
    f.worstEndLateMs = std::max(f.worstEndLateMs, r.endLateMs);
  }
  std::sort(all.begin(), all.end());
  f.pairs = all.size();
  if (!all.empty()) {
    f.worstMs = all.back();
    f.p99Ms = all[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(all.size()))) - 1];
  }
  f.meanTicks = static_cast<double>(totalTicks) / static_cast<double>(fades.size());
  return f;
}

// Keeps every core busy and, every so often, blocks the loop thread.
class Load {
 public:
  explicit Load(yosk::async::EventLoop& loop) {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < cores; ++i) {
      burners_.emplace_back([this] {
        double x = 1.0;
        while (!stop_.load(std::memory_order_relaxed)) {
          for (int k = 0; k < 10'000; ++k) x = std::sqrt(x + k);
        }
        sink_.store(x, std::memory_order_relaxed);
      });
    }
    poster_ = std::thread([this, &loop] {
      std::mt19937 random(20260105);
      std::uniform_int_distribution<int> pause(20, 150);
      std::uniform_int_distribution<int> block(5, 40);
      while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        const auto held = std::chrono::milliseconds(block(random));
        loop.post([held] {
          const auto until = std::chrono::steady_clock::now() + held;
          while (std::chrono::steady_clock::now() < until) {
          }
        });
      }
    });
  }
  ~Load() {
    stop_ = true;
    for (auto& t : burners_) t.join();
    poster_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> sink_{0};
  std::vector<std::thread> burners_;
  std::thread poster_;
};

// Runs kFades fades one after the other on the Qt loop, as the crossfade
// coordinator drives them: gains into the deck pair, then a checked write.
std::vector<FadeRecord> runFades(yosk::async::QtEventLoop& loop, const yosk::logging::ScopedAppLogger& logger) {
  struct Run {
    std::shared_ptr<RecordingDeck> outgoing;
    std::shared_ptr<RecordingDeck> incoming;
    std::shared_ptr<DualDeckSession> decks;
    EqualPowerFade fade;
    std::size_t firstWrite = 0;
    SteadyTime start;
    int ticks = 0;
  };
  std::vector<FadeRecord> records;
  std::unique_ptr<Run> run;
  std::function<void()> startNext = [&] {
    run = std::make_unique<Run>();
    run->outgoing = std::make_shared<RecordingDeck>("outgoing");
    run->incoming = std::make_shared<RecordingDeck>("incoming");
    auto incoming = run->incoming;
    run->decks = DualDeckSession::create(run->outgoing, [incoming] { return incoming; }, logger);
    run->decks->claimForStandby();
    run->decks->beginOverlap();
    run->decks->setGains(1.0, 0.0);
    yosk::async::detach(run->decks->writeVolumes());
    run->decks->pendingWrites().then([&] {
      run->firstWrite = run->incoming->writes.size();
      run->start = std::chrono::steady_clock::now();
      run->fade.start(
          [&] {
            const auto done = std::chrono::steady_clock::now();
            run->decks->pendingWrites().then([&, done] {
              records.push_back(measure(*run->incoming, *run->outgoing, run->firstWrite, run->start, done, run->ticks));
              if (records.size() < kFades) {
                // A pause between fades, as between tracks.
                yosk::async::delay(300ms).then([&] { startNext(); });
              } else {
                yosk::network::testing::qtApp().quit();
              }
            });
          },
          [&](double incomingGain, double outgoingGain, std::uint64_t generation) {
            ++run->ticks;
            run->decks->setGains(outgoingGain, incomingGain);
            yosk::async::detach(run->decks->writeVolumes(
                [&, generation] { return run->fade.runGeneration() == generation && run->fade.isRunning(); }));
          });
    });
  };
  loop.post([&] { startNext(); });
  yosk::network::testing::qtApp().exec();
  yosk::async::QtEventLoop::dispatch([&] { run.reset(); });
  return records;
}

}  // namespace

int main() {
  auto& app = yosk::network::testing::qtApp();
  (void)app;
  yosk::async::QtEventLoop loop;
  auto logger = std::make_shared<yosk::logging::AppLogger>(yosk::logging::singleDeviceProcessProvenance());
  const auto scoped = logger->scoped(yosk::logging::singleDeviceProcessProvenance());

  const Figures idle = summarise(runFades(loop, scoped));
  Figures loaded;
  {
    Load load(loop);
    loaded = summarise(runFades(loop, scoped));
  }

  std::printf("equal-power fade on the Qt loop: %d fades of %lld ms each, ticks every %lld ms\n", kFades,
              static_cast<long long>(EqualPowerFade::kDuration.count()),
              static_cast<long long>(EqualPowerFade::kTick.count()));
  std::printf("load: %u CPU burners, loop tasks blocking 5-40 ms every 20-150 ms\n\n",
              std::max(1u, std::thread::hardware_concurrency()));
  std::printf("%-34s %12s %12s\n", "", "idle", "under load");
  std::printf("%-34s %12.3f %12.3f\n", "worst error (ms)", idle.worstMs, loaded.worstMs);
  std::printf("%-34s %12.3f %12.3f\n", "99th-percentile error (ms)", idle.p99Ms, loaded.p99Ms);
  std::printf("%-34s %12.1f %12.1f\n", "ticks per fade (mean)", idle.meanTicks, loaded.meanTicks);
  const auto range = [](const Figures& f) { return std::to_string(f.minTicks) + ".." + std::to_string(f.maxTicks); };
  std::printf("%-34s %12s %12s\n", "ticks per fade (min..max)", range(idle).c_str(), range(loaded).c_str());
  std::printf("%-34s %12zu %12zu\n", "gain pairs measured", idle.pairs, loaded.pairs);
  std::printf("%-34s %12.3f %12.3f\n", "longest gap between gains (ms)", idle.longestGapMs, loaded.longestGapMs);
  std::printf("%-34s %12.3f %12.3f\n", "done after 3 s, worst lateness (ms)", idle.worstEndLateMs,
              loaded.worstEndLateMs);
  return 0;
}
