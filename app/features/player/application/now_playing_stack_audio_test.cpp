// A player end to end over the service double: the real now-playing notifier
// in a provider container of the player's own, over the real audio engine
// provider, real decks on libmpv and a null sink of this test's own; the real
// player repository and playback slot controller talk to the double, the
// cache and vault sit in a temporary folder, and a recording reporter stands
// in for the reporting service. The player starts as a fresh one does: its
// first build selects the service's first channel, then it starts when its
// engine is ready. The sink's monitor is recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/logging/logging_providers.h"
#include "core/network/rpc/service_providers.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/platform/audio_output_platform.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/storage_providers.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_session_controller.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/audio/testing/double_audio_rig.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/reporting/domain/play_reporter.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;
using yosk::testing::MonitorRecorder;

constexpr const char* kChannel = "ch-stack-tones";

struct Tone {
  const char* trackId;
  const char* file;
  double hz;
};
constexpr Tone kTones[] = {
    {"t-stack-440", "tone_440hz_7s.flac", 440},
    {"t-stack-660", "tone_660hz_7s.flac", 660},
    {"t-stack-1000", "tone_1000hz_7s.flac", 1'000},
};
constexpr std::int64_t kLengthMs = 7'000;
constexpr std::chrono::milliseconds kWindow{100};

class NowPlayingStackAudioTest : public testing::DoubleAudioRig, public ::testing::WithParamInterface<bool> {
 protected:
  NowPlayingStackAudioTest() : DoubleAudioRig({"player_stack_audio"}, "dev-a") {}

  void SetUp() override {
    DoubleAudioRig::SetUp();
    if (HasFatalFailure()) return;
    // Only this channel: it is the service's first, the one a fresh player picks.
    auto tracks = nlohmann::json::array();
    auto audio = nlohmann::json::object();
    for (const auto& tone : kTones) {
      tracks.push_back({{"id", tone.trackId},
                        {"title", std::to_string(static_cast<int>(tone.hz)) + " Hz"},
                        {"artist", "Yosk Test Tones"},
                        {"album", "Tones"},
                        {"durationMs", kLengthMs}});
      audio[tone.trackId] = {{"file", tone.file}};
    }
    double_.control("seed", nlohmann::json({{"tracks", tracks},
                                            {"channels",
                                             {{{"id", kChannel},
                                               {"name", "Stack tones"},
                                               {"featured", true},
                                               {"saved", true},
                                               {"trackCount", tracks.size()}}}},
                                            {"channelTracks", {{kChannel, tracks}}},
                                            {"audio", audio}})
                                .dump());

    auto opened = enter([this] { return storage::DurableWindowsPreferencesStore::open(dir_ / "prefs"); });
    ASSERT_TRUE(await(opened));
    ASSERT_EQ(UncaughtMessage(opened.errorPtr()), "no error");
    prefs_ = std::make_shared<storage::SharedPreferences>(opened.get());
    ASSERT_NO_FATAL_FAILURE(openCacheStack());
  }

  void TearDown() override {
    if (container_) {
      // The slot is released and the engine disposed with the container.
      enter([this] {
        container_->dispose();
        return 0;
      });
      spinFor(1s);
    }
    DoubleAudioRig::TearDown();
  }

  // What a player runtime gives its container, the notifier's dependencies
  // left to their own providers.
  void startPlayer() {
    auto logger = playerLogger();
    container_ = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::sharedPreferencesProvider.overrideWithValue(prefs_),
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-a")),
        logging::appLoggerProvider.overrideWithValue(logger_),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger),
        network::channelServiceClientProvider.overrideWithValue(transport_),
        network::playbackServiceClientProvider.overrideWithValue(transport_),
        network::catalogServiceClientProvider.overrideWithValue(transport_),
        cache::trackCacheManagerProvider.overrideWithValue(cache_),
        cache::contentKeyVaultProvider.overrideWithValue(vault_),
        cache::streamAuthorizationRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<cache::StreamAuthorizationRepository>(repository_)),
        cache::trackTransferCoordinatorProvider.overrideWithValue(coordinator_),
        cache::transferParticipantPortProvider.overrideWithValue(port_),
        cache::cacheReconciliationReadinessProvider.overrideWithValue(
            std::make_shared<cache::CacheReconciliationReadiness>(async::Future<void>::value())),
        playback_host::windowsRouteAdapterProvider.overrideWithValue(adapter_),
        platform::audioOutputPlatformProvider.overrideWithValue(
            std::static_pointer_cast<platform::AudioOutputPlatform>(output_)),
        reporting::playReporterProvider.overrideWithValue(std::static_pointer_cast<reporting::PlayReporter>(reporter_)),
        crossfadeEnabledProvider.overrideWithValue(GetParam()),
    });
    states_ = container_->listen(
        nowPlayingNotifierProvider,
        [this](const std::optional<NowPlayingAsyncValue>&, const NowPlayingAsyncValue& next) {
          if (const auto* now = next.settled(); now && now->track) {
            if (heard_.empty() || heard_.back() != now->track->id) heard_.push_back(now->track->id);
          }
          if (next.hasError()) buildFailed_ = true;
        },
        {.fireImmediately = true});
  }

  std::shared_ptr<NowPlayingNotifier> notifier() { return container_->read(nowPlayingNotifierProvider.notifier()); }

  // The slot the double handed out, "" when none is held.
  std::string heldSlot() {
    const auto slots = audioState()["state"].value("playbackSlots", nlohmann::json::object());
    return slots.empty() ? "" : slots.begin().key();
  }

  std::shared_ptr<storage::SharedPreferences> prefs_;
  std::shared_ptr<testing::FakeOutputPlatform> output_ = std::make_shared<testing::FakeOutputPlatform>();
  std::shared_ptr<testing::RecordingPlayReporter> reporter_ = std::make_shared<testing::RecordingPlayReporter>();
  std::unique_ptr<di::ProviderContainer> container_;
  di::ProviderSubscription states_;
  std::vector<std::string> heard_;
  bool buildFailed_ = false;
};

