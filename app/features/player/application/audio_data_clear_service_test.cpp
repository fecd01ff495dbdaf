// The host-wide audio-data clear over the real track cache, vault and
// transfer coordinator, on the virtual clock. Two players are real
// now-playing notifiers over scripted engines ("dev-1", "dev-2", each in its
// own runtime container, their parts made by audioClearParticipantProvider);
// their support, health, station, downloader, prefetch, registry and
// reporting parts are the fakes of testing/audio_clear_fakes.h, which note
// every call in one journal. A third player ("dev-3") is all fakes where a
// drain must answer what a real notifier never does.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/async/testing/settle.h"
#include "features/player/application/audio_clear_participant_binding.h"
#include "features/player/application/audio_data_clear_service.h"
#include "features/player/application/testing/audio_clear_fakes.h"
#include "features/player/application/testing/now_playing_rig.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_downloader_provider.h"
#include "features/player/data/downloads/downloads_providers.h"
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/reporting/domain/download_event_reporter.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;
using CacheFixture = cache::testing::TrackCacheFixture;
using Service = AudioDataClearService;

// The second player's runtime: the same kinds of parts as the rig's own,
// under the namespace "dev-2".
struct SecondRuntime {
  std::shared_ptr<FakePlaybackEngine> engine = std::make_shared<FakePlaybackEngine>();
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  std::shared_ptr<SlotService> slots = std::make_shared<SlotService>();
  std::shared_ptr<FakeOutputPlatform> output = std::make_shared<FakeOutputPlatform>();
  std::shared_ptr<RecordingPlayReporter> reporter = std::make_shared<RecordingPlayReporter>();
  // Empty until startBothPlayers makes it, because it needs the second player's scoped logger.
  std::shared_ptr<QueueProjectionConsumerRegistry> registry;
  // Declared last, so it is destroyed before the fakes it was built over. Null in tests that start
  // no real player, where resetting it does nothing.
  std::unique_ptr<di::ProviderContainer> container;
};

