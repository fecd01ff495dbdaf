#pragma once
// A player over the whole stack and the service double, for audio tests: the
// double seeded with one channel of three 7 s tones (the service's first,
// the one a fresh player picks), the real now-playing notifier in a provider
// container of the player's own over the real engine provider and libmpv
// decks on the rig's null sink, the host's cache stack of DoubleAudioRig, and
// the tone analysis of a recording of the sink's monitor.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/logging/logging_providers.h"
#include "core/network/rpc/service_providers.h"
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

namespace yosk::player::testing {

struct StackTone {
  const char* trackId;
  const char* file;
  double hz;
};
inline constexpr const char* kStackChannel = "ch-stack-tones";
inline constexpr StackTone kStackTones[] = {
    {"t-stack-440", "tone_440hz_7s.flac", 440},
    {"t-stack-660", "tone_660hz_7s.flac", 660},
    {"t-stack-1000", "tone_1000hz_7s.flac", 1'000},
};
inline constexpr std::int64_t kStackToneLengthMs = 7'000;
inline constexpr std::chrono::milliseconds kToneWindow{100};

class StackToneRig : public DoubleAudioRig {
 protected:
  explicit StackToneRig(const char* logName) : DoubleAudioRig({logName}, "dev-a") {}

  void SetUp() override {
    DoubleAudioRig::SetUp();
    if (HasFatalFailure()) return;
    auto tracks = nlohmann::json::array();
    auto audio = nlohmann::json::object();
    for (const auto& tone : kStackTones) {
      tracks.push_back({{"id", tone.trackId},
                        {"title", std::to_string(static_cast<int>(tone.hz)) + " Hz"},
                        {"artist", "Yosk Test Tones"},
                        {"album", "Tones"},
                        {"durationMs", kStackToneLengthMs}});
      audio[tone.trackId] = {{"file", tone.file}};
    }
    double_.control("seed", nlohmann::json({{"tracks", tracks},
                                            {"channels",
                                             {{{"id", kStackChannel},
                                               {"name", "Stack tones"},
                                               {"featured", true},
                                               {"saved", true},
                                               {"trackCount", tracks.size()}}}},
                                            {"channelTracks", {{kStackChannel, tracks}}},
                                            {"audio", audio}})
                                .dump());

    auto opened = network::testing::enter(
        [this] { return storage::DurableWindowsPreferencesStore::open(dir_ / "prefs"); });
    ASSERT_TRUE(network::testing::await(opened));
    ASSERT_EQ(network::testing::UncaughtMessage(opened.errorPtr()), "no error");
    prefs_ = std::make_shared<storage::SharedPreferences>(opened.get());
    ASSERT_NO_FATAL_FAILURE(openCacheStack());
  }

  void TearDown() override {
    if (container_) {
      // The slot is released and the engine disposed with the container.
      // Its decks' players are gone before the rig's teardown, even when the
      // test failed early: a player left over keeps its stream proxy's
      // thread alive past the test.
      network::testing::enter([this] {
        container_->dispose();
        return 0;
      });
      EXPECT_TRUE(network::testing::spinUntil([this] { return mpv_->playerCount() == 0; }))
          << "the engine's players were not disposed";
      spinFor(std::chrono::seconds(1));
    }
    DoubleAudioRig::TearDown();
  }

  // What a player runtime gives its container, the notifier's dependencies
  // left to their own providers. Call on the loop.
  void startPlayer(bool crossfade) {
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
        crossfadeEnabledProvider.overrideWithValue(crossfade),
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
  std::shared_ptr<FakeOutputPlatform> output_ = std::make_shared<FakeOutputPlatform>();
  std::shared_ptr<RecordingPlayReporter> reporter_ = std::make_shared<RecordingPlayReporter>();
  std::unique_ptr<di::ProviderContainer> container_;
  di::ProviderSubscription states_;
  std::vector<std::string> heard_;
  bool buildFailed_ = false;
};

// Per window, which of the three tones carries most of the energy, or -1
// where none is clearly heard.
inline std::vector<int> dominantTones(const std::vector<std::int16_t>& samples) {
  using yosk::testing::MonitorRecorder;
  const auto ab =
      yosk::testing::toneLevels(samples, MonitorRecorder::kRate, kStackTones[0].hz, kStackTones[1].hz, kToneWindow);
  const auto c =
      yosk::testing::toneLevels(samples, MonitorRecorder::kRate, kStackTones[2].hz, kStackTones[2].hz, kToneWindow);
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
inline std::vector<std::pair<int, int>> toneRuns(const std::vector<int>& dominant) {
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

// "440 Hz for 6900 ms; ..." for failure messages.
inline std::string describeRuns(const std::vector<std::pair<int, int>>& runs) {
  std::string text;
  for (const auto& [tone, windows] : runs)
    text += " " + std::to_string(static_cast<int>(kStackTones[tone].hz)) + " Hz for " +
            std::to_string(windows * kToneWindow.count()) + " ms;";
  return text;
}

}  // namespace yosk::player::testing
