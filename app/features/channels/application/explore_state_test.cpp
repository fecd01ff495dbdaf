// The explore providers on the virtual clock: when the context is fetched
// again (slot end, resume, reconnect, new token), that nothing refreshes
// once the page is gone, the venue label, and the explore labels.
#include "features/channels/application/explore_state.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/network/testing/memory_token_store.h"
#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/testing/fake_channels_repository.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using testing::FakeChannelsRepository;
using time::AppLifecycleState;

DateTime at(std::chrono::seconds sinceEpoch) { return DateTime(sinceEpoch); }

TEST(ExploreContextRefreshDelay, SlotEndWithAMinuteAtLeast) {
  // An arbitrary fixed instant; every case is an offset from it, so no clock is involved.
  const auto fetched = at(1'000'000s);
  const struct {
    const char* name;
    std::optional<TimeSlot> slot;
    std::optional<DateTime> endsAt;
    std::optional<async::Duration> delay;
  } cases[] = {
      {"no slot", std::nullopt, fetched + 1h, std::nullopt},
      {"no end", TimeSlot::midday, std::nullopt, std::nullopt},
      {"ends in 30 s", TimeSlot::morning, fetched + 30s, 60s},
      {"already over", TimeSlot::night, fetched - 10s, 60s},
      {"exactly a minute", TimeSlot::night, fetched + 60s, 60s},
      {"ends in two hours", TimeSlot::evening, fetched + 2h, 2h},
  };
  for (const auto& c : cases) {
    ExploreContext context;
    context.timeSlot = c.slot;
    context.slotEndsAt = c.endsAt;
    EXPECT_EQ(exploreContextRefreshDelay(context, fetched), c.delay) << c.name;
  }
}

