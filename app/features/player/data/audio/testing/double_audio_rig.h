#pragma once
// The sink rig with the service double: its control and audio clients, its
// test root trusted by the app's audio clients created after SetUp, the
// Connect transport and the stream authorisation repository over it, a
// temporary folder, and the host's cache stack (vault, cache, transfer
// coordinator and one participant's port) once openCacheStack ran. The
// double is reset before each test; a test seeds what it needs.
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/testing/memory_secure_storage.h"
#include "core/network/testing/qt_test_support.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/audio/testing/sink_audio_rig.h"
#include "features/player/data/cache/content_key_vault.h"
#include "features/player/data/cache/stream_authorization_repository.h"
#include "features/player/data/cache/track_cache_manager.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "testing/service/service_double_client.h"

namespace yosk::player::testing {

class DoubleAudioRig : public SinkAudioRig {
 protected:
  using SinkAudioRig::SinkAudioRig;

  void SetUp() override {
    SinkAudioRig::SetUp();
    if (HasFatalFailure()) return;
    ::setenv(network::kExtraRootCertVariable, audio_.caFile.c_str(), 1);
    double_.control("reset");
  }

  void TearDown() override {
    SinkAudioRig::TearDown();
    ::unsetenv(network::kExtraRootCertVariable);
  }

  nlohmann::json audioState() { return nlohmann::json::parse(double_.control("state")); }

  // Opens the vault over the rig's secure storage and loads a 1 GiB cache in
  // the temporary folder. Call with ASSERT_NO_FATAL_FAILURE.
  void openCacheStack() {
    using network::testing::await;
    using network::testing::enter;
    using network::testing::UncaughtMessage;
    auto vault = enter([this] { return cache::openContentKeyVault(secrets_); });
    ASSERT_TRUE(await(vault));
    ASSERT_EQ(UncaughtMessage(vault.errorPtr()), "no error");
    vault_ = vault.get();
    auto loaded = enter([this] { return cache::TrackCacheManager::load(dir_ / "audio_cache", vault_, 1LL << 30); });
    ASSERT_TRUE(await(loaded));
    ASSERT_EQ(UncaughtMessage(loaded.errorPtr()), "no error");
    cache_ = loaded.get();
  }

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  yosk::testing::ServiceDoubleAudio audio_ = yosk::testing::ServiceDoubleAudio::fromEnvironment();
  storage::testing::TempDir dir_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  std::shared_ptr<cache::StreamAuthorizationRepositoryImpl> repository_ =
      std::make_shared<cache::StreamAuthorizationRepositoryImpl>(
          music::v1::CatalogServiceClient(transport_), music::v1::PlaybackServiceClient(transport_),
          [](std::string, cache::TrackGainRecord) { return async::Future<void>::value(); }, playerLogger());
  std::shared_ptr<network::testing::MemorySecureStorage> secrets_ =
      std::make_shared<network::testing::MemorySecureStorage>();
  std::shared_ptr<cache::ContentKeyVault> vault_;
  std::shared_ptr<cache::TrackCacheManager> cache_;
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator_ = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<cache::TransferParticipantPort> port_ =
      std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"host-1", "dev-a", 1, 1});
};

}  // namespace yosk::player::testing