// Holds one service over a real cache and coordinator, while each test picks its players:
// startBothPlayers with freshParts for real notifiers, or FakePlayerParts added by hand with
// syncRoster. The expected journals are computed from parts, so parts and roster must list the
// same players in the same order.
class AudioDataClearTest : public NowPlayingRig {
 public:
  AudioDataClearTest() {
    auto opened = cache::openContentKeyVault(secureStorage);
    // Opening the vault and loading the cache are asynchronous; the loop has to run before their
    // futures can be read with get().
    loop.runUntilIdle();
    vault = opened.get();
    auto loaded = cache::TrackCacheManager::load(cacheFolder(), vault, 1'000'000'000);
    loop.runUntilIdle();
    cacheManager = loaded.get();
    // Built last, since it takes the loaded cache, and on the test's loop, which the service
    // remembers for its thread check.
    service = std::make_shared<Service>(cacheManager, coordinator, roster);
  }
  ~AudioDataClearTest() override {
    // The second runtime goes first, and the loop then runs what its disposal queued while the
    // fixture's members still exist.
    second.container.reset();
    loop.runUntilIdle();
  }

  std::filesystem::path cacheFolder() const { return dir.path() / cache::TrackCacheManager::kFolderName; }

  // Both real players playing: dev-1 track "a" of ch-1, dev-2 track "x" of ch-2.
  void startBothPlayers() {
    startedWith({"a", "b"});
    // The second player logs under its own device id but through the same logger, so both players'
    // records end in the sink that logOf reads.
    auto logger2 = logger->scoped(logging::LogProvenance::device("host-1", "dev-2"));
    second.registry = std::make_shared<QueueProjectionConsumerRegistry>(logger2);
    second.repository->add(channel("ch-2", {"x", "y"}));
    auto engine2 = std::static_pointer_cast<PlaybackEngine>(second.engine);
    second.container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::sharedPreferencesProvider.overrideWithValue(prefs),
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-2")),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger2),
        network::playbackServiceClientProvider.overrideWithValue(second.slots),
        audioEngineProvider.overrideWith([engine2](di::Ref) {
          return async::Future<std::shared_ptr<PlaybackEngine>>::value(engine2);
        }),
        playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<PlayerRepository>(second.repository)),
        platform::audioOutputPlatformProvider.overrideWithValue(
            std::static_pointer_cast<platform::AudioOutputPlatform>(second.output)),
        reporting::playReporterProvider.overrideWithValue(
            std::static_pointer_cast<reporting::PlayReporter>(second.reporter)),
        queueProjectionConsumerRegistryProvider.overrideWithValue(second.registry),
        nowPlayingNotifierProvider.overrideWith([] { return std::make_shared<NowPlayingNotifier>(alwaysDraw(0)); }),
    });
    // Reading the notifier builds it; the loop then lets it finish starting before a context is
    // played.
    second.container->read(nowPlayingNotifierProvider.notifier());
    loop.runUntilIdle();
    secondNotifier()->playContext(second.repository->channels["ch-2"], 0);
    loop.runUntilIdle();
    // Drops the calls made by starting playback, so that the first calls a test reads from this
    // engine are those of the clear.
    second.engine->takeCalls();
    // A fatal assertion leaves only this helper, not the test that called it. real1 and real2 then
    // stay empty, and freshParts leaves those players out.
    ASSERT_TRUE(notifier()->isPlaying());
    ASSERT_TRUE(secondNotifier()->isPlaying());
    real1 = participantOf(*container);
    real2 = participantOf(*second.container);
  }
  std::shared_ptr<NowPlayingNotifier> secondNotifier() {
    return second.container->read(nowPlayingNotifierProvider.notifier());
  }
  AudioClearParticipant participantOf(di::ProviderContainer& c) {
    // Goes through the production provider, so the participant is put together from the
    // container's own overrides and not by the test.
    auto made = c.read(audioClearParticipantProvider.future());
    return async::testing::settle(loop, made);
  }

  // Fresh fakes around the real players (when started) and an all-fake
  // dev-3, on the roster; `withThird` adds dev-3.
  void freshParts(bool withThird) {
    parts.clear();
    roster->players.clear();
    // The real notifier takes the playback place among otherwise fake parts, so one journal covers
    // both while real playback pauses and resumes. The fixed order dev-1, dev-2, dev-3 is also the
    // order of the expected journal.
    if (real1.nowPlaying) parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-1", real1.nowPlaying));
    if (real2.nowPlaying) parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-2", real2.nowPlaying));
    // The second condition keeps the roster from being empty: with no real player started, dev-3
    // is added even for false.
    if (withThird || parts.empty()) parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-3"));
    for (auto& p : parts) roster->players.push_back(p->participant());
  }
  FakePlayerParts& part(const std::string& id) {
    for (auto& p : parts) {
      if (p->playerId == id) return *p;
    }
    // Callers use the result at once, so an unknown id has to stop the test here. The reference
    // stays valid when parts grows, because the elements are held by pointer, but not after
    // freshParts has emptied it.
    throw StateError("no part " + id);
  }
  // For tests that fill parts by hand. It comes after their setup, because the roster holds what
  // participant() returned at the time of this call; a reporter removed later would not be noticed
  // for certain.
  void syncRoster() {
    roster->players.clear();
    for (auto& p : parts) roster->players.push_back(p->participant());
  }

  std::int64_t promote(const std::string& id, int units) {
    const auto file = cacheManager->uniqueTemporaryFileFor(id);
    // The same key encrypts the file and is handed to promote, so the stored container and the
    // vault's entry belong together.
    const auto key = CacheFixture::keyFor(id);
    CacheFixture::writeContainerFile(file, cache::testing::plainForUnits(units), key);
    auto promoting = cacheManager->promote(id, key, "audio/mpeg", file);
    async::testing::settle(loop, promoting);
    // The size the cache itself states, later compared with the reported one. The entry was
    // promoted just above, so it has a value.
    return *cacheManager->entryBytes(id);
  }
  void pin(const std::string& owner, const std::string& id) {
    auto pinning = cacheManager->pin(owner, id);
    async::testing::settle(loop, pinning);
  }
  // dev-1 downloaded "a", dev-2 downloaded "x", "c" was only streamed; the
  // cache probe keeps a file of its own.
  void fillCache() {
    // The order matters: tests that expect an untouched cache compare trackIds() with "a", "x",
    // "c". The unit counts differ, so the tracks' contents have different lengths.
    for (const auto& [id, units] : std::vector<std::pair<std::string, int>>{{"a", 2}, {"x", 3}, {"c", 1}}) {
      bytes[id] = promote(id, units);
    }
    // Pins make "a" and "x" stand for downloads with an owner, so a clear has to remove pinned
    // tracks as well as the streamed "c".
    pin("dev-1", "a");
    pin("dev-2", "x");
    // Lies inside the cache folder without being a track, which shows that the clear removes audio
    // and not the whole folder.
    cache::testing::writeText(cacheFolder() / "diagnostics" / "probe.bin", "probe");
  }
  std::vector<std::string> cacheFiles() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(cacheFolder())) {
      if (entry.is_regular_file()) out.push_back(std::filesystem::relative(entry.path(), cacheFolder()).string());
    }
    // A directory iterator gives no fixed order, so the paths are sorted before they are compared.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> logOf(const std::string& tag) const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      if (r.tag == tag) out.push_back(std::string(logging::logLevelLabel(r.level)) + " " + r.message);
    }
    return out;
  }

  // Suits clears whose drains answer by themselves. Tests with a hanging drain call clearAll
  // directly, because they must look at the unfinished future and then move the virtual clock or
  // complete the drain.
  AudioDataClearResult clear() {
    auto clearing = service->clearAll();
    return async::testing::settle(loop, clearing);
  }

  // What every reopen step notes, in order, for the players on the roster.
  std::vector<std::string> reopenJournal(const std::vector<std::string>& resumed) const {
    std::vector<std::string> out;
    // Downloader and prefetch alternate per player, as they share one loop in the service; the
    // four kinds after them go through all players before the next kind begins. Three players and
    // two resumed ones give 6 + 12 + 2 = 20 entries.
    for (const auto& p : parts) {
      out.push_back(p->playerId + " downloader reopen");
      out.push_back(p->playerId + " prefetch reopen");
    }
    for (const char* kind : {"nowPlaying", "station", "health", "support"}) {
      for (const auto& p : parts) out.push_back(p->playerId + " " + kind + " reopen");
    }
    for (const auto& id : resumed) out.push_back(id + " nowPlaying ensurePlaying");
    return out;
  }
  std::vector<std::string> closeJournal() const {
    std::vector<std::string> out;
    // Player by player, six entries each, so 18 for three players. The downloader comes before
    // prefetch, in the order in which the service closes them.
    for (const auto& p : parts) {
      for (const char* kind : {"support", "health", "station", "downloader", "prefetch", "nowPlaying"}) {
        out.push_back(p->playerId + " " + kind + " close");
      }
    }
    return out;
  }

  std::shared_ptr<cache::testing::StoredSecrets> secrets = std::make_shared<cache::testing::StoredSecrets>();
  // Built from secrets, which therefore has to be declared before it.
  std::shared_ptr<cache::testing::GatedSecureStorage> secureStorage =
      std::make_shared<cache::testing::GatedSecureStorage>(secrets);
  std::shared_ptr<cache::ContentKeyVault> vault;
  std::shared_ptr<cache::TrackCacheManager> cacheManager;
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<FakeAudioClearRoster> roster = std::make_shared<FakeAudioClearRoster>();
  std::shared_ptr<Service> service;
  SecondRuntime second;
  // Empty until startBothPlayers fills both; freshParts takes a null nowPlaying to mean that the
  // player was not started.
  AudioClearParticipant real1;
  AudioClearParticipant real2;
  std::shared_ptr<ClearJournal> journal = std::make_shared<ClearJournal>();
  std::vector<std::unique_ptr<FakePlayerParts>> parts;
  std::map<std::string, std::int64_t> bytes;
};

