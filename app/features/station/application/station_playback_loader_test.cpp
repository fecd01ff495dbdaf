// Station chains from the service: the clock offset measured over the call,
// the service's refusals as one exception, and the stored chain as the
// fallback when the service cannot be reached.
#include "features/station/application/station_playback_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/http/transport_errors.h"
#include "features/station/application/testing/fake_station_remote.h"
#include "features/station/data/station_proto_mapping.h"
#include "features/station/data/testing/memory_station_day_store.h"
#include "features/station/domain/testing/station_days.h"

namespace yosk::station {
namespace {

using namespace std::chrono_literals;
using testing::answerWith;
using testing::at;
using testing::twoBlockDay;

std::exception_ptr connectError(ConnectCode code) { return std::make_exception_ptr(ConnectError(code, "refused")); }
std::exception_ptr offline() { return std::make_exception_ptr(network::SocketError("network unreachable")); }

class StationLoaderTest : public ::testing::Test {
 protected:
  template <class T>
  T settle(async::Future<T> f) {
    loop.advance(5s);
    return async::testing::settle(loop, std::move(f));
  }
  template <class T>
  std::exception_ptr settleError(async::Future<T> f) {
    loop.advance(5s);
    return async::testing::settleError(loop, std::move(f));
  }

  async::ManualEventLoop loop{std::chrono::time_point_cast<async::WallClock::duration>(at())};
  std::shared_ptr<testing::FakeStationRemote> remote = std::make_shared<testing::FakeStationRemote>();
  std::shared_ptr<StationRepositoryImpl> repository =
      std::make_shared<StationRepositoryImpl>(remote, stationDeviceNow);
  std::shared_ptr<testing::MemoryStationDayStore> store = std::make_shared<testing::MemoryStationDayStore>();
  std::optional<std::string> pairedDevice = "dev-1";
  std::shared_ptr<logging::AppLogger> appLogger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<StationPlaybackCache> cache = std::make_shared<StationPlaybackCache>(
      [this] { return pairedDevice; },
      [this] { return async::Future<std::shared_ptr<StationDayStore>>::value(store); },
      appLogger->scoped(logging::LogProvenance::device("host-1", "dev-1")));
  StationPlaybackLoader loader{repository, cache};
};

TEST_F(StationLoaderTest, TheOffsetIsTheResolutionTimeMinusTheCallsMidpoint) {
  auto served = twoBlockDay();
  served.resolvedAt = at(5s);
  remote->answers.push_back({answerWith(served), 2s});
  const auto day = settle(repository->getStationPlayback("st-1"));
  EXPECT_EQ(day.serverClockOffset, 4s);
  EXPECT_EQ(day.resolvedAt, at(5s));
  EXPECT_EQ(day.blocks, served.blocks);
  EXPECT_EQ(day.tracks, served.tracks);
  EXPECT_EQ(day.chainLocalDate, served.chainLocalDate);
}

TEST_F(StationLoaderTest, RefusalsBecomeStationUnavailableAndOtherErrorsPassThrough) {
  struct Case {
    const char* name;
    std::variant<music::v1::GetStationPlaybackResponse, std::exception_ptr> reply;
    bool unavailable;
  };
  const std::vector<Case> cases = {
      {"no playback", music::v1::GetStationPlaybackResponse(), true},
      {"not found", connectError(ConnectCode::notFound), true},
      {"permission denied", connectError(ConnectCode::permissionDenied), true},
      {"failed precondition", connectError(ConnectCode::failedPrecondition), true},
      {"unavailable", connectError(ConnectCode::unavailable), false},
      {"deadline exceeded", connectError(ConnectCode::deadlineExceeded), false},
      {"socket", offline(), false},
  };
  for (const auto& c : cases) {
    remote->answers.push_back({c.reply});
    const auto error = settleError(repository->getStationPlayback("st-1"));
    ASSERT_TRUE(error) << c.name;
    try {
      std::rethrow_exception(error);
    } catch (const StationUnavailableException& e) {
      EXPECT_TRUE(c.unavailable) << c.name;
      EXPECT_STREQ(e.what(), "StationUnavailableException(st-1)");
    } catch (...) {
      EXPECT_FALSE(c.unavailable) << c.name;
    }
  }
}

TEST_F(StationLoaderTest, AMalformedPlaybackIsAFormatError) {
  auto noResolvedAt = testing::playbackOf(twoBlockDay());
  noResolvedAt.clear_resolved_at();
  EXPECT_THROW(stationDayFromProto(noResolvedAt, at()), FormatError);
  auto outOfPool = testing::playbackOf(twoBlockDay());
  outOfPool.mutable_blocks(1)->set_track_indexes(0, 3);
  try {
    stationDayFromProto(outOfPool, at());
    ADD_FAILURE() << "no error";
  } catch (const FormatError& e) {
    EXPECT_STREQ(e.what(), "station playback for st-1 has block track indexes inconsistent with its 3-track pool");
  }
}

TEST_F(StationLoaderTest, EveryFetchedChainIsKeptAsThePlayersChain) {
  remote->answers.push_back({answerWith(twoBlockDay("st-1", 6))});
  const auto result = settle(loader.loadFresh("st-1"));
  ASSERT_TRUE(std::holds_alternative<StationLoaded>(result));
  EXPECT_EQ(store->load("dev-1")->stationVersion, 6);
}

TEST_F(StationLoaderTest, OnlyTheCacheFallbackAnswersFromTheStoredChainOfTheSameStation) {
  struct Case {
    const char* name;
    std::optional<std::string> storedStation;
    std::exception_ptr failure;
    bool fresh;
    const char* expected;  // "stored", "unpublished" or "error"
  };
  const std::vector<Case> cases = {
      {"offline, same station", "st-1", offline(), false, "stored"},
      {"offline, other station", "st-2", offline(), false, "error"},
      {"offline, nothing stored", std::nullopt, offline(), false, "error"},
      {"refused, same station stored", "st-1", connectError(ConnectCode::notFound), false, "unpublished"},
      {"fresh, offline, same station", "st-1", offline(), true, "error"},
      {"fresh, refused", "st-1", connectError(ConnectCode::notFound), true, "unpublished"},
  };
  for (const auto& c : cases) {
    store->days.clear();
    if (c.storedStation) store->days["dev-1"] = twoBlockDay(*c.storedStation, 3);
    remote->answers.push_back({c.failure});
    auto loading = c.fresh ? loader.loadFresh("st-1") : loader.loadWithCacheFallback("st-1");
    loop.advance(5s);
    ASSERT_TRUE(loading.isCompleted()) << c.name;
    std::string outcome = "error";
    if (!loading.errorPtr()) {
      const auto result = loading.get();
      outcome = std::holds_alternative<StationLoaded>(result) ? "stored" : "unpublished";
    }
    EXPECT_EQ(outcome, c.expected) << c.name;
  }
}

TEST_F(StationLoaderTest, WithoutAPairedPlayerTheCacheDoesNothing) {
  pairedDevice.reset();
  store->days["dev-1"] = twoBlockDay();
  EXPECT_FALSE(settle(cache->cachedFor("st-1")));
  settle(cache->persist(twoBlockDay("st-9")));
  settle(cache->clear());
  EXPECT_EQ(store->days.at("dev-1").stationId, "st-1");
}

}  // namespace
}  // namespace yosk::station
