// The demo venue the service double starts with (what scripts/run meets)
// plays at every hour of the week: the schedule a player of its zone reads
// through the app's repository is valid and switched on, and each quarter
// hour of the week falls in a slot whose channel has tracks.
#include <gtest/gtest.h>

#include <date/tz.h>
#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "features/schedule/data/schedule_repository.h"
#include "features/schedule/domain/schedule_evaluation.h"
#include "features/schedule/domain/schedule_validation.h"
#include "testing/service/service_double_client.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(DemoVenueScheduleTest, EveryQuarterHourOfTheWeekPlaysAChannelWithTracks) {
  network::testing::qtApp();
  async::QtEventLoop qtLoop;
  auto double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  double_.control("reset");
  double_.control("seedDemo");
  const auto demo = json::parse(double_.control("state"))["state"];
  ASSERT_FALSE(demo["zones"].empty());
  double_.control("seed",
                  json{{"devices", {{{"id", "demo-player"}, {"zoneId", demo["zones"][0]["id"]}}}}}.dump());

  auto transport =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  ScheduleRepository repository{music::v1::ScheduleServiceClient(transport)};
  auto served = network::testing::enter([&] { return repository.getSchedule("demo-player"); });
  ASSERT_TRUE(network::testing::await(served, 10s));
  ASSERT_FALSE(served.hasError());
  const auto schedule = served.get();
  EXPECT_TRUE(schedule.enabled);
  EXPECT_EQ(validateEntries(schedule.allEntries()), std::nullopt);
  const auto* zone = date::locate_zone(schedule.timezone);

  // 5 January 2026 is a Monday.
  const auto monday = date::local_days{date::year{2026} / 1 / 5};
  std::vector<std::string> silent;
  for (auto at = 0min; at < date::days{7}; at += 15min) {
    const date::local_seconds local = monday + at;
    const auto occupancy = desiredAt(schedule.allEntries(), ZonedTime(zone, local));
    const auto& tracks = demo["channelTracks"].value(occupancy.channelId, json::array());
    if (occupancy.isGap() || tracks.empty()) silent.push_back(date::format("%a %H:%M", local));
  }
  EXPECT_EQ(silent, std::vector<std::string>{});
  double_.control("reset");
}

}  // namespace
}  // namespace yosk::schedule
