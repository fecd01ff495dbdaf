#pragma once
// Shared by the tests of the host's stores: a player's metadata and
// credential, and the check of a failure's type and fixed text.
#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <string_view>

#include "features/playback_host/data/device_scoped_credential.h"

namespace yosk::playback_host::testing {

inline constexpr const char* kCustomerId = "0b6f8a3e-5c1d-4f2a-9e7b-3d4c5b6a7f80";
inline constexpr const char* kBranchId = "1c7a9b4f-6d2e-4a3b-8f8c-4e5d6c7b8a91";
// Device tokens as the service mints them: the prefix and 32 bytes.
inline constexpr const char* kToken = "ydt_AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8";
inline constexpr const char* kOtherToken = "ydt_ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pj8";

inline DeviceProvisioningMetadata metadataFor(const std::string& deviceId, std::int64_t maxDevices = 3) {
  return DeviceProvisioningMetadata(deviceId, "zone-1", "Front bar", kBranchId, "Old Town", "Bar speakers", "windows",
                                    "active", kCustomerId, "Cafe Lumen", maxDevices);
}

inline DeviceScopedCredential credentialFor(const std::string& deviceId, const std::string& token = kToken) {
  return DeviceScopedCredential(metadataFor(deviceId), token);
}

// The error is an E whose text is `text`.
template <class E>
::testing::AssertionResult failsWith(const std::exception_ptr& error, std::string_view text) {
  if (!error) return ::testing::AssertionFailure() << "no error";
  try {
    std::rethrow_exception(error);
  } catch (const E& e) {
    if (std::string_view(e.what()) != text) return ::testing::AssertionFailure() << "text: " << e.what();
    return ::testing::AssertionSuccess();
  } catch (const std::exception& e) {
    return ::testing::AssertionFailure() << "other error: " << e.what();
  }
}

}  // namespace yosk::playback_host::testing