class ExploreStateTest : public ::testing::Test {
 protected:
  ExploreStateTest() {
    // The open subscription stands for the page being shown. Without it the auto-disposed provider
    // would not stay alive between the steps of a test.
    subscription = container.listen(exploreContextProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();  // the token loads, and the context is asked for with it
    // The baseline is taken after start-up, so the tests count only the fetches they cause
    // themselves, whatever the token load needed.
    settledCalls = repository->contexts.size();
  }
  // The provider is released before its open requests are failed, so those failures reach nobody
  // who is watching; the last run lets the waiting coroutines end while the loop still exists.
  ~ExploreStateTest() override {
    subscription.reset();
    repository->failPending();
    loop.runUntilIdle();
  }

  // Floored to microseconds just as the production clock is, so slot ends built from it compare
  // exactly with the times the refresher stores.
  DateTime now() const { return std::chrono::floor<std::chrono::microseconds>(loop.wallNow()); }

  // Answers the latest request for the context.
  void answer(ExploreContext context) {
    repository->contexts.back().answer.complete(std::move(context));
    loop.runUntilIdle();
  }
  void resume() {
    // Going through hidden makes the resumed state a real change even when a test resumes twice;
    // the refresher itself ignores hidden.
    lifecycle->set(AppLifecycleState::hidden);
    lifecycle->set(AppLifecycleState::resumed);
    loop.runUntilIdle();
  }
  std::size_t fetchesSinceStart() const { return repository->contexts.size() - settledCalls; }

  // Declared first so that it is destroyed last, after the container and the subscription that use
  // it.
  async::ManualEventLoop loop;
  std::shared_ptr<FakeChannelsRepository> repository = std::make_shared<FakeChannelsRepository>();
  std::shared_ptr<time::testing::FakeAppLifecycle> lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  di::ProviderContainer container{{
      channelsRepositoryProvider.overrideWithValue(repository),
      time::appLifecycleProvider.overrideWithValue(lifecycle),
      network::deviceTokenStoreProvider.overrideWithValue(
          std::make_shared<network::testing::MemoryTokenStore>(std::string("token-1"))),
  }};
  std::optional<di::ProviderSubscription> subscription;
  std::size_t settledCalls = 0;
};

TEST_F(ExploreStateTest, ASlotEndingWithinTheMinuteIsFetchedAgainAMinuteAfterTheFetch) {
  ExploreContext context;
  context.timeSlot = TimeSlot::morning;
  context.slotEndsAt = now() + 30s;
  answer(context);
  EXPECT_EQ(container.read(exploreContextProvider).settled()->timeSlot, TimeSlot::morning);
  // One second short of the 60 s minimum nothing may happen, although the slot itself ended 29 s
  // earlier. The next second reaches the minimum and fires the timer.
  loop.advance(59s);
  EXPECT_EQ(fetchesSinceStart(), 0u);
  loop.advance(1s);
  EXPECT_EQ(fetchesSinceStart(), 1u);
  // The last value keeps showing while the new one loads.
  EXPECT_TRUE(container.read(exploreContextProvider).isRefreshing());
}

TEST_F(ExploreStateTest, WithoutASlotOnlyAResumeFiveMinutesLaterRefreshes) {
  answer(ExploreContext{});
  loop.advance(299s);
  // At 299 s this resume is too early, and it does not restart the count: one more second makes
  // the age 300 s and the next resume fetches.
  resume();
  EXPECT_EQ(fetchesSinceStart(), 0u);
  loop.advance(1s);
  resume();
  EXPECT_EQ(fetchesSinceStart(), 1u);
}

TEST_F(ExploreStateTest, AnEndWithoutASlotSetsNoTimerButAResumeAfterItRefreshes) {
  ExploreContext context;
  context.slotEndsAt = now() + 10s;
  answer(context);
  // Two minutes pass the slot end but stay below the 300 s age limit, so the fetch after the
  // resume can only come from the end that was stored without a timer.
  loop.advance(2min);
  EXPECT_EQ(fetchesSinceStart(), 0u);
  resume();
  EXPECT_EQ(fetchesSinceStart(), 1u);
}

TEST_F(ExploreStateTest, AResumeAfterTheSlotEndedRefreshesAtOnce) {
  ExploreContext context;
  context.timeSlot = TimeSlot::midday;
  context.slotEndsAt = now() + 2h;
  answer(context);
  resume();
  EXPECT_EQ(fetchesSinceStart(), 0u);
  // Only the wall clock is moved, not the loop's elapsed time. It lands exactly on the slot end,
  // which already counts as over, and the fetch is then also older than 300 s.
  loop.setWallTime(loop.wallNow() + 2h);  // the wall clock jumped past the slot
  resume();
  EXPECT_EQ(fetchesSinceStart(), 1u);
}

TEST_F(ExploreStateTest, AFailedFirstFetchIsRetriedOnResumeAndOnAReconnect) {
  repository->contexts.back().answer.completeError(std::runtime_error("offline"));
  loop.runUntilIdle();
  EXPECT_TRUE(container.read(exploreContextProvider).hasError());
  // No time has passed, yet the resume fetches: a failed fetch never records a fetch time, and a
  // missing time is reason enough.
  resume();
  EXPECT_EQ(fetchesSinceStart(), 1u);

  repository->contexts.back().answer.completeError(std::runtime_error("still offline"));
  loop.runUntilIdle();
  container.read(network::connectivityRestoredEpochProvider.notifier())->signalRestored();
  // The restored signal acts only after the debounce, so the virtual clock has to cover it before
  // the count is read.
  loop.advance(network::kReconnectDebounce);
  loop.runUntilIdle();
  EXPECT_EQ(fetchesSinceStart(), 2u);

  // This answers the request that the reconnect caused. The same signal is then sent again, and
  // the count has to stay at 2.
  answer(ExploreContext{});
  container.read(network::connectivityRestoredEpochProvider.notifier())->signalRestored();
  loop.advance(network::kReconnectDebounce);
  loop.runUntilIdle();
  EXPECT_EQ(fetchesSinceStart(), 2u) << "a successful fetch is not refetched by a reconnect";
}

TEST_F(ExploreStateTest, OnceThePageIsGoneNeitherTheTimerNorAResumeRefreshes) {
  ExploreContext context;
  context.timeSlot = TimeSlot::night;
  context.slotEndsAt = now() + 5min;
  answer(context);
  // Releasing the only subscription disposes the provider, and with it the refresher.
  subscription.reset();
  loop.runUntilIdle();
  EXPECT_FALSE(container.exists(exploreContextProvider));
  // Ten minutes pass both the five-minute slot end and the 300 s age limit, so a surviving timer
  // or listener would show up as a fetch.
  loop.advance(10min);
  resume();
  EXPECT_EQ(fetchesSinceStart(), 0u);
  // Proves that the listener was really removed, not merely ignored after disposal.
  EXPECT_FALSE(lifecycle->hasListener());
}

TEST_F(ExploreStateTest, ANewDeviceTokenFetchesAgain) {
  // The first fetch is settled before the token changes, so the one counted below comes from the
  // new token.
  answer(ExploreContext{});
  container.read(network::deviceTokenControllerProvider.notifier())->save("token-2").ignore();
  loop.runUntilIdle();
  EXPECT_EQ(fetchesSinceStart(), 1u);
}

TEST_F(ExploreStateTest, TheVenueLabelIsTheTaxonomyLabelOfTheContextVenueLowerCased) {
  // Watching the label is what makes the taxonomy load; the fixture itself watches only the
  // context.
  auto labels = container.listen(exploreVenueLabelProvider, [](const auto&, const auto&) {});
  loop.runUntilIdle();
  ExploreContext context;
  context.venue = "cafe";
  answer(context);
  EXPECT_EQ(container.read(exploreVenueLabelProvider), std::nullopt) << "no taxonomy yet";
  // The first list holds the venues as key and label. The match is on the key "cafe", while the
  // result comes from the label, whose accent has to survive the lower-casing.
  repository->taxonomies.back().answer.complete(ChannelTaxonomy{{{"bar", "Bar"}, {"cafe", "Café"}}, {}, {}});
  loop.runUntilIdle();
  EXPECT_EQ(container.read(exploreVenueLabelProvider), "café");

  context.venue = "hotel";  // a venue the taxonomy does not list
  // Forces another context fetch without waiting for a timer, so that the new venue can be
  // delivered. The taxonomy stays loaded, which leaves the unknown key as the reason for the empty
  // label.
  container.invalidate(exploreContextProvider);
  loop.runUntilIdle();
  answer(context);
  EXPECT_EQ(container.read(exploreVenueLabelProvider), std::nullopt);
}

TEST_F(ExploreStateTest, EqualShelfQueriesShareOneFetch) {
  const ChannelQuery query{.venue = "spa", .pageSize = kShelfPageSize};
  auto a = container.listen(channelShelfProvider(query), [](const auto&, const auto&) {});
  // Built separately with the same fields, so finding the same entry rests on the queries being
  // equal and not on sharing one object.
  auto b = container.listen(channelShelfProvider(ChannelQuery{.venue = "spa", .pageSize = kShelfPageSize}),
                            [](const auto&, const auto&) {});
  loop.runUntilIdle();
  const auto asked = repository->pages.size();
  EXPECT_GE(asked, 1u);
  repository->pages.back().answer.complete(testing::page({"a", "b"}, 2, std::nullopt));
  loop.runUntilIdle();
  // Reading through the first query object returns the answered page, and the check after it shows
  // that reading sends no further request.
  EXPECT_EQ(container.read(channelShelfProvider(query)).settled()->playlists.size(), 2u);
  EXPECT_EQ(repository->pages.size(), asked);
}

TEST(ExploreLabels, GreetingFollowsTheSlotOrTheLocalHour) {
  const i18n::AppLocalizationsEn en;
  const auto localAt = [](int hour, int minute) {
    return date::local_days{date::year{2026} / 1 / 5} + std::chrono::hours(hour) + std::chrono::minutes(minute);
  };
  // The cases without a slot sit on both sides of the changes at 6, 11 and 17 o'clock. Those with
  // a slot use an hour that would greet differently, so they show that the slot wins.
  const struct {
    std::optional<TimeSlot> slot;
    int hour, minute;
    const char* greeting;
  } cases[] = {
      {std::nullopt, 16, 59, "Good afternoon"}, {std::nullopt, 21, 0, "Good evening"},
      {std::nullopt, 5, 59, "Good evening"},    {std::nullopt, 6, 0, "Good morning"},
      {std::nullopt, 10, 59, "Good morning"},   {std::nullopt, 11, 0, "Good afternoon"},
      {std::nullopt, 17, 0, "Good evening"},    {TimeSlot::morning, 22, 0, "Good morning"},
      {TimeSlot::midday, 8, 0, "Good afternoon"}, {TimeSlot::night, 12, 0, "Good evening"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(greetingFor(en, c.slot, localAt(c.hour, c.minute)), c.greeting) << c.hour << ":" << c.minute;
  }
  const i18n::AppLocalizationsVi vi;
  // Checks only that the greeting is translated, without tying the test to the wording.
  EXPECT_NE(greetingFor(vi, TimeSlot::morning, localAt(8, 0)), "Good morning");
  EXPECT_EQ(timeSlotLabel(en, TimeSlot::midday), "Midday");
  EXPECT_EQ(timeSlotLabel(en, TimeSlot::night), "Night");
}

TEST(ExploreLabels, SlotWindowWrapsMinutesOfTheDay) {
  // In the last row both values are whole days away from midnight: -1440 and 2880 each reduce to
  // minute 0.
  const struct {
    int start, end;
    const char* text;
  } cases[] = {
      {360, 630, "6:00 \u2013 10:30"},
      {1500, -60, "1:00 \u2013 23:00"},
      {0, 1439, "0:00 \u2013 23:59"},
      {-1440, 2880, "0:00 \u2013 0:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatSlotWindow(c.start, c.end), c.text);
}

}  // namespace
}  // namespace yosk::channels