TEST_F(AudioDataClearTest, DrainsEveryPlayerDeletesAllAudioReopensInReverseAndResumesThePlayersThatPlayed) {
  startBothPlayers();
  EXPECT_EQ(real1.playerId, "dev-1");
  EXPECT_EQ(real2.playerId, "dev-2");
  fillCache();
  freshParts(true);
  // The registry records carry the sizes the cache gave, so the reports checked below can be
  // compared with real entry sizes.
  part("dev-1").downloads->records = {{"a", bytes["a"]}};
  part("dev-2").downloads->records = {{"x", bytes["x"]}};
  // What holds when the registry is emptied and when downloads reopen.
  part("dev-1").downloads->onEmpty = [this] {
    // Noted at the moment dev-1's registry is emptied. A count of 0 shows that the cache was
    // cleared before any registry was touched.
    journal->add("cache holds " + std::to_string(cacheManager->trackIds().size()) + " tracks");
  };
  part("dev-1").downloader->onReopen = [this] {
    // Captures the coordinator's state while a downloader reopens; "open" shows that the
    // coordinator came first.
    journal->add(std::string("transfers ") + (coordinator->snapshot().admissionOpen ? "open" : "closed"));
  };
  // Records from starting the players and filling the cache would otherwise appear in the exact
  // log comparison at the end.
  sink->records.clear();

  EXPECT_EQ(clear(), (AudioDataClearResult{true, {}}));

  std::vector<std::string> expected = closeJournal();
  // The registries follow the last close in roster order. The line about the cache stands right
  // after dev-1's entry, because dev-1's hook writes it.
  expected.insert(expected.end(),
                  {"dev-1 downloads empty", "cache holds 0 tracks", "dev-2 downloads empty", "dev-3 downloads empty"});
  auto reopening = reopenJournal({"dev-1", "dev-2"});
  // Position 1 is directly after "dev-1 downloader reopen", where that downloader's hook adds its
  // line. dev-3 was not playing and so is not among the resumed players.
  reopening.insert(reopening.begin() + 1, "transfers open");
  expected.insert(expected.end(), reopening.begin(), reopening.end());
  EXPECT_THAT(journal->take(), ElementsAreArray(expected));

  // Containers and keys are gone; the probe's folder stays; the index is empty.
  EXPECT_THAT(cacheFiles(), ElementsAre("diagnostics/probe.bin", "index.json"));
  EXPECT_THAT(cacheManager->trackIds(), IsEmpty());
  EXPECT_THAT(cacheManager->pinnedTrackIds(), IsEmpty());
  // The keys must go with the containers: an empty vault and a failed lookup show that no track
  // key outlived its file.
  EXPECT_TRUE(vault->isEmpty());
  EXPECT_FALSE(vault->lookup("a").key.has_value());
  EXPECT_FALSE(vault->isDegraded());
  EXPECT_TRUE(coordinator->snapshot().admissionOpen);
  EXPECT_TRUE(part("dev-1").downloader->admissionOpen());

  // The registries are empty and every removed download is reported.
  EXPECT_THAT(part("dev-1").downloads->records, IsEmpty());
  // A report reads track id, downloaded flag, bytes. The flag is false because the download no
  // longer exists.
  EXPECT_THAT(part("dev-1").reporter->reports, ElementsAre("a false " + std::to_string(bytes["a"])));
  EXPECT_THAT(part("dev-2").reporter->reports, ElementsAre("x false " + std::to_string(bytes["x"])));
  EXPECT_THAT(part("dev-3").reporter->reports, IsEmpty());

  // Both real players paused, released their sources, reopened and play again.
  for (auto* engine : {this->engine.get(), second.engine.get()}) {
    auto calls = engine->takeCalls();
    // Guards the range of four calls taken below, which would run past the end of a shorter list.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(calls.begin(), calls.begin() + 4),
                ElementsAre("intent paused", "pause", "stopAndReleaseAudio", "reopenAudioAdmission"));
    // The sources were released by the drain, so playing again takes a new load and not just a
    // play call.
    EXPECT_THAT(calls, Contains(StartsWith("load ")));
    EXPECT_EQ(calls.back(), "play");
  }
  EXPECT_TRUE(notifier()->isPlaying());
  EXPECT_TRUE(secondNotifier()->isPlaying());
  // The player comes back to the track it was on, not to another one in the queue.
  EXPECT_EQ(currentId(), "a");
  EXPECT_THAT(logOf(Service::kLogTag), ElementsAre("I audio data cleared"));
}

