// trackDownloaderProvider in a container whose collaborators are overridden:
// a real cache and vault in a temporary folder, fake authorisations and fake
// audio clients, on the virtual clock.
#include "features/player/data/cache/track_downloader_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/network/testing/fake_http_client.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/testing/fetch_policy_fixture.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"

namespace yosk::player::cache {
namespace {

using network::testing::FakeHttpClient;

// Holds the container under test and the fakes it is built over. The overrides hand out the
// fixture's own objects, so a test looks at the same repository, coordinator and clients that the
// provider uses.
class TrackDownloaderProviderTest : public testing::TrackCacheFixture {
 protected:
  TrackDownloaderProviderTest() {
    EXPECT_EQ(load(), "none");
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        trackCacheManagerProvider.overrideWithValue(manager),
        streamAuthorizationRepositoryProvider.overrideWithValue(
            std::static_pointer_cast<StreamAuthorizationRepository>(repository)),
        trackTransferCoordinatorProvider.overrideWithValue(coordinator),
        transferParticipantPortProvider.overrideWithValue(port),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(
            logging::AppLogger::installed()->scoped(logging::LogProvenance::device("host-1", "dev-1"))),
        audioHttpClientFactoryProvider.overrideWithValue(
            AudioHttpClientFactory([this]() -> async::Future<std::shared_ptr<network::HttpClient>> {
              // Each call of the factory adds a client, so the length of clients tells how often
              // the provider asked for one.
              clients.push_back(std::make_shared<FakeHttpClient>());
              return async::Future<std::shared_ptr<network::HttpClient>>::value(clients.back());
            })),
    });
  }
  // Disposes first, so that the shutdown is under way, then settles what the clients still have
  // open and runs the loop until it is idle. The trap is read last, when late errors have had
  // their chance to arrive. container is null if the test has already reset it.
  ~TrackDownloaderProviderTest() override {
    if (container) container->dispose();
    for (const auto& client : clients) client->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<testing::FakeStreamAuthorizationRepository> repository =
      std::make_shared<testing::FakeStreamAuthorizationRepository>();
  std::shared_ptr<TrackTransferCoordinator> coordinator = std::make_shared<TrackTransferCoordinator>();
  std::shared_ptr<TransferParticipantPort> port =
      std::make_shared<TransferParticipantPort>(TransferParticipant{"host-1", "dev-1", 1, 1});
  std::vector<std::shared_ptr<FakeHttpClient>> clients;
  std::unique_ptr<di::ProviderContainer> container;
};

TEST_F(TrackDownloaderProviderTest, FetchesOverItsOwnClientAndClosesItOnceItsWorkEndedOnDispose) {
  // Reading the future starts the provider, and settle runs the loop through its awaits.
  auto downloader = async::testing::settle(loop, container->read(trackDownloaderProvider.future()));
  ASSERT_TRUE(downloader);
  ASSERT_EQ(clients.size(), 1u);

  // This token is never cancelled, so the cancellation expected at the end can only come from
  // disposing the container.
  auto cancellation = std::make_shared<EncryptedFetchCancellation>();
  auto done = downloader->fetch("t1", cancellation, EncryptedFetchPurpose::explicitDownload, AudioQuality::mp3128);
  loop.runUntilIdle();
  ASSERT_EQ(repository->calls.size(), 1u);
  StreamAuthorization a;
  a.trackId = "t1";
  a.url = testing::kAudioUrl;
  repository->calls[0]->answer.complete(a);
  loop.runUntilIdle();
  ASSERT_EQ(clients[0]->exchanges.size(), 1u) << "the request went through the downloader's client";

  // The request is still unanswered here. The container is destroyed before the loop runs again,
  // so whatever the shutdown has queued must finish without it: the fetch fails as cancelled, its
  // request is aborted and the client is closed.
  container->dispose();
  container.reset();
  loop.runUntilIdle();
  EXPECT_EQ(testing::errorText(done.errorPtr()), "encrypted fetch for t1 was canceled");
  EXPECT_TRUE(clients[0]->exchanges[0]->aborted);
  EXPECT_TRUE(clients[0]->closed);
}

}  // namespace
}  // namespace yosk::player::cache
