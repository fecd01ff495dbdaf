// The repository's reading of the service's answers and the device mapping.
#include "features/pairing/application/pairing_repository.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"

namespace yosk::pairing {
namespace {

namespace v1 = music::v1;

// Answers both calls at once from fields the test fills in, and records the polled id. The base
// gets a null pointer because the overrides replace the two calls used here, so nothing reaches a
// real connection.
class CannedDatasource : public DeviceRemoteDatasource {
 public:
  CannedDatasource() : DeviceRemoteDatasource(nullptr) {}
  v1::StartPairingResponse start;
  v1::PollPairingResponse poll;
  std::string polledId;
  async::Future<v1::StartPairingResponse> startPairing() override {
    return async::Future<v1::StartPairingResponse>::value(start);
  }
  async::Future<v1::PollPairingResponse> pollPairing(const std::string& id) override {
    polledId = id;
    return async::Future<v1::PollPairingResponse>::value(poll);
  }
};

// A complete record with a chosen status; the zone's name is absent because the mapping takes it,
// like the token, as a separate argument.
v1::Device device(v1::DeviceStatus status) {
  v1::Device d;
  d.set_id("dev-1");
  d.set_zone_id("zone-1");
  d.set_name("Front desk");
  d.set_platform("windows");
  d.set_status(status);
  return d;
}

TEST(PairedDeviceFromProto, MapsTheRecordAndNamesTheStatus) {
  struct Case {
    v1::DeviceStatus status;
    const char* text;
  };
  // The expected text is the enum's name in lower case without its prefix, and the unspecified
  // value gets a text too.
  for (const auto& c : {Case{v1::DEVICE_STATUS_ACTIVE, "active"}, Case{v1::DEVICE_STATUS_REVOKED, "revoked"},
                        Case{v1::DEVICE_STATUS_UNSPECIFIED, "unspecified"}}) {
    EXPECT_EQ(pairedDeviceFromProto(device(c.status), "ydt", "Lobby"),
              (PairedDevice{"dev-1", "zone-1", "Lobby", "Front desk", "windows", c.text, "ydt"}));
  }
}

TEST(PairingRepositoryImpl, ReadsTheCodeAndOnlyAClaimWithATokenAsAPairing) {
  async::ManualEventLoop loop;
  auto remote = std::make_shared<CannedDatasource>();
  PairingRepositoryImpl repository(remote);
  remote->start.set_pairing_session_id("ps-1");
  remote->start.set_code("ABC123");
  remote->start.set_expires_in_seconds(90);
  // The two arguments have no effect on the result, since the implementation leaves them unnamed
  // and passes nothing on.
  auto session = repository.startPairing("0.17.1", "windows");
  loop.runUntilIdle();
  EXPECT_EQ(session.get(), (PairingSession{"ps-1", "ABC123", 90}));

  struct Case {
    bool claimed;
    const char* token;
    bool paired;
  };
  // Claimed and token must come together: a claim with an empty token and a token without a claim
  // both give no device.
  for (const auto& c : {Case{true, "ydt", true}, Case{true, "", false}, Case{false, "ydt", false}}) {
    remote->poll.set_claimed(c.claimed);
    remote->poll.set_device_token(c.token);
    remote->poll.set_zone_name("Lobby");
    *remote->poll.mutable_device() = device(v1::DEVICE_STATUS_ACTIVE);
    auto polled = repository.pollPairing("ps-1");
    loop.runUntilIdle();
    EXPECT_EQ(remote->polledId, "ps-1");
    EXPECT_EQ(polled.get().has_value(), c.paired) << c.claimed << " " << c.token;
    if (c.paired) {
      EXPECT_EQ(polled.get()->deviceToken, "ydt");
    }
  }
}

}  // namespace
}  // namespace yosk::pairing
