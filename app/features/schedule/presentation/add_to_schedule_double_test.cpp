// "Add to schedule" against the service double over the real Connect
// client: the channel is saved to the library, the slot is saved with the
// zone's template, and the double serves the new schedule afterwards; a
// slot that overlaps is kept in the draft and nothing is sent.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "core/time/app_minute_tick.h"
#include "core/time/testing/fake_app_lifecycle.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/schedule/presentation/add_to_schedule_flow.h"
#include "features/schedule/presentation/testing/fake_schedule_ui.h"
#include "features/schedule/testing/schedule_fixture.h"
#include "testing/service/service_double_client.h"

namespace yosk::schedule {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::scheduleSlot;

// The fixture's scripted repository seam, answered by the double.
class DoubleScheduleRepository final : public testing::ScriptedScheduleRepository {
 public:
  // Both overrides below forward to a real ScheduleRepository on this transport, so the calls
  // reach the double instead of the scripted answers.
  explicit DoubleScheduleRepository(std::shared_ptr<rpc::Transport> transport)
      : real_(music::v1::ScheduleServiceClient(std::move(transport))) {}
  async::Future<DeviceSchedule> getSchedule(std::string deviceId) override { return real_.getSchedule(deviceId); }
  async::Future<ScheduleSaveResult> setSchedule(std::string deviceId, DeviceSchedule draft,
                                                std::int64_t expectedVersion) override {
    return real_.setSchedule(deviceId, draft, expectedVersion);
  }

 private:
  ScheduleRepository real_;
};

// Sets up a fresh container per test over one transport, shared by the schedule and channel
// repositories, so both write to the same double and a test can inspect the result there.
class AddToScheduleDoubleTest : public ::testing::Test, public testing::ScheduleFixture {
 protected:
  // Runs before any fixture object is constructed, so qtApp is called ahead of the Qt event loop
  // and HTTP client members.
  static void SetUpTestSuite() { network::testing::qtApp(); }
  AddToScheduleDoubleTest() {
    // The double is not created by the fixture, so state and recorded requests from an earlier
    // test have to go before seeding.
    double_.control("reset");
    // Only zone-1 gets a schedule, and dev-1 inherits it as a template. Mask 31 is Monday to
    // Friday, from 420 (07:00) to 1320 (22:00); both tests pick their slot relative to this one.
    double_.control(
        "seed",
        json{{"devices", {{{"id", "dev-1"}, {"zoneId", "zone-1"}}}},
             {"zoneSchedules",
              {{"zone-1",
                {{"enabled", true},
                 {"timezone", "Asia/Ho_Chi_Minh"},
                 {"entries", {{{"dowMask", 31}, {"startMinute", 420}, {"endMinute", 1320}, {"channelId", "lounge"}}}}}}}},
             {"channels",
              {{{"id", "lounge"}, {"name", "Lounge"}, {"saved", true}, {"trackCount", 3}},
               {{"id", "jazz"}, {"name", "Jazz nights"}, {"saved", false}, {"trackCount", 5}}}}}
            .dump());
    repository = std::make_shared<DoubleScheduleRepository>(transport);
    container = std::make_unique<di::ProviderContainer>(overrides(
        {time::appLifecycleProvider.overrideWithValue(std::static_pointer_cast<time::AppLifecycle>(lifecycle)),
         channels::channelsRepositoryProvider.overrideWithValue(std::static_pointer_cast<channels::ChannelsRepository>(
             std::make_shared<channels::ChannelsRepositoryImpl>(
                 std::make_shared<const channels::ChannelsRemoteDatasource>(transport))))}));
  }
  ~AddToScheduleDoubleTest() override {
    // Closing the messages lets a flow with a pinned one drop its editor subscription while the
    // container still exists.
    messenger->closeAll();
    // The condition never becomes true, so this is a plain 20 ms wait in which pending callbacks
    // can run before the container goes.
    network::testing::spinUntil([] { return false; }, 20ms);
    container.reset();
  }

