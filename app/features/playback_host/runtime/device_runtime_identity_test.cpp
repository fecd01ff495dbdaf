/*
 * Checks the identity rules, the start reason's text, the provider defaults outside a player, the
 * logging overrides of one player and the mapping from device id to storage folder. The identity
 * tests start from one valid set of fields and break it case by case, and the logging test reuses
 * that set. The storage tests point XDG_DATA_HOME at a temporary path and restore it afterwards.
 * Tests of refusals compare exact message texts, so rewording an error means changing it here too.
 */
#include "features/playback_host/runtime/device_runtime_identity.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/storage/device_runtime_storage.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/playback_host/runtime/device_runtime_providers.h"

namespace yosk::playback_host {
namespace {

// A complete set of valid arguments. Tests change single fields by name, which avoids repeating a
// long positional call where neighbouring strings are easy to swap. The defaults must stay valid,
// or a refusal case could fail on a field it never touched.
struct IdentityFields {
  std::string hostId = "host-1";
  std::string deviceId = "dev-1";
  std::string customerId = "cust-1";
  std::string zoneId = "zone-1";
  std::string deviceName = "Front bar";
  std::string zoneName = "Bar";
  std::string branchId = "branch-1";
  std::string branchName = "Old Town";
  std::string platform = "windows";
  std::string descriptorPath = "/data/descriptor.1.json";
  std::int64_t credentialGeneration = 3;
  std::int64_t runtimeGeneration = 2;