TEST_F(AudioDataClearTest, ADrainThatIsNotConfirmedDeletesNothingAndStillReopensEverything) {
  startBothPlayers();
  fillCache();
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> failures;
    // The drain never answers, or a transfer never ends: the time limit decides.
    bool waits = false;
  };
  // Declared outside the cases, because the claimed transfer has to stay owned until the clear has
  // given up on it.
  std::shared_ptr<cache::TransferOwnership> stuck;
  const std::vector<Case> cases = {
      {"the notifier does not confirm its drain",
       [this] { part("dev-3").nowPlaying->drain.answer = DrainAnswer::unverified; },
       {Service::kPlaybackNotDrained}},
      {"the notifier's drain fails",
       [this] { part("dev-3").nowPlaying->drain.answer = DrainAnswer::fail; },
       {Service::kPlaybackNotDrained}},
      {"the notifier never answers",
       [this] { part("dev-3").nowPlaying->drain.answer = DrainAnswer::hang; },
       {Service::kPlaybackNotDrained},
       true},
      {"the station's drain fails",
       [this] { part("dev-1").station->drain.answer = DrainAnswer::fail; },
       {Service::kStationNotDrained}},
      {"the station never answers",
       [this] { part("dev-2").station->drain.answer = DrainAnswer::hang; },
       {Service::kStationNotDrained},
       true},
      {"a transfer goes on after the coordinator closed",
       [this, &stuck] {
         // The claim belongs to "dev-9", which is not on the roster, so draining the players does
         // not end it and only the coordinator's time limit can.
         auto port = std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"host-1", "dev-9", 1, 1});
         auto request = coordinator->claim({"q", AudioQuality::mp3128}, port,
                                             cache::TransferPurpose::activePlayback);
         // Lets the coordinator answer the claim; the result is read as an ownership right after,
         // so it has to be granted by then.
         loop.runUntilIdle();
         stuck = std::get<std::shared_ptr<cache::TransferOwnership>>(request->result().get());
       },
       {Service::kTransfersActive},
       true},
      {"the station and the notifier both fail",
       [this] {
         // The failure texts follow the roster: dev-1's station is awaited before dev-3's
         // playback, so the station's text comes first.
         part("dev-1").station->drain.answer = DrainAnswer::fail;
         part("dev-3").nowPlaying->drain.answer = DrainAnswer::unverified;
       },
       {Service::kStationNotDrained, Service::kPlaybackNotDrained}},
  };
  // The cases share one cache and the same real players. That works because a refused clear
  // deletes nothing, so "a", "x" and "c" are there for the next case without a refill.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // New fakes for each case, so a scripted answer from the case before does not carry over.
    freshParts(true);
    part("dev-1").downloads->records = {{"a", bytes["a"]}};
    c.script();
    sink->records.clear();
    const auto filesBefore = cacheFiles();

    auto clearing = service->clearAll();
    loop.runUntilIdle();
    if (c.waits) {
      // Before the clock moves, a hanging drain or transfer must still hold the clear open; moving
      // it by exactly the limit is enough to end the wait.
      EXPECT_FALSE(clearing.isCompleted());
      loop.advance(Service::kDrainTimeout);
    }
    // The whole result is compared, so an additional failure text would show as well as an absent
    // one.
    EXPECT_EQ(async::testing::settle(loop, clearing), (AudioDataClearResult{false, c.failures}));

    // Nothing deleted, nothing emptied, nothing reported.
    EXPECT_EQ(cacheFiles(), filesBefore);
    EXPECT_THAT(cacheManager->trackIds(), ElementsAre("a", "x", "c"));
    EXPECT_TRUE(vault->lookup("x").key.has_value());
    EXPECT_THAT(part("dev-1").downloads->records, ElementsAre(RemovedDownload{"a", bytes["a"]}));
    EXPECT_THAT(part("dev-1").reporter->reports, IsEmpty());
    // Everything reopened, and the real players play again.
    auto noted = journal->take();
    EXPECT_THAT(noted, Not(Contains(EndsWith("downloads empty"))));
    const auto closes = closeJournal();
    // Three players close with 18 entries and reopen with 20, so 38 in all. The count is checked
    // first, because the next line skips the closes by their number. A party that hangs is asked
    // to reopen like the others.
    ASSERT_EQ(noted.size(), closes.size() + reopenJournal({"dev-1", "dev-2"}).size());
    EXPECT_THAT(std::vector<std::string>(noted.begin() + static_cast<std::ptrdiff_t>(closes.size()), noted.end()),
                ElementsAreArray(reopenJournal({"dev-1", "dev-2"})));
    EXPECT_TRUE(coordinator->snapshot().admissionOpen);
    EXPECT_TRUE(notifier()->isPlaying());
    EXPECT_TRUE(secondNotifier()->isPlaying());
    std::string joined;
    for (const auto& f : c.failures) joined += (joined.empty() ? "" : "; ") + f;
    // Contains, not an exact list, since failed or late drains also log warnings of their own. Two
    // failures are joined by "; " in the order of the result.
    EXPECT_THAT(logOf(Service::kLogTag), Contains("W audio data clear aborted: " + joined));
    if (stuck) {
      // Left active, this transfer would add its own failure to the cases that follow; the loop
      // then lets the release take effect.
      stuck->releaseCanceled();
      stuck.reset();
      loop.runUntilIdle();
    }
  }
}

