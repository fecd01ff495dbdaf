// The audio engine end to end: the real resolver over a real cache, vault
// and stream authorisation repository fetches the service double's tracks;
// the engine's routed decks play on a null sink of this test's own. Track 1
// (440 Hz) plays through a download-through source, the engine crossfades
// into track 2 (1 kHz) prepared on the standby deck while the double still
// holds the rest of track 2's body back, and once track 2 is in the cache the
// double's audio network answers every request with an error: track 2 plays
// on, past the part that came before the hold, from its finished download.
// The sink's monitor is recorded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "core/network/audio/audio_http_client.h"
#include "core/network/testing/memory_secure_storage.h"
#include "features/player/data/audio/engine/audio_engine.h"
#include "features/player/data/audio/quenza_deck.h"
#include "features/player/data/audio/testing/double_audio_rig.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/domain/testing/player_tracks.h"
#include "testing/time_scale.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;
using yosk::testing::MonitorRecorder;

constexpr const char* kFirst = "t-tone-440";
constexpr const char* kSecond = "t-tone-1000";
constexpr double kFirstHz = 440;
constexpr double kSecondHz = 1'000;
// Within the standby lead from their start, so the successor is prepared at once.
constexpr std::chrono::seconds kLength{20};
// The double sends the head of track 2's body (about 7 s of the FLAC's 20),
// then holds the rest back: through the fade, shorter than the head lasts.
// Longer than libmpv's network time-out: its reader reconnects to the
// player's proxy at the same offset and waits there.
constexpr int kSecondHeadBytes = 200'000;
constexpr int kSecondHoldMs = 6'500;
// How long track 1 plays alone before the fade, and track 2 after the cut.
constexpr auto kAlone = 2s;
constexpr auto kAfterCut = 4s;
constexpr double kSteady = 0.99;

struct Prepared {
  std::string trackId;
  PreparedSourcePurpose purpose;
  std::shared_ptr<AudioSourceBinding> binding;
};

class EngineDoubleAudioTest : public testing::DoubleAudioRig {
 protected:
  EngineDoubleAudioTest() : DoubleAudioRig({"player_engine_double_audio"}, "dev-a") {}

  void SetUp() override {
    DoubleAudioRig::SetUp();
    if (HasFatalFailure()) return;
    double_.control("seed", nlohmann::json({{"audio",
                                             {{kFirst, {{"file", "tone_440hz_20s.flac"}}},
                                              {kSecond, {{"file", "tone_1000hz_20s.flac"}}}}}})
                                .dump());
    double_.control("audioScript", nlohmann::json({{"trackId", kSecond},
                                                   {"stallAfterBytes", kSecondHeadBytes},
                                                   {"stallMs", kSecondHoldMs}})
                                       .dump());
    auto client = enter([] { return network::createAudioHttpClient(); });
    ASSERT_TRUE(await(client));
    ASSERT_EQ(UncaughtMessage(client.errorPtr()), "no error");
    audioClient_ = client.get();
    ASSERT_NO_FATAL_FAILURE(openCacheStack());
    engine_ = enter([this] { return createEngine(); });
  }

  void TearDown() override {
    if (engine_) settle(enter([this] { return engine_->dispose(); }));
    DoubleAudioRig::TearDown();
  }

  std::shared_ptr<AudioEngine> createEngine() {
    auto resolver = AudioSourceResolver::create(AudioSourceResolverCollaborators{
        repository_, cache_, vault_, audioClient_, coordinator_, port_, playerLogger(),
        [] { return AudioQuality::mp3320; }});
    auto prepare = preparationBy(resolver);
    auto logger = playerLogger();
    auto adapter = adapter_;
    firstDeck_ = QuenzaDeck::create(quenza::AudioPlayer::create(), logger, adapter,
                                    playback_host::WindowsRouteRole::selected);
    return AudioEngine::create(AudioEngineCollaborators{
        .selectedDeck = firstDeck_,
        .standbyDeckFactory =
            [this, logger, adapter]() -> std::shared_ptr<PlaybackAudioDeck> {
              standbyDecks_.push_back(QuenzaDeck::create(quenza::AudioPlayer::create(), logger, adapter,
                                                         playback_host::WindowsRouteRole::standby));
              return standbyDecks_.back();
            },
        .route = std::make_shared<WindowsEngineOutputRoute>(adapter_),
        // Every lease the resolver hands out, to tell which source each track plays from.
        .prepareSource =
            [this, prepare](const PlayerTrack& track, std::shared_ptr<PreparationCancellation> cancellation,
                            PreparedSourcePurpose purpose, const MediaItem& item, bool bypassCache) {
              auto preparing = prepare(track, std::move(cancellation), purpose, item, bypassCache);
              preparing.onComplete([this, id = track.id, purpose](const auto& lease) {
                if (!lease.hasError()) prepared_.push_back({id, purpose, lease.get()->binding()});
              });
              return preparing;
            },
        .removeCachedTrack = [cache = cache_](const std::string& id) { return cache->remove(id); },
        .mediaSession = nullptr,
        .queueProjections = registry_,
        .readiness = [] { return async::Future<void>::value(); },
        .crossfadeEnabled = [] { return true; },
        .gainLookup = [](const std::string&) { return std::optional<double>(); },
        .closeAudioClient = {},
        .logger = logger,
    });
  }