// Per window, which of the three tones carries most of the energy, or -1
// where none is clearly heard.
std::vector<int> dominantTones(const std::vector<std::int16_t>& samples) {
  const auto ab = yosk::testing::toneLevels(samples, MonitorRecorder::kRate, kTones[0].hz, kTones[1].hz, kWindow);
  const auto c = yosk::testing::toneLevels(samples, MonitorRecorder::kRate, kTones[2].hz, kTones[2].hz, kWindow);
  double loudest = 0;
  for (std::size_t i = 0; i < ab.first.size(); ++i)
    loudest = std::max({loudest, ab.first[i], ab.second[i], c.first[i]});
  std::vector<int> out;
  for (std::size_t i = 0; i < ab.first.size(); ++i) {
    const double e[] = {ab.first[i], ab.second[i], c.first[i]};
    const int best = static_cast<int>(std::max_element(std::begin(e), std::end(e)) - std::begin(e));
    bool clear = e[best] >= 0.25 * loudest;
    for (int k = 0; k < 3; ++k)
      if (k != best && e[k] > 0.01 * e[best]) clear = false;
    out.push_back(clear ? best : -1);
  }
  return out;
}

// Runs of one tone in order: (tone, windows), gaps and mixtures left out.
std::vector<std::pair<int, int>> toneRuns(const std::vector<int>& dominant) {
  std::vector<std::pair<int, int>> runs;
  for (int tone : dominant) {
    if (tone < 0) continue;
    if (!runs.empty() && runs.back().first == tone)
      ++runs.back().second;
    else
      runs.push_back({tone, 1});
  }
  // A stray window or two is no run of its own.
  std::vector<std::pair<int, int>> merged;
  for (const auto& run : runs) {
    if (run.second < 3) continue;
    if (!merged.empty() && merged.back().first == run.first)
      merged.back().second += run.second;
    else
      merged.push_back(run);
  }
  return merged;
}

