// Cover artwork from the service double: a channel's artwork address points
// at the double's HTTPS listener, and a cover drawn with it loads the image
// through the app's HTTP client (trusting the double's test root as the app
// does when told to); a missing image or a plain-http address keeps the
// gradient. Saving such a channel answers it as the service would.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/async/qt_event_loop.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/qt_test_support.h"
#include "core/widgets/testing/gui_test_support.h"
#include "features/channels/data/channels_repository_impl.h"
#include "features/channels/presentation/channels_qml.h"
#include "testing/service/service_double_client.h"

namespace yosk::channels {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class ChannelsArtworkDoubleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ::setenv("YOSK_EXTRA_ROOT_CERT", yosk::testing::ServiceDoubleAudio::fromEnvironment().caFile.c_str(), 1);
    widgets::testing::guiTestApp();
  }
  void SetUp() override {
    double_.control("reset");
    json channels = json::array({{{"id", "art-1"}, {"name", "With art"}, {"artworkPath", "/artwork/art-1.png"}},
                                 {{"id", "art-2"}, {"name", "Without"}}});
    double_.control("seed", json{{"channels", channels}}.dump());
  }

  // Whether a cover with that address ends up showing its image.
  bool coverShows(const std::string& url, std::chrono::milliseconds wait) {
    QQmlComponent component(&engine_);
    component.setData(R"(
      import QtQuick
      import Yosk.Widgets
      Window { visible: true; width: 200; height: 200; property alias cover: cover
               CoverArt { id: cover; size: 160 } })",
                      QUrl("qrc:/test/ArtworkTest.qml"));
    std::unique_ptr<QObject> window(component.create());
    EXPECT_TRUE(window) << component.errorString().toStdString();
    if (!window) return false;
    auto* cover = window->property("cover").value<QObject*>();
    cover->setProperty("imageUrl", QString::fromStdString(url));
    return widgets::testing::waitUntil([&] { return cover->property("showingImage").toBool(); },
                                       static_cast<int>(wait.count()));
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  async::QtEventLoop loop_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  std::shared_ptr<ChannelsRepository> channels_ =
      std::make_shared<ChannelsRepositoryImpl>(std::make_shared<const ChannelsRemoteDatasource>(transport_));
  QQmlEngine engine_;
};

TEST_F(ChannelsArtworkDoubleTest, ArtworkComesFromTheDoubleThroughTheAppsClient) {
  installChannelsQml(engine_);
  auto listing = network::testing::enter([&] { return channels_->listChannels({.pageSize = 10}); });
  ASSERT_TRUE(network::testing::await(listing, 10s));
  const auto page = listing.get();
  ASSERT_EQ(page.playlists.size(), 2u);
  const auto audio = yosk::testing::ServiceDoubleAudio::fromEnvironment();
  const auto art = page.playlists[0].artworkUrl;
  EXPECT_EQ(art, "https://127.0.0.1:" + std::to_string(audio.port) + "/artwork/art-1.png");
  EXPECT_EQ(page.playlists[1].artworkUrl, "");

  // A saved channel with artwork is answered in the service's own form.
  auto saving = network::testing::enter([&] { return channels_->saveChannel("art-1"); });
  ASSERT_TRUE(network::testing::await(saving, 10s));
  EXPECT_FALSE(saving.hasError());

  EXPECT_TRUE(coverShows(art, 10s)) << art;
  EXPECT_FALSE(coverShows("https://127.0.0.1:" + std::to_string(audio.port) + "/artwork/none.png", 1500ms));
  EXPECT_FALSE(coverShows("http://127.0.0.1:" + std::to_string(audio.port) + "/artwork/art-1.png", 1500ms));
}

}  // namespace
}  // namespace yosk::channels