TEST_F(AudioDataClearTest, SupportAndHealthThatDoNotDrainAreWarningsOnly) {
  fillCache();
  // No real players were started here, so the roster holds only dev-3.
  freshParts(true);
  part("dev-3").support->drain.answer = DrainAnswer::fail;
  part("dev-3").health->drain.answer = DrainAnswer::hang;
  part("dev-3").prefetch->drain.answer = DrainAnswer::fail;

  auto clearing = service->clearAll();
  loop.runUntilIdle();
  // Health cannot stop the deletion, yet its drain is still waited for until the limit.
  EXPECT_FALSE(clearing.isCompleted());
  loop.advance(Service::kDrainTimeout);
  // Two drains failed and one timed out, and the result is still clean of failures, because these
  // three kinds carry no failure text.
  EXPECT_EQ(async::testing::settle(loop, clearing), (AudioDataClearResult{true, {}}));
  EXPECT_THAT(cacheManager->trackIds(), IsEmpty());
  EXPECT_THAT(logOf(Service::kLogTag),
              IsSupersetOf({"W closing support for the audio clear failed for dev-3",
                            "W suspending health diagnostics failed for dev-3",
                            "W stopping prefetch failed for dev-3", "I audio data cleared"}));
}

TEST_F(AudioDataClearTest, ADrainGivenUpOnReopensItsPartyWhenItEndsUnlessALaterClearHoldsIt) {
  fillCache();
  freshParts(true);
  auto& station = *part("dev-3").station;
  station.drain.answer = DrainAnswer::hang;
  // take() empties the journal, so each call counts the reopens since the last one and drops all
  // other entries with them.
  const auto stationReopens = [this] {
    const auto noted = journal->take();
    return std::count(noted.begin(), noted.end(), "dev-3 station reopen");
  };

  auto first = service->clearAll();
  loop.runUntilIdle();
  loop.advance(Service::kDrainTimeout);
  EXPECT_EQ(async::testing::settle(loop, first), (AudioDataClearResult{false, {Service::kStationNotDrained}}));
  // This one is the regular reopen at the end of the clear. The station is still draining and
  // refuses it, which is the warning expected next.
  EXPECT_EQ(stationReopens(), 1);
  EXPECT_THAT(logOf(Service::kLogTag), Contains("W reopening station admission failed for dev-3"));
  // The drain ends late: the station reopens then.
  station.drain.hung->complete({true, true});
  loop.runUntilIdle();
  // Counted from the call above, so this is the late reopen alone.
  EXPECT_EQ(stationReopens(), 1);
  EXPECT_FALSE(station.drain.draining());

  // Given up on again, and still running when the next clear starts: that
  // clear shares the drain and reopens the station at its own end, once.
  auto givenUp = service->clearAll();
  loop.runUntilIdle();
  loop.advance(Service::kDrainTimeout);
  async::testing::settle(loop, givenUp);
  // Drops the reopen of the given-up run, so the last count covers only the run that follows.
  journal->take();
  auto next = service->clearAll();
  loop.runUntilIdle();
  // Ends the drain for both runs. The follow-up of run 2 sees run 3 active and does nothing, and
  // run 3 reopens the station at its end.
  station.drain.hung->complete({true, true});
  EXPECT_EQ(async::testing::settle(loop, next), (AudioDataClearResult{true, {}}));
  // Two here would mean that the earlier run's follow-up had reopened the station while the later
  // clear still held it.
  EXPECT_EQ(stationReopens(), 1);
}

