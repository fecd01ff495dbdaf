// The loudness fetcher on the virtual clock: which tracks each projection
// asks for, which generations it ignores, its time-out, how answers reach the
// track gain store, and its arming and disarming by the registry's provider.
#include "features/player/data/loudness/queue_loudness_fetcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/rpc/service_providers.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/loudness/testing/recording_track_gain_store.h"
#include "features/player/domain/testing/player_tracks.h"
#include "gen/service_descriptors.h"
#include "gen/testing/fake_transport.h"
#include "gen/timestamps.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using music::v1::GetTrackLoudnessResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a projection from the fields the fetcher reads: the generation, the current track id and
// the successors.
EffectiveQueueProjection projection(std::int64_t generation, std::optional<std::string> current,
                                    std::vector<std::string> successors) {
  EffectiveQueueProjection p;
  p.generation = generation;
  p.currentTrackId = std::move(current);
  for (const auto& id : successors) p.successors.push_back(testing::trackWithId(id));
  // The fetcher never looks at queue; it is filled only to agree with the successors.
  p.queue = p.successors;
  return p;
}

// Without seconds the message has no measured_at at all, which must become an entry without a time
// and not one at the epoch.
music::v1::TrackLoudness loudness(double gainDb, std::int32_t analyzer, std::optional<std::int64_t> seconds = {},
                                  std::int32_t nanos = 0) {
  music::v1::TrackLoudness l;
  l.set_gain_db(gainDb);
  l.set_analyzer_version(analyzer);
  // This value does not reach the recorded entry, which takes only the gain, the analyser version
  // and the time.
  l.set_integrated_lufs(-14);
  if (seconds) {
    l.mutable_measured_at()->set_seconds(*seconds);
    l.mutable_measured_at()->set_nanos(nanos);
  }
  return l;
}

GetTrackLoudnessResponse response(std::vector<std::pair<std::string, music::v1::TrackLoudness>> entries) {
  GetTrackLoudnessResponse r;
  // The protobuf map has one value per key, so an id given twice would keep its last entry, and
  // the order of the list is lost.
  for (auto& [id, l] : entries) (*r.mutable_loudness())[id] = l;
  return r;
}

// Drives a fetcher directly, without registry or container. A call of its fetch function is noted
// with the ids and a promise, so the test decides when, in which order and with what each fetch is
// answered, while the manual loop decides how far time moves.
class LoudnessFetcherTest : public ::testing::Test {
 protected:
  struct Fetch {
    std::vector<std::string> ids;
    async::Promise<GetTrackLoudnessResponse> answer;
  };

  // Ends what a test left unanswered: a fetch still waiting holds its
  // coroutine, which would outlive the test.
  ~LoudnessFetcherTest() override {
    for (auto& f : fetches) {
      if (!f.answer.isCompleted()) f.answer.completeError(std::make_exception_ptr(std::runtime_error("test over")));
    }
    // Lets the resumed coroutines run to their end while the store and the sink still exist:
    // members are destroyed only after this body.
    loop.runUntilIdle();
  }

  std::vector<std::vector<std::string>> fetchedIds() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& f : fetches) out.push_back(f.ids);
    return out;
  }
  std::vector<std::string> takeLog() { return sink->takeSummaries(); }

  // Declared first, so it is there before the members that use it and is destroyed after them.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::shared_ptr<testing::RecordingTrackGainStore> store = std::make_shared<testing::RecordingTrackGainStore>();
  std::vector<Fetch> fetches;
  // Its initialiser uses store and logger, so it has to stay below them: members are initialised
  // in the order they are declared.
  QueueLoudnessFetcher fetcher{store,
                               [this](std::vector<std::string> ids) {
                                 // The ids are noted when the fetch starts, so fetchedIds also
                                 // shows requests that have no answer yet.
                                 fetches.push_back({std::move(ids), {}});
                                 return fetches.back().answer.future();
                               },
                               logger->scoped(logging::LogProvenance::device("host-1", "dev-1"))};
};

TEST_F(LoudnessFetcherTest, AsksForTheCurrentTrackAndTheNextTwoOnceEach) {
  struct Case {
    const char* name;
    std::optional<std::string> current;
    std::vector<std::string> successors;
    std::vector<std::string> fetched;  // empty: no fetch
  };
  // Two successors are taken before duplicates are dropped. In the second case a, b, c is cut to
  // a, b, and a is already there as the current track, so c is not asked for. In the third, b, b
  // leaves one b, again without c.
  const std::vector<Case> cases = {
      {"current and three upcoming", "a", {"b", "c", "d"}, {"a", "b", "c"}},
      {"current is also the first upcoming", "a", {"a", "b", "c"}, {"a", "b"}},
      {"the two upcoming are one track", "a", {"b", "b", "c"}, {"a", "b"}},
      {"no current track", std::nullopt, {"b", "c", "d"}, {"b", "c"}},
      {"nothing upcoming", "a", {}, {"a"}},
      {"neither", std::nullopt, {}, {}},
  };
  // The cases share one fetcher, so the number has to rise with each of them; a repeated one would
  // be refused for its generation and say nothing about the tracks.
  std::int64_t generation = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fetches.clear();
    const auto started = fetcher.onProjection(projection(++generation, c.current, c.successors));
    // No future may be returned when nothing is fetched, since callers tell the two apart by it.
    EXPECT_EQ(started.has_value(), !c.fetched.empty());
    if (c.fetched.empty()) {
      EXPECT_THAT(fetches, IsEmpty());
    } else {
      EXPECT_THAT(fetchedIds(), ElementsAre(c.fetched));
    }
  }
}

