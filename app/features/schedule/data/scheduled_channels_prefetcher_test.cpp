#include "features/schedule/data/scheduled_channels_prefetcher.h"

#include <gtest/gtest.h>

#include <map>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/schedule/testing/log_lines.h"
#include "features/schedule/testing/memory_preferences_store.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono;

player::PlaybackContext context(const std::string& channel, const std::string& name, int trackCount = 1) {
  player::PlaybackContext c;
  c.channelId = channel;
  c.channelName = name;
  for (int i = 0; i < trackCount; ++i) {
    player::PlayerTrack t;
    t.id = channel + "-t" + std::to_string(i);
    t.title = "Title";
    t.artist = "Artist";
    t.playlistName = name;
    t.channelId = channel;
    t.cover = widgets::CoverGradient::spa;
    t.duration = microseconds(215'500'700);
    c.tracks.push_back(t);
  }
  return c;
}

class PrefetcherTest : public ::testing::Test {
 protected:
  PrefetcherTest() {
    logger->addSink(sink);
    prefetcher = std::make_shared<ScheduledChannelsPrefetcher>(
        preferences,
        [this](const std::string& id) -> async::Future<player::PlaybackContext> {
          fetched.push_back(id);
          auto it = service.find(id);
          if (it == service.end()) return async::Future<player::PlaybackContext>::error(std::runtime_error("offline"));
          return async::Future<player::PlaybackContext>::value(it->second);
        },
        logger->scoped(logging::singleDeviceProcessProvenance()), "yosk_schedule_channel_cache_v1.dev-1");
  }
  std::optional<player::PlaybackContext> cached(const std::string& id) {
    return async::testing::settle(loop, prefetcher->cachedContext(id));
  }
  void refresh(std::vector<std::string> ids) { async::testing::settle(loop, prefetcher->refresh(std::move(ids))); }
  std::string stored() { return preferences->getString(prefetcher->storageKey()).value_or("<none>"); }

  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<storage::SharedPreferences> preferences = testing::memoryPreferences();
  std::map<std::string, player::PlaybackContext> service;
  std::vector<std::string> fetched;
  std::shared_ptr<ScheduledChannelsPrefetcher> prefetcher;
};

TEST_F(PrefetcherTest, FailedFetchKeepsOnlyAPriorContext) {
  service = {{"A", context("A", "Alpha")}, {"B", context("B", "Bravo")}};
  refresh({"A", "B"});
  service = {{"A", context("A", "Alpha 2")}};
  refresh({"A", "", "B", "C"});
  EXPECT_EQ(fetched, (std::vector<std::string>{"A", "B", "A", "B", "C"}));
  EXPECT_EQ(cached("A")->channelName, "Alpha 2");
  EXPECT_EQ(cached("B")->channelName, "Bravo");
  EXPECT_FALSE(cached("C"));
  EXPECT_EQ(testing::countMessages(*sink, "schedule: prefetch failed for channel B (keeping prior cache)"), 1);

  // Channels left out of the set are dropped.
  refresh({"A"});
  EXPECT_FALSE(cached("B"));
  refresh({});
  EXPECT_EQ(stored(), R"({"schemaVersion":1,"channels":{}})");
}

TEST_F(PrefetcherTest, DocumentShapeAndWholeMillisecondDurations) {
  auto a = context("A", "Alpha");
  a.artworkUrl = "https://art/a.jpg";
  service = {{"A", a}};
  refresh({"A"});
  EXPECT_EQ(stored(),
            R"({"schemaVersion":1,"channels":{"A":{"channelId":"A","channelName":"Alpha","description":"",)"
            R"("artworkUrl":"https://art/a.jpg","tracks":[{"id":"A-t0","title":"Title","artist":"Artist",)"
            R"("playlistName":"Alpha","channelId":"A","cover":"spa","durationMs":215500,"artworkUrl":null}]}}})");
  auto back = cached("A");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->tracks[0].duration, milliseconds(215500));
  EXPECT_FALSE(back->isStationContext);
  EXPECT_FALSE(back->tracks[0].live);
}

TEST_F(PrefetcherTest, DamagedDocuments) {
  const std::string good = R"("G":{"channelId":"G","channelName":"Good","description":null,"artworkUrl":null,"tracks":[)"
                           R"({"id":"g","title":"t","artist":"a","playlistName":"Good","channelId":"G","cover":"gym","durationMs":1}]})";
  struct Case {
    std::string text;
    bool goodReadable;
    bool warned;
  } cases[] = {
      {"{" + std::string(R"("schemaVersion":1,"channels":{)") + good + "}}", true, false},
      // A track whose cover names no gradient loses only its channel.
      {R"({"schemaVersion":1,"channels":{"X":{"channelId":"X","channelName":"X","tracks":[{"id":"x","title":"t","artist":"a","playlistName":"X","channelId":"X","cover":"disco","durationMs":1}]},)" +
           good + "}}",
       true, false},
      {R"({"schemaVersion":2,"channels":{)" + good + "}}", false, false},
      {R"({"schemaVersion":1,"channels":[]})", false, false},
      {"not json", false, true},
      {R"({"schemaVersion":1,"channels":{"X":{"channelId":"X","channelName":"X","description":5,"tracks":[]},)" + good + "}}",
       false, true},
  };
  for (const auto& c : cases) {
    sink->records.clear();
    async::testing::settle(loop, preferences->setString(prefetcher->storageKey(), c.text));
    EXPECT_EQ(cached("G").has_value(), c.goodReadable) << c.text;
    EXPECT_EQ(testing::countMessages(*sink, "schedule: prefetch cache corrupt, treating as empty"), c.warned ? 1 : 0) << c.text;
  }
  async::testing::settle(loop, prefetcher->clear());
  EXPECT_EQ(stored(), "<none>");
}

}  // namespace
}  // namespace yosk::schedule