  void run(channels::Playlist playlist, ScheduleEntry slot) {
    // Set before the flow starts, because the flow opens the form by itself and takes this as the
    // user's answer.
    form.answer = slot;
    auto flow = network::testing::enter([&] {
      AddToScheduleContext c;
      c.container = container.get();
      c.messenger = messenger;
      c.replaceLocation = [](const std::string&) {};
      c.localizations = &en;
      c.scheduleRoute = "/schedule";
      c.mounted = [] { return true; };
      c.openForm = form.opener();
      return addChannelToSchedule(std::move(c), "dev-1", std::move(playlist));
    });
    ASSERT_TRUE(network::testing::await(flow, 10s));
    // Failed loads and saves end as messages inside the flow, so an error on the future is one it
    // did not expect.
    ASSERT_FALSE(flow.hasError()) << network::testing::UncaughtMessage(flow.errorPtr());
  }
  std::vector<std::string> calls() {
    std::vector<std::string> out;
    const auto state = json::parse(double_.control("state"));  // the loop below must not outlive it
    for (const auto& r : state["requests"]) out.push_back(r.value("call", ""));
    return out;
  }

  const i18n::AppLocalizationsEn en;
  std::shared_ptr<time::testing::FakeAppLifecycle> lifecycle = std::make_shared<time::testing::FakeAppLifecycle>();
  // Must stay above transport: members are initialised in declaration order, and transport asks
  // this client for its base URL.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop qtLoop;
  std::shared_ptr<rpc::Transport> transport =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  std::shared_ptr<testing::FakeMessenger> messenger = std::make_shared<testing::FakeMessenger>();
  testing::FakeEntryForm form;
  std::unique_ptr<di::ProviderContainer> container;
};

// Mask 96 is Saturday and Sunday, so the slot misses the weekday template and the save goes
// through. The playlist is not marked as saved, so the flow saves it to the library first, which
// the message text confirms.
TEST_F(AddToScheduleDoubleTest, TheAddedSlotIsSavedAndServedByTheService) {
  channels::Playlist jazz;
  jazz.id = "jazz";
  jazz.name = "Jazz nights";
  run(jazz, scheduleSlot(96, 1080, 1380, "jazz", 60));
  EXPECT_EQ(messenger->texts(), std::vector<std::string>{"Saved to your library and added to schedule"});

  // The auto copies the inner object out of the temporary document, so the reference taken in the
  // next line stays valid.
  const auto state = json::parse(double_.control("state"))["state"];
  const auto& saved = state["schedules"]["dev-1"];
  EXPECT_EQ(saved["version"], "2");  // the zone's template was version 1
  // Two entries mean the zone's slot was carried into the device's own schedule, with the new one
  // after it at index 1.
  ASSERT_EQ(saved["entries"].size(), 2u);
  EXPECT_EQ(saved["entries"][1]["channelId"], "jazz");
  EXPECT_EQ(saved["entries"][1]["startMinute"], 1080);
  bool inLibrary = false;
  for (const auto& c : state["channels"]) inLibrary = inLibrary || (c["id"] == "jazz" && c["saved"] == true);
  EXPECT_TRUE(inLibrary);

  // The JSON above shows what the double stored; this read shows that it decodes into an equal
  // entry, with the version as a number.
  auto served = network::testing::enter([&] { return repository->getSchedule("dev-1"); });
  ASSERT_TRUE(network::testing::await(served, 10s));
  ASSERT_FALSE(served.hasError());
  const auto schedule = served.get();
  EXPECT_EQ(schedule.version, 2);
  ASSERT_EQ(schedule.entries.size(), 2u);
  EXPECT_EQ(schedule.entries[1], scheduleSlot(96, 1080, 1380, "jazz", 60));
}

// Monday 600 to 700 lies inside the template's 420 to 1320, so the save is refused as an overlap,
// which is a fixable error and offers the way to the draft. The playlist is already saved, so no
// library call is due either.
TEST_F(AddToScheduleDoubleTest, AnOverlappingSlotIsNeverSent) {
  channels::Playlist lounge;
  lounge.id = "lounge";
  lounge.name = "Lounge";
  lounge.saved = true;
  run(lounge, scheduleSlot(1, 600, 700, "lounge"));
  ASSERT_EQ(messenger->shown.size(), 1u);
  EXPECT_EQ(messenger->shown[0].bar.actionLabel, "Open schedule");
  const auto sent = calls();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ScheduleService/SetSchedule"), 0);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "ChannelService/SaveChannel"), 0);
  // The seed holds a schedule for the zone only, so an entry for dev-1 could come only from a
  // save.
  EXPECT_FALSE(json::parse(double_.control("state"))["state"]["schedules"].contains("dev-1"));
}

}  // namespace
}  // namespace yosk::schedule
