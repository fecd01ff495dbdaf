#pragma once
// The sink rig with the service double: its control and audio clients, its
// test root trusted by the app's audio clients created after SetUp, the
// Connect transport and the stream authorisation repository over it, and a
// temporary folder. The double is reset before each test; a test seeds what
// it needs.
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/rpc/connect_transport.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/audio/testing/sink_audio_rig.h"
#include "features/player/data/cache/stream_authorization_repository.h"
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

  yosk::testing::ServiceDoubleClient double_ = yosk::testing::ServiceDoubleClient::fromEnvironment();
  yosk::testing::ServiceDoubleAudio audio_ = yosk::testing::ServiceDoubleAudio::fromEnvironment();
  storage::testing::TempDir dir_;
  std::shared_ptr<rpc::Transport> transport_ =
      std::make_shared<network::ConnectTransport>(double_.baseUrl(), std::make_shared<network::QtHttpClient>());
  std::shared_ptr<cache::StreamAuthorizationRepositoryImpl> repository_ =
      std::make_shared<cache::StreamAuthorizationRepositoryImpl>(
          music::v1::CatalogServiceClient(transport_), music::v1::PlaybackServiceClient(transport_),
          [](std::string, cache::TrackGainRecord) { return async::Future<void>::value(); }, playerLogger());
};

}  // namespace yosk::player::testing
