// The download widgets' models over a player's own container: a playlist's
// button hands its tracks to that player's downloads controller and then
// shows the controller's progress and result.
#include "features/downloads/presentation/binding/player_downloads_models.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "core/widgets/qml_module.h"
#include "features/downloads/presentation/downloads_model.h"
#include "features/player/data/downloads/testing/downloads_fixture.h"

namespace yosk::downloads {
namespace {

namespace pd = player::downloads;

// Gives just the keys this test needs; playerTrackFromMap reads the absent artist and playlistName
// as empty strings.
QVariantMap trackMap(const std::string& id) {
  return {{"id", QString::fromStdString(id)}, {"title", "Title"}, {"channelId", "ch-1"}};
}

class PlayerDownloadsModelsTest : public pd::testing::DownloadsFixture {
 protected:
  void SetUp() override {
    DownloadsFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // No store: the storage card is not what these tests look at.
    start({storage::sharedPreferencesProvider.overrideWith([](di::Ref) {
      return async::Future<std::shared_ptr<storage::SharedPreferences>>::error(StateError("no preferences"));
    })});
    // Built after start(), because the models bind to the fixture's container as soon as they are
    // constructed.
    models = std::make_unique<PlayerDownloadsModels>(*container, logger->scoped(logging::singleDeviceProcessProvenance()),
                                                     widgets::qmlLocalizations());
    loop.runUntilIdle();
  }
  void TearDown() override {
    // The models refer to the container, so they go before the base fixture is torn down.
    models.reset();
    DownloadsFixture::TearDown();
  }
  // The property is typed QObject*; the cast holds because PlayerDownloadsModels::list() returns
  // the DownloadsModel of its models_.
  DownloadsModel& list() { return *static_cast<DownloadsModel*>(models->list()); }
  QString kindOf(const QVariantList& tracks) { return list().playlistButton(tracks).value("kind").toString(); }

  // QCoreApplication keeps a reference to argc, so argc is declared before app and outlives it.
  int argc = 0;
  QCoreApplication app{argc, nullptr};
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::unique_ptr<PlayerDownloadsModels> models;
};

TEST_F(PlayerDownloadsModelsTest, APlaylistsButtonDownloadsThroughThePlayersControllerAndFollowsIt) {
  const QVariantList tracks{trackMap("a"), trackMap("b")};
  EXPECT_EQ(kindOf(tracks), "download");
  ASSERT_NE(models->storage(), nullptr);

  list().downloadAll(tracks);
  // The request passes through QtEventLoop::dispatch and the launcher, so the loop must run before
  // its effect can be checked.
  loop.runUntilIdle();
  EXPECT_EQ(controller()->statusOf("a").state, pd::TrackDownloadState::downloading);
  // Neither track is downloaded yet, but one running download is enough for the ring, here at 0 of
  // 2.
  EXPECT_EQ(kindOf(tracks), "progress");

  downloader->succeed(0);
  loop.runUntilIdle();
  downloader->succeed(1);
  loop.runUntilIdle();
  // The badge needs both tracks: with one downloaded and the other still queued or downloading,
  // the kind would be "progress" at 0.5.
  EXPECT_EQ(kindOf(tracks), "downloaded");
  EXPECT_EQ(list().trackButton("a").value("kind").toString(), "downloaded");
}

}  // namespace
}  // namespace yosk::downloads