TEST_F(AudioDataClearTest, ASecondCallWhileOneRunsSharesItAndALaterCallClearsAgain) {
  fillCache();
  freshParts(true);
  // The hang keeps the first clear running, so the second call surely meets it in progress.
  part("dev-3").station->drain.answer = DrainAnswer::hang;

  auto first = service->clearAll();
  auto again = service->clearAll();
  loop.runUntilIdle();
  EXPECT_TRUE(again.isSameAs(first));
  EXPECT_FALSE(first.isCompleted());
  // Still draining: the transfers are open and nothing is deleted yet.
  EXPECT_TRUE(coordinator->snapshot().admissionOpen);
  // Deletion waits for all drains, even though the other parts have answered by now.
  EXPECT_THAT(cacheManager->trackIds(), ElementsAre("a", "x", "c"));
  // One set of closes for two calls: the second call did not close the players again.
  EXPECT_THAT(journal->take(), ElementsAreArray(closeJournal()));

  // The drain answers before the clock has moved, so this wait ends in time and the clear
  // succeeds.
  part("dev-3").station->drain.hung->complete({true, true});
  EXPECT_EQ(async::testing::settle(loop, first), (AudioDataClearResult{true, {}}));
  EXPECT_THAT(cacheManager->trackIds(), IsEmpty());
  journal->take();

  part("dev-3").station->drain.answer = DrainAnswer::confirm;
  auto third = service->clearAll();
  // The slot was emptied when the first run ended, so this call starts a run of its own.
  EXPECT_FALSE(third.isSameAs(first));
  EXPECT_EQ(async::testing::settle(loop, third), (AudioDataClearResult{true, {}}));
  // The journal also holds the registry and reopen entries, so only the closes are looked for. The
  // cache is already empty, and clearing it again succeeds.
  EXPECT_THAT(journal->take(), IsSupersetOf(closeJournal()));
}

TEST_F(AudioDataClearTest, EveryRemovedDownloadIsReportedAndAReportThatFailsIsAWarning) {
  fillCache();
  parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-1"));
  parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-2"));
  parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-3"));
  // The sizes in the reports come from the registry records, not from the cache, so round numbers
  // that match no cache entry will do.
  part("dev-1").downloads->records = {{"a", 2000}, {"c", 1000}};
  part("dev-2").downloads->records = {{"x", 3000}};
  part("dev-2").reporter->fail = true;
  part("dev-3").downloads->records = {{"y", 4000}};
  // A player without a reporter: its removed download can only be logged.
  part("dev-3").reporter.reset();
  syncRoster();

  // Neither the failing nor the absent reporter makes the clear fail.
  EXPECT_EQ(clear(), (AudioDataClearResult{true, {}}));
  EXPECT_THAT(part("dev-1").reporter->reports, ElementsAre("a false 2000", "c false 1000"));
  EXPECT_THAT(part("dev-2").reporter->reports, ElementsAre("x false 3000"));
  // One warning for "x", whose reporter fails, and one for "y", which has none. The success line
  // comes last, because the reports are awaited before the outcome is logged.
  EXPECT_THAT(logOf(Service::kLogTag),
              ElementsAre("W download event was not reported", "W download event was not reported",
                          "I audio data cleared"));

  // A registry that cannot be emptied is the clear's failure; the others still report.
  fillCache();
  part("dev-1").downloads->records = {{"a", 2000}};
  // Only dev-2's registry fails; dev-1's is asked and reported as usual, since the service goes on
  // with the next entry.
  part("dev-2").downloads->fail = true;
  part("dev-2").reporter->fail = false;
  part("dev-2").reporter->reports.clear();
  part("dev-1").reporter->reports.clear();
  EXPECT_EQ(clear(), (AudioDataClearResult{false, {Service::kRegistryNotEmptied}}));
  EXPECT_THAT(part("dev-1").reporter->reports, ElementsAre("a false 2000"));
  // A failed registry hands back no records, so there is nothing to report for it.
  EXPECT_THAT(part("dev-2").reporter->reports, IsEmpty());
  // The cache is cleared before the registries are emptied, so the tracks are gone although the
  // result says not cleared.
  EXPECT_THAT(cacheManager->trackIds(), IsEmpty());
}

// A prefetcher's binding that notes its pause and resume.
class JournaledPrefetch : public prefetch::PrefetchRunwayBinding, public prefetch::QueuePrefetchBinding {
 public:
  // Implements both prefetch interfaces, so one class can stand for either binding; the name tells
  // the two instances apart in the journal.
  JournaledPrefetch(std::shared_ptr<ClearJournal> journal, std::string name)
      : journal_(std::move(journal)), name_(std::move(name)) {}
  void notifyConnectivityRestored() override {}
  async::Future<void> pause() override {
    journal_->add(name_ + " pause");
    // Already complete, so the prefetch drain is confirmed without waiting.
    return async::Future<void>::value();
  }
  void resume() override { journal_->add(name_ + " resume"); }

 private:
  std::shared_ptr<ClearJournal> journal_;
  std::string name_;
};

