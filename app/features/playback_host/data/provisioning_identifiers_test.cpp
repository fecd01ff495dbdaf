#include "features/playback_host/data/provisioning_identifiers.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/utils/encoding.h"
#include "core/utils/errors.h"
#include "features/playback_host/data/device_scoped_credential.h"
#include "features/playback_host/data/local_provisioning_operation.h"
#include "features/playback_host/data/testing/store_test_support.h"

namespace yosk::playback_host {
namespace {

using testing::failsWith;

constexpr const char* kV4 = "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c";

std::exception_ptr thrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

TEST(UuidTextTest, OnlyTheCanonicalSpellingHasBytes) {
  EXPECT_EQ(utils::hexEncode(uuidBytes(kV4)), "3f2a9c4e8b1d4e6fa7c50d9e8f7a6b5c");
  EXPECT_EQ(uuidText(uuidBytes(kV4)), kV4);
  const char* refused[] = {
      "3F2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c",    // one upper-case digit
      "{3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c}",  // braces
      "3f2a9c4e8b1d4e6fa7c50d9e8f7a6b5c",        // no hyphens
      "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5",     // 35 characters
      "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c0",   // 37 characters
      "3f2a9c4e8-b1d-4e6f-a7c5-0d9e8f7a6b5c",    // hyphen moved
      "3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5g",    // not hexadecimal
      " 3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5",    // white space
      "",
  };
  for (const char* text : refused) {
    EXPECT_TRUE(failsWith<FormatError>(thrownBy([&] { uuidBytes(text); }), "invalid UUID")) << text;
    EXPECT_TRUE(failsWith<FormatError>(thrownBy([&] { uuidV4Bytes(text); }), "invalid UUID")) << text;
  }
}

TEST(UuidTextTest, TextOfBytesKeepsLeadingZerosAndNeedsSixteen) {
  std::string bytes(16, '\0');
  bytes[0] = '\x0f';
  bytes[15] = '\xa0';
  EXPECT_EQ(uuidText(bytes), "0f000000-0000-0000-0000-0000000000a0");
  for (const std::size_t size : {0u, 15u, 17u}) {
    EXPECT_TRUE(failsWith<FormatError>(thrownBy([&] { uuidText(std::string(size, 'a')); }), "invalid UUID")) << size;
  }
}

TEST(UuidTextTest, VersionFourNeedsItsVersionAndVariantBits) {
  EXPECT_EQ(uuidV4Bytes(kV4), uuidBytes(kV4));
  const char* notV4[] = {
      "3f2a9c4e-8b1d-1e6f-a7c5-0d9e8f7a6b5c",  // version 1
      "3f2a9c4e-8b1d-4e6f-c7c5-0d9e8f7a6b5c",  // variant bits 11
      "3f2a9c4e-8b1d-4e6f-77c5-0d9e8f7a6b5c",  // variant bits 01
  };
  for (const char* text : notV4) {
    EXPECT_NO_THROW(uuidBytes(text));
    EXPECT_TRUE(failsWith<FormatError>(thrownBy([&] { uuidV4Bytes(text); }), "invalid UUIDv4")) << text;
  }
}

TEST(RecoveryOperationIdTest, GeneratedIdsAreVersionFourAndSurviveTheWire) {
  for (const std::uint8_t fill : {0x00, 0xFF, 0x5A}) {
    const auto id = RecoveryOperationId::generate(
        [fill](std::span<std::uint8_t> out) { std::memset(out.data(), fill, out.size()); });
    EXPECT_NO_THROW(uuidV4Bytes(id.text())) << id.text();
    EXPECT_EQ(RecoveryOperationId::fromWire(id.wireBytes()), id);
    EXPECT_EQ(RecoveryOperationId::parse(id.text()), id);
  }
  const auto fromSystem = RecoveryOperationId::generate();
  EXPECT_NO_THROW(uuidV4Bytes(fromSystem.text()));
  EXPECT_FALSE(fromSystem == RecoveryOperationId::generate());
}

TEST(RecoveryOperationIdTest, WireBytesMustBeSixteenOfAVersionFourUuid) {
  const std::string good = uuidBytes(kV4);
  EXPECT_EQ(RecoveryOperationId::fromWire(good).text(), kV4);
  std::string variantC0 = good;
  variantC0[8] = '\xc0';
  std::string version5 = good;
  version5[6] = '\x5e';
  for (const std::string& bytes : {good.substr(0, 15), good + "x", variantC0, version5, std::string()}) {
    EXPECT_TRUE(failsWith<FormatError>(thrownBy([&] { RecoveryOperationId::fromWire(bytes); }),
                                       "invalid provisioning operation identifier"))
        << utils::hexEncode(bytes);
  }
  EXPECT_TRUE(failsWith<FormatError>(
      thrownBy([] { RecoveryOperationId::parse("3F2A9C4E-8B1D-4E6F-A7C5-0D9E8F7A6B5C"); }), "invalid UUID"));
}

TEST(LocalProvisioningOperationTest, WritesCompactJsonInOrderAndCopiesAPhase) {
  const auto id = RecoveryOperationId::parse(kV4);
  const LocalProvisioningOperation registration(id, LocalProvisioningKind::registration,
                                                LocalProvisioningPhase::prepared, "windows", "0.17.1", "zone-1",
                                                "Bar speakers");
  EXPECT_EQ(registration.toJson(),
            R"({"operationId":"3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c","kind":"registration","phase":"prepared",)"
            R"("platform":"windows","appVersion":"0.17.1","zoneId":"zone-1","deviceName":"Bar speakers"})");
  const auto committed = registration.copyWith(LocalProvisioningPhase::committed, "device-9");
  EXPECT_EQ(committed.deviceId(), "device-9");
  EXPECT_EQ(committed.zoneId(), "zone-1");
  const auto acknowledged = committed.copyWith(LocalProvisioningPhase::acknowledged);
  EXPECT_EQ(acknowledged.deviceId(), "device-9");  // an absent id keeps the old one
  EXPECT_EQ(acknowledged.phase(), LocalProvisioningPhase::acknowledged);

  const LocalProvisioningOperation pairing(id, LocalProvisioningKind::pairing, LocalProvisioningPhase::pairingStarting,
                                           "windows", "0.17.1");
  EXPECT_EQ(pairing.toJson(),
            R"({"operationId":"3f2a9c4e-8b1d-4e6f-a7c5-0d9e8f7a6b5c","kind":"pairing","phase":"pairingStarting",)"
            R"("platform":"windows","appVersion":"0.17.1"})");
  const auto back = LocalProvisioningOperation::fromJson(committed.toJson());
  EXPECT_EQ(back.toJson(), committed.toJson());
}

TEST(DeviceProvisioningMetadataTest, RefusesWhatNoVerifiedCustomerContextHolds) {
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* name;
    const char* message;
  };
  auto make = [](std::string customerId, std::string branchId, std::string customerName, std::string zoneName,
                 std::string branchName, std::int64_t maxDevices) {
    return [=] {
      DeviceProvisioningMetadata("d", "z", zoneName, branchId, branchName, "n", "windows", "active", customerId,
                                 customerName, maxDevices);
    };
  };
  const std::string upper = "0B6F8A3E-5C1D-4F2A-9E7B-3D4C5B6A7F80";
  const Case cases[] = {
      {"upper-case customer id", make(upper, testing::kBranchId, "C", "Z", "B", 1), "customerId",
       "must be a canonical UUID"},
      {"branch id not a UUID", make(testing::kCustomerId, "branch-1", "C", "Z", "B", 1), "branchId",
       "must be a canonical UUID"},
      {"empty customer name", make(testing::kCustomerId, testing::kBranchId, "", "Z", "B", 1), "customerContext",
       "invalid verified customer context"},
      {"empty zone name", make(testing::kCustomerId, testing::kBranchId, "C", "", "B", 1), "customerContext",
       "invalid verified customer context"},
      {"empty branch name", make(testing::kCustomerId, testing::kBranchId, "C", "Z", "", 1), "customerContext",
       "invalid verified customer context"},
      {"no player allowed", make(testing::kCustomerId, testing::kBranchId, "C", "Z", "B", 0), "customerContext",
       "invalid verified customer context"},
  };
  for (const auto& c : cases) {
    const auto error = thrownBy(c.make);
    EXPECT_TRUE(failsWith<ArgumentError>(error, c.message)) << c.what;
    try {
      std::rethrow_exception(error);
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.name) << c.what;
    } catch (...) {
    }
  }
  EXPECT_TRUE(testing::metadataFor("a").sameAs(testing::metadataFor("a")));
  EXPECT_FALSE(testing::metadataFor("a").sameAs(testing::metadataFor("a", 4)));
  EXPECT_FALSE(testing::credentialFor("a").sameAs(testing::credentialFor("a", testing::kOtherToken)));
}

}  // namespace
}  // namespace yosk::playback_host