TEST_F(LoudnessFetcherTest, OnlyAGenerationAboveTheLastSeenFetchesAndAnEmptyOneCountsAsSeen) {
  // This projection has no tracks, yet it uses up generation 3: the next one has tracks and is
  // refused because 3 is not above 3.
  EXPECT_FALSE(fetcher.onProjection(projection(3, std::nullopt, {})));
  EXPECT_FALSE(fetcher.onProjection(projection(3, "a", {"b"})));
  EXPECT_TRUE(fetcher.onProjection(projection(5, "a", {"b"})));
  // The number decides, not the content: another current track under generation 5 starts nothing.
  EXPECT_FALSE(fetcher.onProjection(projection(5, "c", {})));
  EXPECT_TRUE(fetcher.onProjection(projection(7, "c", {})));
  // After 7, lower numbers are refused as well as equal ones, so projections that arrive late
  // cannot bring back an older queue.
  EXPECT_FALSE(fetcher.onProjection(projection(6, "d", {})));
  EXPECT_FALSE(fetcher.onProjection(projection(5, "d", {})));
  EXPECT_THAT(fetchedIds(), ElementsAre(ElementsAre("a", "b"), ElementsAre("c")));
}

TEST_F(LoudnessFetcherTest, AnsweredEntriesAreRecordedOneAfterAnotherAndOthersAreLeftAlone) {
  // With records that complete at once, both would be there after one run of the loop and the
  // waiting between them could not be seen.
  store->holdRecords = true;
  auto done = fetcher.onProjection(projection(1, "a", {"b", "c"}));
  ASSERT_TRUE(done);
  // 2026-01-05T09:00:00.123456789Z: the nanoseconds are cut to microseconds.
  fetches[0].answer.complete(response({{"c", loudness(-6.5, 3, 1'767'603'600, 123'456'789)}, {"a", loudness(2, 1)}}));
  // The answer names c before a and leaves out b. The records follow the ids, so a comes first,
  // and b gets none.
  loop.runUntilIdle();
  EXPECT_THAT(store->recordedIds(), ElementsAre("a"));  // c waits for a's record
  EXPECT_EQ(store->records[0].entry, (TrackGainEntry{2.0, 1, std::nullopt}));
  store->records[0].done.complete();
  loop.runUntilIdle();
  EXPECT_THAT(store->recordedIds(), ElementsAre("a", "c"));
  google::protobuf::Timestamp at;
  at.set_seconds(1'767'603'600);
  // 123'456'789 ns cut to whole microseconds is 123'456 µs, that is 123'456'000 ns, so the
  // expected time is built from the cut value.
  at.set_nanos(123'456'000);
  EXPECT_EQ(store->records[1].entry, (TrackGainEntry{-6.5, 3, music::v1::toDateTime(at)}));
  // Both records have been started, but c's is still held, and the fetch is complete only after
  // the last one.
  EXPECT_FALSE(done->isCompleted());
  store->records[1].done.complete();
  loop.runUntilIdle();
  EXPECT_TRUE(done->isCompleted());
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(LoudnessFetcherTest, AFetchThatFailsOrTakesLongerThanThirtySecondsIsLoggedAndDropped) {
  struct Case {
    const char* name;
    std::function<void(Fetch&)> act;
  };
  const std::vector<Case> cases = {
      {"no answer in 30 s",
       [&](Fetch& f) {
         // One millisecond short of the 30 s limit there must be no warning yet; the next
         // millisecond reaches it.
         loop.advance(29'999ms);
         EXPECT_THAT(takeLog(), IsEmpty());
         loop.advance(1ms);
         // The answer that comes after the time-out is dropped.
         f.answer.complete(response({{"a", loudness(1, 1)}}));
       }},
      {"the call fails", [](Fetch& f) { f.answer.completeError(std::runtime_error("unavailable")); }},
  };
  std::int64_t generation = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves only this case's fetch in the list, so that fetches.back() is the one to act on.
    fetches.clear();
    auto done = fetcher.onProjection(projection(++generation, "a", {}));
    c.act(fetches.back());
    loop.runUntilIdle();
    ASSERT_TRUE(done->isCompleted());
    // get() would rethrow a failure, so passing this line shows that the future completed normally
    // although the fetch did not.
    done->get();
    EXPECT_THAT(takeLog(), ElementsAre("W player.loudness queue loudness fetch failed for generation " +
                                       std::to_string(generation)));
    // Covers the late answer of the first case too: it carries an entry for a, which must not
    // reach the store.
    EXPECT_THAT(store->records, IsEmpty());
  }

  // This fetch throws when it is called, before there is a future that could fail. The outcome
  // must be the same single warning.
  QueueLoudnessFetcher throwing(
      store,
      [](std::vector<std::string>) -> async::Future<GetTrackLoudnessResponse> {
        throw std::runtime_error("no transport");
      },
      logger->scoped(logger->provenance()));
  // A fetcher of its own has seen no generation yet, so 9 is accepted, and the warning must name
  // it.
  auto done = throwing.onProjection(projection(9, "a", {}));
  loop.runUntilIdle();
  done->get();
  EXPECT_THAT(takeLog(), ElementsAre("W player.loudness queue loudness fetch failed for generation 9"));

  // The next newer projection fetches again.
  EXPECT_TRUE(fetcher.onProjection(projection(++generation, "a", {})));
}

// Two fetches are in flight together and the newer one is answered first. The records come in the
// order of the answers, -3 and then -4. The recording store notes both, whereas the preferences
// store would refuse the second, an untimed entry of analyser version 1 after version 2.
TEST_F(LoudnessFetcherTest, AnOlderFetchIsNotCancelledAndItsLateAnswerStillRecords) {
  auto older = fetcher.onProjection(projection(1, "a", {"b"}));
  auto newer = fetcher.onProjection(projection(2, "b", {"c"}));
  // Both must be waiting at this point: the second projection started its own fetch without ending
  // the first.
  ASSERT_EQ(fetches.size(), 2u);
  fetches[1].answer.complete(response({{"b", loudness(-3, 2)}}));
  loop.runUntilIdle();
  fetches[0].answer.complete(response({{"b", loudness(-4, 1)}}));
  loop.runUntilIdle();
  EXPECT_TRUE(older->isCompleted());
  EXPECT_TRUE(newer->isCompleted());
  // The store's own rule decides between the two measurements of b.
  ASSERT_EQ(store->records.size(), 2u);
  EXPECT_EQ(store->records[0].entry.gainDb, -3);
  EXPECT_EQ(store->records[1].entry.gainDb, -4);
}

// The registry's provider arms the fetcher over the player's catalogue client.
class LoudnessFetcherBindingTest : public LoudnessFetcherTest {
 protected:
  // A call still waiting on the catalogue holds its fetch's coroutine.
  ~LoudnessFetcherBindingTest() override {
    for (const auto& call : catalog->calls()) {
      if (!call->unaryAnswer.isCompleted()) call->fail(std::runtime_error("test over"));
    }
    // The calls have to be ended here and not in the base destructor, which runs when catalog is
    // already destroyed.
    loop.runUntilIdle();
  }

  // Makes a container in which the catalogue transport, the store and the logger are replaced. A
  // test passes its own store future to delay or fail the arming, then reads the registry's
  // provider, whose build binds the fetcher.
  std::unique_ptr<di::ProviderContainer> player(
      std::function<async::Future<std::shared_ptr<TrackGainStore>>()> storeFuture = {}) {
    if (!storeFuture) {
      // By default the store is ready at once, so arming waits for nothing but the loop.
      storeFuture = [this] { return async::Future<std::shared_ptr<TrackGainStore>>::value(store); };
    }
    return std::make_unique<di::ProviderContainer>(
        std::vector<di::Override>{network::catalogServiceClientProvider.overrideWithValue(catalog),
                                  trackGainStoreProvider.overrideWith([storeFuture](di::Ref) { return storeFuture(); }),
                                  logging::deviceRuntimeLoggerProvider.overrideWithValue(
                                      logger->scoped(logging::LogProvenance::device("host-1", "dev-1")))});
  }

  // Decodes the requests from the bytes handed to the transport, so the generated client and its
  // method path are checked along with the ids.
  std::vector<std::vector<std::string>> requestedIds() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& call : catalog->calls()) {
      EXPECT_EQ(call->method->path, "/yosk.music.v1.CatalogService/GetTrackLoudness");
      music::v1::GetTrackLoudnessRequest request;
      // A request that does not parse has to be reported here, or it could pass for one with fewer
      // ids.
      EXPECT_TRUE(request.ParseFromString(call->request));
      out.emplace_back(request.track_ids().begin(), request.track_ids().end());
    }
    return out;
  }

  // Sits below the generated client, so requests and replies cross it in serialised form.
  std::shared_ptr<rpc::testing::FakeTransport> catalog = std::make_shared<rpc::testing::FakeTransport>();
};

TEST_F(LoudnessFetcherBindingTest, ArmsOnTheNextMicrotaskWithTheLatestProjectionAndDisarmsOnDisposal) {
  auto container = player();
  auto registry = container->read(queueProjectionConsumerRegistryProvider);
  // Published before anyone has subscribed. The registry hands its latest projection to a new
  // consumer, which is how generation 1 still leads to a request after arming.
  registry->publish(projection(1, "a", {"b", "c", "d"}));
  EXPECT_THAT(catalog->calls(), IsEmpty());  // not armed inside the build
  loop.runUntilIdle();
  EXPECT_THAT(requestedIds(), ElementsAre(ElementsAre("a", "b", "c")));

  // Three tracks were asked for and one is answered, so only b is recorded.
  catalog->last().reply(response({{"b", loudness(-2, 4)}}).SerializeAsString());
  loop.runUntilIdle();
  EXPECT_THAT(store->recordedIds(), ElementsAre("b"));

  registry->publish(projection(2, "b", {"c"}));
  // The loop has not run since the publish: once armed, the fetcher is called from within publish
  // itself.
  EXPECT_EQ(catalog->calls().size(), 2u);
  container->dispose();
  // The test still holds the registry after the container is disposed, and a projection published
  // to it must reach no fetcher.
  registry->publish(projection(3, "c", {"d"}));
  loop.runUntilIdle();
  EXPECT_EQ(catalog->calls().size(), 2u);
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(LoudnessFetcherBindingTest, ARebuiltRegistryGetsAFetcherOfItsOwnAndTheOldOneIsDisarmed) {
  auto container = player();
  auto old = container->read(queueProjectionConsumerRegistryProvider);
  loop.runUntilIdle();
  old->publish(projection(4, "a", {}));
  // Invalidating disposes the old build and with it the old subscription; the next read makes a
  // new registry and binds a second fetcher.
  container->invalidate(queueProjectionConsumerRegistryProvider);
  auto rebuilt = container->read(queueProjectionConsumerRegistryProvider);
  ASSERT_NE(rebuilt, old);
  loop.runUntilIdle();
  old->publish(projection(5, "b", {}));
  rebuilt->publish(projection(1, "c", {}));  // a new registry starts its generations again
  // b is missing because the old fetcher no longer listens. c is accepted with generation 1,
  // although the old fetcher had seen 4, because the last seen number belongs to the fetcher.
  EXPECT_THAT(requestedIds(), ElementsAre(ElementsAre("a"), ElementsAre("c")));
}

TEST_F(LoudnessFetcherBindingTest, ADisposalBeforeArmingOrWhileWaitingForTheStoreLeavesItUnarmedAndQuiet) {
  // With false, the disposal comes before the microtask, which then finds the flag set and starts
  // nothing. With true, arm is already waiting for the store, and its check after the wait has to
  // stop it.
  for (const bool waitForStore : {false, true}) {
    SCOPED_TRACE(waitForStore ? "disposed while waiting for the store" : "disposed before the microtask");
    async::Promise<std::shared_ptr<TrackGainStore>> storeReady;
    auto container = player([storeReady] { return storeReady.future(); });
    auto registry = container->read(queueProjectionConsumerRegistryProvider);
    // Gives the registry something to hand over, so a fetcher armed by mistake would show itself
    // as a call.
    registry->publish(projection(1, "a", {}));
    if (waitForStore) loop.runUntilIdle();
    container->dispose();
    // Completing the store after the disposal lets a waiting arm go on; otherwise the test would
    // pass merely because the wait never ends.
    storeReady.complete(store);
    loop.runUntilIdle();
    registry->publish(projection(2, "b", {}));
    loop.runUntilIdle();
    EXPECT_THAT(catalog->calls(), IsEmpty());
  }
  EXPECT_THAT(takeLog(), IsEmpty());
}

TEST_F(LoudnessFetcherBindingTest, AFailureToArmIsLoggedOnceAndThePlayerGoesOnWithoutFetchedGains) {
  auto container = player(
      [] { return async::Future<std::shared_ptr<TrackGainStore>>::error(std::runtime_error("no preferences")); });
  auto registry = container->read(queueProjectionConsumerRegistryProvider);
  loop.runUntilIdle();
  // Arming ended before it subscribed, so this projection reaches nobody; it must cause neither a
  // request nor a second warning.
  registry->publish(projection(1, "a", {}));
  loop.runUntilIdle();
  EXPECT_THAT(catalog->calls(), IsEmpty());
  EXPECT_THAT(takeLog(), ElementsAre("W player.loudness queue loudness fetcher not armed"));
}

}  // namespace
}  // namespace yosk::player