// Keeps reports in the same form as the shared fake: id, flag, bytes.
class NotedDownloadEvents : public reporting::DownloadEventReporter {
 public:
  std::vector<std::string> reports;
  async::Future<void> enqueueDownload(std::string trackId, bool downloaded, std::int64_t bytes) override {
    reports.push_back(trackId + " " + (downloaded ? "true" : "false") + " " + std::to_string(bytes));
    return async::Future<void>::value();
  }
};

// The player's own parts as audioClearParticipantProvider binds them: its
// downloader, both prefetchers, its downloads controller and its download
// events.
TEST_F(AudioDataClearTest, APlayersOwnDownloaderPrefetchDownloadsAndReportsTakePartInOrder) {
  fillCache();
  auto opening = downloads::DownloadsRegistry::open(dir.path() / "dev-1-downloads");
  auto downloadsRegistry = async::testing::settle(loop, opening);
  // Gives the registry a record for "a" with its real cache size, so the player starts out with
  // one downloaded track.
  auto recording = downloadsRegistry->put({track("a", "ch-1"), AudioQuality::mp3320, bytes["a"], {}});
  async::testing::settle(loop, recording);
  auto downloader = std::make_shared<FakeTrackDownloader>(journal, "dev-1");
  auto events = std::make_shared<NotedDownloadEvents>();
  // Set before startedWith, because the rig's container takes its overrides when the player is
  // started.
  extraOverrides = {
      cache::trackCacheManagerProvider.overrideWithValue(cacheManager),
      cache::trackDownloaderProvider.overrideWith([downloader](di::Ref) {
        return async::Future<std::shared_ptr<cache::TrackDownloader>>::value(downloader);
      }),
      prefetch::prefetchRunwayBindingProvider.overrideWith([this](di::Ref) {
        return async::Future<std::shared_ptr<prefetch::PrefetchRunwayBinding>>::value(
            std::make_shared<JournaledPrefetch>(journal, "dev-1 runway"));
      }),
      prefetch::queuePrefetchBindingProvider.overrideWith([this](di::Ref) {
        return async::Future<std::shared_ptr<prefetch::QueuePrefetchBinding>>::value(
            std::make_shared<JournaledPrefetch>(journal, "dev-1 queue prefetch"));
      }),
      downloads::downloadsRegistryProvider.overrideWith([downloadsRegistry](di::Ref) {
        return async::Future<std::shared_ptr<downloads::DownloadsRegistry>>::value(downloadsRegistry);
      }),
      reporting::downloadEventReporterProvider.overrideWith([events](di::Ref) {
        return async::Future<std::shared_ptr<reporting::DownloadEventReporter>>::value(events);
      }),
  };
  startedWith({"a", "b"});
  // The player built its downloader (its prefetchers and downloads do).
  auto building = container->read(cache::trackDownloaderProvider.future());
  // The downloader has to exist before the participant is made; a player that has not built one
  // takes part without it.
  async::testing::settle(loop, building);
  const auto own = participantOf(*container);
  ASSERT_EQ(own.downloader, downloader);
  ASSERT_EQ(own.prefetch.size(), 2u);
  ASSERT_TRUE(own.downloads && own.downloadEvents);
  // Checked before the clear as well, so that the later change to none() is shown to come from
  // emptying the registry.
  EXPECT_EQ(container->read(downloads::trackDownloadStatusProvider("a")), downloads::TrackDownloadStatus::downloaded());
  roster->players = {own};
  // Only what the clear itself does should be in the journal, not what building the player noted.
  journal->take();

  EXPECT_EQ(clear(), (AudioDataClearResult{true, {}}));
  // Closed before playback drains and the cache goes; reopened after.
  EXPECT_THAT(journal->take(), ElementsAre("dev-1 downloader close", "dev-1 runway pause", "dev-1 queue prefetch pause",
                                           "dev-1 downloader reopen", "dev-1 runway resume",
                                           "dev-1 queue prefetch resume"));
  // Here a real registry is emptied through the participant's port, not a fake's list.
  EXPECT_THAT(downloadsRegistry->records(), IsEmpty());
  EXPECT_EQ(container->read(downloads::trackDownloadStatusProvider("a")), downloads::TrackDownloadStatus::none());
  EXPECT_THAT(events->reports, ElementsAre("a false " + std::to_string(bytes["a"])));
  // The download queue polled the closed admission during the clear; its
  // next look finds nothing left to fetch and ends.
  loop.advance(std::chrono::seconds(2));
}

