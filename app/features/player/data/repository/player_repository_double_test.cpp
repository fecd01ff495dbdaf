// The repository against the service double over the real Connect client:
// a seeded channel's context, the default context, and the errors as they
// arrive from the wire.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "core/utils/errors.h"
#include "features/player/data/repository/channel_playback_datasource.h"
#include "features/player/data/repository/player_repository_impl.h"
#include "features/player/domain/player_errors.h"
#include "testing/service/service_double_client.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using ::testing::ElementsAre;

// Runs the repository on a Qt event loop and HTTP client, so serialization, status codes and error
// mapping are exercised together. Each test starts from the seed in SetUp.
class PlayerRepositoryDoubleTest : public ::testing::Test {
 protected:
  // Runs before the first fixture object is built, so the Qt application exists by the time the
  // members below create their event loop and HTTP client.
  static void SetUpTestSuite() { network::testing::qtApp(); }
  void SetUp() override {
    // Clears what an earlier test left, such as the empty channel list seeded at the end of
    // ErrorsFromTheWire.
    double_.control("reset");
    // ch-spa comes first, which makes it the default channel. Its venues start with one that names
    // no gradient, and its third track repeats t1 with another title and 1 ms. ch-empty has no
    // entry under channelTracks.
    double_.control("seed", nlohmann::json{
                                {"channels",
                                 {{{"id", "ch-spa"},
                                   {"name", "Spa mornings"},
                                   {"description", "Calm"},
                                   {"artworkUrl", "https://img.example/spa.jpg"},
                                   {"venues", {"hotel", "spa"}}},
                                  {{"id", "ch-empty"}, {"name", "Nothing yet"}}}},
                                {"channelTracks",
                                 {{"ch-spa",
                                   {{{"id", "t1"}, {"title", "One"}, {"artist", "A"}, {"durationMs", 4000}},
                                    {{"id", "t2"},
                                     {"title", "Two"},
                                     {"artist", "B"},
                                     {"durationMs", 6000},
                                     {"artworkUrl", "https://img.example/t2.jpg"}},
                                    {{"id", "t1"}, {"title", "One again"}, {"durationMs", 1}}}}}}}
                                .dump());
  }

  // Records the error's text before get() is called, so a failed load is reported with its cause
  // and not only as a missing value.
  template <class T>
  T valueOf(const async::Future<T>& f) {
    EXPECT_TRUE(await(f, 10s));
    if (f.hasError()) ADD_FAILURE() << network::testing::UncaughtMessage(f.errorPtr());
    return f.get();
  }
  // Hands back the stored exception unopened, so that a test can check its text, its type or both.
  template <class T>
  std::exception_ptr errorOf(const async::Future<T>& f) {
    EXPECT_TRUE(await(f, 10s));
    return f.errorPtr();
  }

  // Declared ahead of the transport, whose initializer asks it for the base URL.
  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  // The datasource's client and the repository's own client share one transport, so fetches and
  // listings go to the same double.
  std::shared_ptr<PlayerRepository> repository_ = std::make_shared<PlayerRepositoryImpl>(
      std::make_shared<ChannelPlaybackDatasource>(music::v1::ChannelServiceClient(transport_)),
      music::v1::ChannelServiceClient(transport_));
};

TEST_F(PlayerRepositoryDoubleTest, ASeededChannelAndTheDefaultOne) {
  // The lambdas have different types, so each is wrapped in std::function to fit one list. Both
  // loads must give the same context, because ch-spa is the first channel listed.
  for (auto load : {std::function<async::Future<PlaybackContext>()>([&] { return repository_->loadContext("ch-spa"); }),
                    std::function<async::Future<PlaybackContext>()>([&] { return repository_->loadDefaultContext(); })}) {
    const auto context = valueOf(enter(load));
    EXPECT_EQ(context.channelId, "ch-spa");
    EXPECT_EQ(context.channelName, "Spa mornings");
    EXPECT_EQ(context.description, "Calm");
    EXPECT_EQ(context.artworkUrl, "https://img.example/spa.jpg");
    // Three tracks were seeded and the repeated t1 is dropped. The check is fatal because the
    // lines below index both remaining tracks.
    ASSERT_EQ(context.tracks.size(), 2u);
    // "One" with 4000 ms is the first t1; "One again" with 1 ms would mean the later copy had won.
    EXPECT_EQ(context.tracks[0].title, "One");
    EXPECT_EQ(context.tracks[0].duration, 4000ms);
    EXPECT_EQ(context.tracks[0].artworkUrl, std::nullopt);
    EXPECT_EQ(context.tracks[1].id, "t2");
    EXPECT_EQ(context.tracks[1].duration, 6000ms);
    EXPECT_EQ(context.tracks[1].artworkUrl, "https://img.example/t2.jpg");
    for (const auto& t : context.tracks) {
      // "hotel" is passed over and "spa" decides.
      EXPECT_EQ(t.cover, widgets::CoverGradient::spa);
      EXPECT_EQ(t.channelId, "ch-spa");
      EXPECT_EQ(t.playlistName, "Spa mornings");
    }
  }
}

TEST_F(PlayerRepositoryDoubleTest, ErrorsFromTheWire) {
  const auto empty = errorOf(enter([&] { return repository_->loadContext("ch-empty"); }));
  EXPECT_EQ(network::testing::UncaughtMessage(empty), "channel ch-empty has no tracks");
  EXPECT_THROW(std::rethrow_exception(empty), ChannelHasNoTracks);

  // This id is not in the seed, so the service answers with an error, which must keep its code
  // across the wire, unlike ch-empty, which is answered normally and fails only for want of
  // tracks.
  const auto missing = errorOf(enter([&] { return repository_->loadContext("ch-missing"); }));
  try {
    std::rethrow_exception(missing);
  } catch (const ConnectError& e) {
    EXPECT_EQ(e.code(), ConnectCode::notFound);
  } catch (...) {
    ADD_FAILURE() << network::testing::UncaughtMessage(missing);
  }

  // Replaces the channels from SetUp; while ch-spa was listed, the default load would succeed.
  double_.control("seed", R"({"channels": []})");
  const auto none = errorOf(enter([&] { return repository_->loadDefaultContext(); }));
  EXPECT_THROW(std::rethrow_exception(none), NoChannelsAvailable);
}

}  // namespace
}  // namespace yosk::player