  // The now-playing notifier's snapshot: track 1 with track 2 after it.
  void publishQueue() {
    EffectiveQueueProjection projection;
    projection.generation = 1;
    projection.currentTrackId = kFirst;
    projection.queue = {testing::trackWithId(kFirst, kLength), testing::trackWithId(kSecond, kLength)};
    projection.successors = {testing::trackWithId(kSecond, kLength)};
    registry_->publish(projection);
  }

  const Prepared* preparedFor(const std::string& trackId) const {
    for (const auto& p : prepared_)
      if (p.trackId == trackId) return &p;
    return nullptr;
  }

  std::shared_ptr<network::HttpClient> audioClient_;
  std::shared_ptr<QueueProjectionConsumerRegistry> registry_ =
      std::make_shared<QueueProjectionConsumerRegistry>(playerLogger());
  std::shared_ptr<QuenzaDeck> firstDeck_;
  std::vector<std::shared_ptr<QuenzaDeck>> standbyDecks_;
  std::shared_ptr<AudioEngine> engine_;
  std::vector<Prepared> prepared_;
};

TEST_F(EngineDoubleAudioTest, PlaysWhileDownloadingCrossfadesIntoTheNextTrackAndKeepsPlayingItWithoutTheNetwork) {
  // Recording before anything plays: a fresh sink's monitor delivers only
  // after a while.
  MonitorRecorder recording(sink().name(), yosk::testing::scaled(30s));
  ASSERT_TRUE(spinUntil([&] { return recording.delivering() || recording.done(); }, 10s));
  ASSERT_EQ(recording.done() ? recording.error() : "", "");

  auto loaded = enter([this] {
    engine_->applyIntent(PlaybackIntent::playing);
    return engine_->load(testing::trackWithId(kFirst, kLength), 1);
  });
  ASSERT_TRUE(settle(loaded));
  auto played = enter([this] { return engine_->play(); });
  ASSERT_TRUE(settle(played, 35s));
  const auto aloneUntil = std::chrono::steady_clock::now() + kAlone;
  const Prepared* first = preparedFor(kFirst);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->purpose, PreparedSourcePurpose::active);
  EXPECT_EQ(first->binding->sourceType(), PlaybackSourceType::downloadThrough);

  // Track 2 next: the standby deck prepares it from the double, silent.
  enter([this] {
    publishQueue();
    return 0;
  });
  ASSERT_TRUE(spinUntil([&] { return preparedFor(kSecond) != nullptr; }, 20s)) << "track 2 was not prepared";
  EXPECT_EQ(preparedFor(kSecond)->purpose, PreparedSourcePurpose::standby);
  EXPECT_EQ(preparedFor(kSecond)->binding->sourceType(), PlaybackSourceType::downloadThrough);
  spinUntil([&] { return std::chrono::steady_clock::now() >= aloneUntil; }, kAlone + 1s);

  const bool heldAtFade = !cache_->has(kSecond);
  auto crossfaded = enter([this] { return engine_->crossfadeToSelection(testing::trackWithId(kSecond, kLength), 1, 2); });
  ASSERT_TRUE(settle(crossfaded));
  ASSERT_TRUE(crossfaded.get()) << "the engine did not crossfade into track 2";

  // The fade over (the outgoing deck stops when it ends) and track 2's
  // download finished into the cache: the audio network goes.
  ASSERT_TRUE(spinUntil([&] {
    return firstDeck_->player()->playbackEvent().processingState == quenza::ProcessingState::idle;
  }, 10s)) << "the fade did not end";
  const bool heldAfterFade = !cache_->has(kSecond);
  // Not fatal: what a deck without the rest of its track sounds like is on the recording.
  EXPECT_TRUE(spinUntil([&] { return cache_->has(kSecond); }, 10s)) << "track 2 was not cached";
  double_.control("audioScript", nlohmann::json({{"httpStatus", 503}, {"body", "cut"}, {"times", 0}}).dump());
  const int requestsAtCut = audioState()["audioRequestCounts"].value(kSecond, 0);
  spinFor(kAfterCut);
  ASSERT_FALSE(standbyDecks_.empty());
  const double secondPosition = enter([this] {
    return std::chrono::duration<double>(standbyDecks_.front()->player()->position()).count();
  });
  recording.stop();
  ASSERT_TRUE(spinUntil([&] { return recording.done(); }, 5s));
  ASSERT_EQ(recording.error(), "");

  const auto counts = audioState()["audioRequestCounts"];
  EXPECT_EQ(counts.value(kSecond, 0), requestsAtCut) << "track 2 went back to the audio network after it was cached";
  EXPECT_EQ(counts.value(kFirst, 0), 1) << "track 1 was fetched more than once";
  EXPECT_EQ(counts.value(kSecond, 0), 1) << "track 2 was fetched more than once";
  // Where track 2's deck would run dry had only the part before the hold reached it.
  const double headSeconds = std::chrono::duration<double>(kLength).count() * kSecondHeadBytes /
                             static_cast<double>(audio_.file("tone_1000hz_20s.flac").size());

  const auto& samples = recording.samples();
  const auto levels = yosk::testing::toneLevels(samples, MonitorRecorder::kRate, kFirstHz, kSecondHz, 100ms);
  const auto m = yosk::testing::measureCrossfade(levels, kSteady);
  ASSERT_TRUE(m) << "no crossfade from track 1 into track 2 holding to the end was recorded:\n" << describe(levels);
  const double quietThreshold = 0.05 * std::sqrt(m->firstLevel);
  const auto quiet = yosk::testing::longestQuietRun(samples, MonitorRecorder::kRate, 10ms, quietThreshold);
  // The tail after the cut: the recording's last kAfterCut less a window
  // either side, where the stop may have cut one short.
  const auto windows = static_cast<std::ptrdiff_t>(levels.second.size());
  const auto tailFrom = windows - static_cast<std::ptrdiff_t>(kAfterCut / 100ms) + 1;
  int tailSteady = 0;
  std::vector<double> tailFaults;
  for (auto i = std::max<std::ptrdiff_t>(tailFrom, 0); i < windows - 1; ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (levels.second[at] >= 0.5 * m->secondLevel && levels.first[at] < 1e-3 * m->secondLevel)
      ++tailSteady;
    else
      tailFaults.push_back(levels.at(static_cast<double>(i)));
  }
  std::printf(
      "engine: 440 Hz at %.0f, 1 kHz at %.0f (RMS); fade %.2f s (%.2f..%.2f s), crossover at %.2f s with %.0f%% / "
      "%.0f%%; track 2 held back at the fade's start %s, at its end %s; track 2 alone after the cut for %d windows "
      "of 100 ms, at %.2f s of it (the head before the hold lasts %.2f s); longest quiet run %lld ms; recording "
      "%.2f s\n",
      std::sqrt(m->firstLevel), std::sqrt(m->secondLevel), m->span(), m->start, m->end, m->crossover,
      100 * m->firstShareAtCrossover, 100 * m->secondShareAtCrossover, heldAtFade ? "yes" : "no",
      heldAfterFade ? "yes" : "no", tailSteady, secondPosition, headSeconds, static_cast<long long>(quiet.count()),
      static_cast<double>(samples.size()) / MonitorRecorder::kRate);

  // Track 1 alone before the fade, both during it, track 2 after.
  int firstAlone = 0;
  for (std::size_t i = 0; i < levels.first.size(); ++i)
    if (levels.at(static_cast<double>(i)) < m->start - 0.3 && levels.first[i] >= 0.5 * m->firstLevel &&
        levels.second[i] < 1e-3 * m->firstLevel)
      ++firstAlone;
  EXPECT_GE(firstAlone, 10) << "track 1 was not heard alone for a second:\n" << describe(levels);
  // The fade began while track 2 was still downloading.
  EXPECT_TRUE(heldAtFade) << "track 2 had fully arrived before the fade";
  EXPECT_GT(m->crossover, m->start + m->span() / 4) << describe(levels);
  EXPECT_LT(m->crossover, m->end - m->span() / 4) << describe(levels);
  EXPECT_GT(m->firstShareAtCrossover, 0.25) << describe(levels);
  EXPECT_GT(m->secondShareAtCrossover, 0.25) << describe(levels);
  EXPECT_GE(m->span(), 2.0) << describe(levels);
  EXPECT_LE(m->span(), 4.5) << describe(levels);
  // Track 2 on for at least 2 s after the cut, with no gap anywhere.
  EXPECT_GE(tailSteady, 20) << describe(levels);
  EXPECT_EQ(tailFaults, std::vector<double>{}) << describe(levels);
  EXPECT_LE(quiet, 50ms);
  // Past the head: what came after the hold reached the deck too.
  EXPECT_GT(secondPosition, headSeconds + 0.5);
  // No lease or download failed. (libmpv's reader giving up on the proxy
  // during the hold may be logged by the proxy: that is no fault.)
  for (const auto& s : log_->summaries()) {
    EXPECT_NE(s.rfind("W player.engine", 0), 0u) << s;
    EXPECT_NE(s.rfind("W player.cache", 0), 0u) << s;
  }
}

}  // namespace
}  // namespace yosk::player