// Without a downloader or prefetchers built, the player has none of those
// parts; its downloads still take part.
TEST_F(AudioDataClearTest, APlayerWithoutADownloaderHasNoDownloaderOrPrefetchParts) {
  auto opening = downloads::DownloadsRegistry::open(dir.path() / "dev-1-downloads");
  auto downloadsRegistry = async::testing::settle(loop, opening);
  extraOverrides = {
      cache::trackCacheManagerProvider.overrideWithValue(cacheManager),
      downloads::downloadsRegistryProvider.overrideWith([downloadsRegistry](di::Ref) {
        return async::Future<std::shared_ptr<downloads::DownloadsRegistry>>::value(downloadsRegistry);
      }),
      prefetch::prefetchRunwayBindingProvider.overrideWith([](di::Ref) {
        // The runway binding fails to build, as it would without a downloader. The participant is
        // still made, just without that part.
        return async::Future<std::shared_ptr<prefetch::PrefetchRunwayBinding>>::error(StateError("no downloader"));
      }),
  };
  startedWith({"a", "b"});
  const auto own = participantOf(*container);
  EXPECT_EQ(own.downloader, nullptr);
  // The queue prefetch is the rig's still one.
  EXPECT_EQ(own.prefetch.size(), 1u);
  EXPECT_NE(own.downloads, nullptr);
}

TEST_F(AudioDataClearTest, AReopenStepThatFailsIsLoggedAndTheRestStillRun) {
  fillCache();
  parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-1"));
  parts.push_back(std::make_unique<FakePlayerParts>(journal, "dev-2"));
  // The fakes say they are playing, so both players are due to be resumed at the end.
  part("dev-1").nowPlaying->playing = true;
  part("dev-2").nowPlaying->playing = true;
  // The refusals are spread over four kinds of parts and both players, so going on is tested
  // within a loop as well as from one loop to the next.
  part("dev-1").downloader->refuseReopen = true;
  part("dev-1").station->refuseReopen = true;
  part("dev-2").nowPlaying->refuseReopen = true;
  part("dev-2").support->refuseReopen = true;
  syncRoster();

  // A refused reopen is a warning; the audio was deleted, so the clear still counts as successful.
  EXPECT_EQ(clear(), (AudioDataClearResult{true, {}}));
  const auto noted = journal->take();
  const auto closes = closeJournal();
  // The two skipped entries are the "downloads empty" lines, one for each player, between the
  // closes and the reopens. A refused reopen is noted too, so the full list is expected, and dev-2
  // is still asked to play.
  EXPECT_THAT(std::vector<std::string>(noted.begin() + static_cast<std::ptrdiff_t>(closes.size()) + 2, noted.end()),
              ElementsAreArray(reopenJournal({"dev-1", "dev-2"})));
  // The order follows the kinds, not the players, so dev-2's playback is logged before dev-1's
  // station.
  EXPECT_THAT(logOf(Service::kLogTag), ElementsAre("W reopening the downloader's admission failed for dev-1",
                                                   "W reopening playback admission failed for dev-2",
                                                   "W reopening station admission failed for dev-1",
                                                   "W reopening support sessions failed for dev-2",
                                                   "I audio data cleared"));
  EXPECT_TRUE(coordinator->snapshot().admissionOpen);
}

TEST_F(AudioDataClearTest, WithoutTheRunningPlayersNothingIsClosedOrDeleted) {
  fillCache();
  roster->fail = true;
  // The run stops at the listing, before anything is closed, so the roster's failure is the only
  // one.
  EXPECT_EQ(clear(), (AudioDataClearResult{false, {Service::kRosterUnavailable}}));
  EXPECT_THAT(cacheManager->trackIds(), ElementsAre("a", "x", "c"));
  EXPECT_TRUE(coordinator->snapshot().admissionOpen);
  EXPECT_THAT(logOf(Service::kLogTag), ElementsAre("W listing the running players failed",
                                                   "W audio data clear aborted: running players could not be listed"));
}

TEST_F(AudioDataClearTest, TheHostsServiceWaitsForTheHostToBindItsRoster) {
  fillCache();
  std::vector<di::Override> shared{
      cache::trackCacheManagerProvider.overrideWith([cache = cacheManager](di::Ref) {
        return async::Future<std::shared_ptr<cache::TrackCacheManager>>::value(cache);
      }),
      cache::trackTransferCoordinatorProvider.overrideWithValue(coordinator),
  };
  {
    // Reading the provider is meant to fail here, so the container gets a handler that swallows
    // the error. The block disposes of this host before the next one is built.
    di::ProviderContainer host(shared, {.onUncaughtError = [](std::exception_ptr) {}});
    auto reading = host.read(audioDataClearServiceProvider.future());
    EXPECT_EQ(cache::testing::errorText(async::testing::settleError(loop, reading)),
              "audioClearRosterProvider must be overridden by the host");
  }
  auto withRoster = shared;
  // Cast to the interface type, which is what the provider holds.
  withRoster.push_back(audioClearRosterProvider.overrideWithValue(std::static_pointer_cast<AudioClearRoster>(roster)));
  di::ProviderContainer host(withRoster);
  auto reading = host.read(audioDataClearServiceProvider.future());
  auto hostService = async::testing::settle(loop, reading);
  auto clearing = hostService->clearAll();
  // The roster is bound but lists no players, so there is nothing to drain or resume; the
  // coordinator is idle and the cache is cleared.
  EXPECT_EQ(async::testing::settle(loop, clearing), (AudioDataClearResult{true, {}}));
  EXPECT_THAT(cacheManager->trackIds(), IsEmpty());
}

}  // namespace
}  // namespace yosk::player