TEST_P(NowPlayingStackAudioTest, AFreshPlayerPlaysTheFirstChannelsTracksInOrderAndReportsEachPlayOnce) {
  const bool crossfade = GetParam();
  // Recording before anything plays: a fresh sink's monitor delivers only
  // after a while.
  MonitorRecorder recording(sink().name(), 40s);
  ASSERT_TRUE(spinUntil([&] { return recording.delivering() || recording.done(); }, 10s));
  ASSERT_EQ(recording.done() ? recording.error() : "", "");

  enter([this] {
    startPlayer();
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return !heard_.empty() || buildFailed_; }, 20s)) << "the first build did not end";
  ASSERT_FALSE(buildFailed_) << "the first build failed";
  EXPECT_EQ(heard_.front(), kTones[0].trackId);

  auto started = enter([this] { return notifier()->startWhenEngineReady(); });
  ASSERT_TRUE(settle(started, 30s));
  EXPECT_TRUE(started.get()) << "the player did not start";
  const auto startedAt = std::chrono::steady_clock::now();
  const std::string slot = heldSlot();
  EXPECT_FALSE(slot.empty()) << "no playback slot at the double";

  // Three plays: the last track's completes at its end.
  const bool allReported = spinUntil([&] { return reporter_->plays.size() >= 3; }, 35s);
  const double reportedAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - startedAt).count();
  // Long enough for a second report of the last track to arrive.
  spinFor(1s);
  recording.stop();
  ASSERT_TRUE(spinUntil([&] { return recording.done(); }, 5s));
  ASSERT_EQ(recording.error(), "");

  const auto& samples = recording.samples();
  const auto runs = toneRuns(dominantTones(samples));
  std::string runText;
  for (const auto& [tone, windows] : runs)
    runText += " " + std::to_string(static_cast<int>(kTones[tone].hz)) + " Hz for " +
               std::to_string(windows * kWindow.count()) + " ms;";
  const auto quiet = yosk::testing::longestQuietRun(samples, MonitorRecorder::kRate, 10ms, 300.0);
  std::printf("stack, crossfade %s: %zu plays after %.2f s of playing; heard%s longest quiet run %lld ms; recording %.2f s\n",
              crossfade ? "on" : "off", reporter_->plays.size(), reportedAfter, runText.c_str(), static_cast<long long>(quiet.count()),
              static_cast<double>(samples.size()) / MonitorRecorder::kRate);
  for (const auto& play : reporter_->plays)
    std::printf("  play %s on %s at %lld ms, session %s, offline %d\n", play.trackId.c_str(), play.channelId.c_str(),
                static_cast<long long>(play.playedMs), play.sessionId.c_str(), play.wasOffline ? 1 : 0);

  // Heard: the three tones in the channel's order, each alone for most of
  // its length, less the fades where they overlap.
  const std::int64_t aloneAtLeast = crossfade ? 1'000 : kLengthMs - 1'500;
  ASSERT_GE(runs.size(), 3u) << runText;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(runs[i].first, static_cast<int>(i)) << runText;
    EXPECT_GE(runs[i].second * kWindow.count(), aloneAtLeast) << runText;
  }
  EXPECT_TRUE(allReported) << "only " << reporter_->plays.size() << " plays were reported";

  // Reported: one play per track in order, each at completion: with
  // crossfade, where the fade into its successor begins.
  const double playedAtLeast = static_cast<double>(kLengthMs) - (crossfade ? 3'500.0 : 600.0);
  ASSERT_EQ(reporter_->plays.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& play = reporter_->plays[i];
    EXPECT_EQ(play.trackId, kTones[i].trackId);
    EXPECT_EQ(play.channelId, kChannel);
    EXPECT_GE(static_cast<double>(play.playedMs), playedAtLeast) << play.trackId;
    EXPECT_LE(static_cast<double>(play.playedMs), static_cast<double>(kLengthMs) + 600.0) << play.trackId;
    EXPECT_EQ(play.sessionId, slot) << play.trackId;
    EXPECT_FALSE(play.wasOffline);
  }
  EXPECT_EQ(UncaughtMessage(started.errorPtr()), "no error");
}

std::string crossfadeName(const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "CrossfadeOn" : "CrossfadeOff";
}
INSTANTIATE_TEST_SUITE_P(Crossfade, NowPlayingStackAudioTest, ::testing::Values(false, true), crossfadeName);

}  // namespace
}  // namespace yosk::player