  DeviceRuntimeIdentity make() const {
    return DeviceRuntimeIdentity(hostId, deviceId, customerId, zoneId, deviceName, zoneName, branchId, branchName,
                                 platform, descriptorPath, credentialGeneration, runtimeGeneration);
  }
};

// One refusal: the change that breaks a valid set, and the error that must result.
struct IdentityCase {
  const char* name;
  // Edits a fresh set in place; it may break two fields at once to show which one is reported.
  std::function<void(IdentityFields&)> spoil;
  // "format" for a FormatError; otherwise the ArgumentError's argument name.
  std::string kind;
  std::string message;
};

TEST(DeviceRuntimeIdentity, KeepsTheFieldsOfAValidIdentity) {
  const auto identity = IdentityFields{}.make();
  EXPECT_EQ(identity.hostId(), "host-1");
  EXPECT_EQ(identity.deviceId(), "dev-1");
  EXPECT_EQ(identity.zoneId(), "zone-1");
  EXPECT_EQ(identity.deviceName(), "Front bar");
  EXPECT_EQ(identity.zoneName(), "Bar");
  EXPECT_EQ(identity.platform(), "windows");
  EXPECT_EQ(identity.credentialGeneration(), 3);
  EXPECT_EQ(identity.runtimeGeneration(), 2);
}

// Pairs of broken fields pin the order. With customerId and zoneId both empty, the error must name
// customer_id; with credentialGeneration 0 and an empty platform, it must name platform, because
// the generations are checked last.
TEST(DeviceRuntimeIdentity, RefusesTheFirstBrokenFieldInCheckOrder) {
  const IdentityCase cases[] = {
      {"host id", [](auto& f) { f.hostId = "-host"; }, "format", "host_id must be a safe opaque identifier"},
      {"device id", [](auto& f) { f.deviceId = "dev/1"; }, "format", "device_id must be a safe opaque identifier"},
      {"customer before zone", [](auto& f) { f.customerId = ""; f.zoneId = ""; }, "format",
       "customer_id must be a safe opaque identifier"},
      {"zone id", [](auto& f) { f.zoneId = "zone 1"; }, "format", "zone_id must be a safe opaque identifier"},
      {"device name with a leading blank", [](auto& f) { f.deviceName = " Front bar"; }, "device_name",
       "Must be a non-empty trimmed value"},
      {"zone name empty", [](auto& f) { f.zoneName = ""; }, "zone_name", "Must be a non-empty trimmed value"},
      {"branch id before branch name", [](auto& f) { f.branchId = "."; f.branchName = " "; }, "format",
       "branch_id must be a safe opaque identifier"},
      {"branch name", [](auto& f) { f.branchName = "Old Town "; }, "branch_name", "Must be a non-empty trimmed value"},
      {"platform", [](auto& f) { f.platform = "\twindows"; }, "platform", "Must be a non-empty trimmed value"},
      {"blank path", [](auto& f) { f.descriptorPath = "  "; }, "descriptorPath", "Must not be empty"},
      {"credential generation 0", [](auto& f) { f.credentialGeneration = 0; }, "generations",
       "Credential and runtime generations must be positive"},
      {"negative runtime generation", [](auto& f) { f.runtimeGeneration = -1; }, "generations",
       "Credential and runtime generations must be positive"},
      {"display names before generations", [](auto& f) { f.credentialGeneration = 0; f.platform = ""; }, "platform",
       "Must be a non-empty trimmed value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so one case's damage doesn't carry over into the next.
    IdentityFields fields;
    c.spoil(fields);
    try {
      (void)fields.make();
      // Reached only when the constructor accepted the broken set; without this line such a case
      // would pass silently.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(c.kind, "format");
      EXPECT_STREQ(e.what(), c.message.c_str());
    } catch (const ArgumentError& e) {
      // For these cases kind holds the argument name, so an ArgumentError thrown where "format"
      // was expected fails here as well.
      EXPECT_EQ(e.name(), c.kind);
      EXPECT_STREQ(e.what(), c.message.c_str());
    }
  }
}

TEST(DeviceRuntimeStartReason, TextForm) {
  EXPECT_EQ(toString(DeviceRuntimeStartReason::coldStart), "DeviceRuntimeStartReason.coldStart");
  EXPECT_EQ(toString(DeviceRuntimeStartReason::outputRecovery), "DeviceRuntimeStartReason.outputRecovery");
}

// Turns a thrown StateError into its text so that a single comparison covers both throwing and
// wording. A read that succeeds yields "no error", which matches none of the expected messages;
// exceptions of other types pass through and fail the test.
template <class F>
std::string stateErrorOf(F read) {
  try {
    read();
  } catch (const StateError& e) {
    return e.what();
  }
  return "no error";
}

// Reads the providers from a container without overrides. Those that need a player must throw,
// while the start reason, storage namespace and logger fall back to values for a process that
// isn't split into players.
TEST(DeviceRuntimeProviders, HostWideDefaults) {
  async::ManualEventLoop loop;
  di::ProviderContainer host({}, {.onUncaughtError = [](std::exception_ptr) {}});
  EXPECT_EQ(stateErrorOf([&] { host.read(deviceRuntimeIdentityProvider); }),
            "DeviceRuntimeIdentity is only available inside a Device runtime");
  EXPECT_EQ(stateErrorOf([&] { host.read(hostServicesProvider); }),
            "HostServices are only available inside a Device runtime");
  EXPECT_EQ(stateErrorOf([&] { host.read(deviceRuntimeServicesProvider); }),
            "DeviceRuntimeServiceHandles are only available inside a Device runtime");
  EXPECT_EQ(host.read(deviceRuntimeStartReasonProvider), DeviceRuntimeStartReason::coldStart);
  EXPECT_EQ(host.read(storage::deviceRuntimeStorageNamespaceProvider), std::nullopt);
  EXPECT_EQ(host.read(logging::deviceRuntimeLoggerProvider).provenance(), logging::singleDeviceProcessProvenance());
  EXPECT_EQ(host.read(logging::deviceRuntimeLoggerProvider).provenance().hostId, "legacy-singleton");
}

// Shows that the overrides, and not the logger, decide whose record it is: the shared logger is
// created with the single-device provenance, yet the record must be filed under host-1 and dev-1.
TEST(DeviceRuntimeProviders, LoggingOverridesScopeThePlayersRecords) {
  async::ManualEventLoop loop;
  auto logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  auto overrides = deviceRuntimeLoggingOverrides(IdentityFields{}.make());
  // Fatal on mismatch, because the next lines index both elements.
  ASSERT_EQ(overrides.size(), 2u);
  EXPECT_EQ(overrides[0].providerName(), "telemetryDeviceProvenanceProvider");
  EXPECT_EQ(overrides[1].providerName(), "deviceRuntimeLoggerProvider");
  // Added after the size check, so the count of 2 covers only what the function returned. It puts
  // the logger inspected below behind the player's logger.
  overrides.push_back(logging::appLoggerProvider.overrideWithValue(logger));
  di::ProviderContainer player(std::move(overrides));
  const auto device = logging::LogProvenance::device("host-1", "dev-1");
  EXPECT_EQ(player.read(logging::telemetryDeviceProvenanceProvider), device);
  player.read(logging::deviceRuntimeLoggerProvider).info("playback_host.runtime", "hello");
  const auto records = logger->recent(device);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].provenance, device);
  // Rules out a second copy filed under the logger's own provenance.
  EXPECT_TRUE(logger->recent(logging::singleDeviceProcessProvenance()).empty());
}

// Redirects XDG_DATA_HOME for the lifetime of the object. The variable belongs to the whole
// process, so two overlapping instances would have to be destroyed in reverse order to restore it.
// The folder itself is not created here.
class ScopedDataHome {
 public:
  // The process id keeps test processes running at the same time on different paths.
  ScopedDataHome() : dir_(std::filesystem::temp_directory_path() / ("runtime-storage-" + std::to_string(::getpid()))) {
    // Copied into a string before setenv, since the pointer from getenv may stop being valid once
    // the environment changes.
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
  }
  // An unset variable is removed again, not set to an empty string; the optional keeps those two
  // states apart.
  ~ScopedDataHome() {
    if (previous_) {
      ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::optional<std::string> previous_;
};

// Without a namespace the child sits directly in the app folder; with one, it moves under devices
// and an encoded segment. The expected segment "ZGV2LTE" has no trailing "=" because padding is
// dropped.
TEST(DeviceRuntimeStorage, FolderOfOneStore) {
  ScopedDataHome home;
  const auto appSupport = home.dir() / "yosk-zuv";
  EXPECT_EQ(storage::deviceRuntimeStorageDirectoryForNamespace(std::nullopt, "reporting"), appSupport / "reporting");
  // "dev-1" is ZGV2LTE= in base64url; "é?" brings the URL-safe letters.
  EXPECT_EQ(storage::deviceRuntimeStorageDirectoryForNamespace(std::string("dev-1"), "reporting"),
            appSupport / "devices" / "ZGV2LTE" / "reporting");
  // The last six bits of 0x3F ("?") have the value 63, which plain base64 writes as "/"; the
  // URL-safe alphabet gives "_", so the result stays a single path segment.
  EXPECT_EQ(storage::deviceRuntimeStorageSegment("\xC3\xA9?>"), "w6k_Pg");
  // Working out a path must not create folders on disk.
  EXPECT_FALSE(std::filesystem::exists(appSupport / "devices"));
}

// An absent namespace and an empty one differ: std::nullopt selects the shared layout, while "" is
// refused as a device id. Blanks around an id are refused too, so " dev-1" is not quietly treated
// as "dev-1".
TEST(DeviceRuntimeStorage, RefusesBadChildrenAndNamespaces) {
  ScopedDataHome home;
  const struct {
    std::optional<std::string> ns;
    std::string child;
    std::string name;
    std::string message;
  } cases[] = {
      {std::nullopt, "", "child", "must be one safe path segment"},
      {std::string("dev-1"), "a/b", "child", "must be one safe path segment"},
      {std::string("dev-1"), "a\\b", "child", "must be one safe path segment"},
      {std::string(" dev-1"), "reporting", "deviceId", "must be a canonical opaque ID"},
      {std::string("dev-1 "), "downloads", "deviceId", "must be a canonical opaque ID"},
      {std::string(""), "downloads", "deviceId", "must be a canonical opaque ID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.child + "|" + c.ns.value_or("<none>"));
    try {
      (void)storage::deviceRuntimeStorageDirectoryForNamespace(c.ns, c.child);
      ADD_FAILURE() << "accepted";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.name(), c.name);
      EXPECT_STREQ(e.what(), c.message.c_str());
    }
  }
}

}  // namespace
}  // namespace yosk::playback_host
