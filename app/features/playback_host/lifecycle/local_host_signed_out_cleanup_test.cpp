/*
 * Runs the cleanup against a real temporary folder and in-memory secret stores, then checks the
 * order of the clears, the files left and the summary line. The fakes write into one shared
 * record, so the order is visible across the stores, and a name put in its failing set makes that
 * clear fail. The fixture captures the log in a recording sink, because the cleanup reports
 * leftovers there and not through its future. Each test plants files, runs the cleanup to its end
 * and then inspects disk and log.
 */
#include "features/playback_host/lifecycle/local_host_signed_out_cleanup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;

// What the cleanup cleared, in order, and which clears fail.
struct ClearedSecrets {
  std::vector<std::string> cleared;
  std::set<std::string> failing;
  // The name is recorded before the failure is decided, so a clear that fails still shows up as
  // attempted.
  async::Future<void> result(const std::string& what) {
    cleared.push_back(what);
    if (failing.count(what)) return async::Future<void>::error(StateError("cannot delete " + what));
    return async::Future<void>::value();
  }
};
// One object stands in for both stores. The two clear overloads differ only in the player id, and
// the recorded text tells them apart.
struct FakeCredentials : network::DeviceCredentialSink, HostAccountRefreshStore {
  explicit FakeCredentials(std::shared_ptr<ClearedSecrets> secrets) : secrets(std::move(secrets)) {}
  async::Future<std::optional<network::DeviceRuntimeStoredCredential>> readRuntimeCredential(const std::string&) override {
    return async::Future<std::optional<network::DeviceRuntimeStoredCredential>>::value(std::nullopt);
  }
  async::Future<void> clear(const std::string& deviceId) override { return secrets->result("credential " + deviceId); }
  async::Future<std::optional<std::string>> read() override {
    return async::Future<std::optional<std::string>>::value(std::nullopt);
  }
  async::Future<void> write(const std::string&) override { return async::Future<void>::value(); }
  async::Future<void> clear() override { return secrets->result("refresh secret"); }
  std::shared_ptr<ClearedSecrets> secrets;
};
struct FakeLegacyIdentity : LegacyIdentitySource {
  explicit FakeLegacyIdentity(std::shared_ptr<ClearedSecrets> secrets) : secrets(std::move(secrets)) {}
  // The cleanup deletes the identity without reading it; a read would come back as an error.
  async::Future<LegacyIdentitySnapshot> read() override {
    return async::Future<LegacyIdentitySnapshot>::error(StateError("not read by the cleanup"));
  }
  async::Future<void> deleteToken() override { return secrets->result("legacy token"); }
  async::Future<void> deletePairedIdentity() override { return secrets->result("legacy identity"); }
  std::shared_ptr<ClearedSecrets> secrets;
};

class SignedOutCleanupTest : public ::testing::Test {
 protected:
  // The logger is installed process-wide, so the destructor uninstalls it to keep later tests from
  // logging into this sink.
  SignedOutCleanupTest() {
    logger->addSink(sink);
    logging::AppLogger::install(logger);
  }
  ~SignedOutCleanupTest() override { logging::AppLogger::uninstall(); }

  fs::path host() const { return dir.path() / "playback_host"; }
  // Creates the parent folders too, so a test can name a deep path directly. The content is
  // irrelevant, as only paths are checked.
  void plant(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
  }
  void run(std::vector<std::string> ids) {
    LocalHostSignedOutCleanup cleanup({
        .hostFolder = host(),
        .credentials = credentials,
        .refreshStore = credentials,
        .legacyIdentity = legacy,
        .removeRoutes =
            [this] {
              ++routesRemoved;
              return async::Future<void>::value();
            },
    });
    // The cleanup object is local, so the future has to be settled before this function returns
    // and the test looks at the results.
    async::testing::settle(loop, cleanup.removeHostState(std::move(ids)));
  }
  // Searches from the newest record backwards, since the summary is the last info line the cleanup
  // writes. Gives an empty string if there is none.
  std::string lastInfo() {
    for (auto it = sink->records.rbegin(); it != sink->records.rend(); ++it) {
      if (it->level == logging::LogLevel::info) return it->message;
    }
    return "";
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("h"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // Must stay declared before the two fakes, whose initialisers copy this pointer; members are
  // initialised in declaration order.
  std::shared_ptr<ClearedSecrets> secrets = std::make_shared<ClearedSecrets>();
  std::shared_ptr<FakeCredentials> credentials = std::make_shared<FakeCredentials>(secrets);
  std::shared_ptr<FakeLegacyIdentity> legacy = std::make_shared<FakeLegacyIdentity>(secrets);
  int routesRemoved = 0;
};

TEST_F(SignedOutCleanupTest, ClearsTheGivenAndTheOnDiskPlayersThenTheRoutesAndTheHostFiles) {
  plant(host() / "devices" / "dev-2" / "descriptor.1.json");
  plant(host() / "manifest.3.json");
  // The target is the folder that contains the host folder, so following the link would lead the
  // sweep out to outside.txt. The devices folder has to exist already, which the first plant
  // ensures.
  fs::create_symlink(dir.path(), host() / "devices" / "linked");  // a link is no player and is not followed
  plant(dir.path() / "outside.txt");

  run({"dev-1", "dev-2"});

  // dev-2 is both given and on disk but is cleared once, and linked never appears as a player.
  EXPECT_THAT(secrets->cleared, ElementsAre("credential dev-1", "credential dev-2", "refresh secret", "legacy token",
                                            "legacy identity"));
  EXPECT_EQ(routesRemoved, 1);
  EXPECT_TRUE(fs::exists(host())) << "the host folder itself stays";
  EXPECT_TRUE(fs::is_empty(host()));
  EXPECT_TRUE(fs::exists(dir.path() / "outside.txt"));
  // The three files are the descriptor, the manifest and the link, which counts as a file.
  EXPECT_EQ(lastInfo(), "signed out — removed the Host state from this computer (2 player credential(s), 3 file(s))");
}

TEST_F(SignedOutCleanupTest, ASignInThatStaysKeepsTheRoutesAndTheHostFiles) {
  plant(host() / "manifest.3.json");
  // The text must match what the fake passes to the record, prefix included, or nothing fails.
  secrets->failing = {"credential dev-1"};

  run({"dev-1"});

  EXPECT_THAT(secrets->cleared, Contains("legacy identity")) << "the other secrets are still removed";
  EXPECT_EQ(routesRemoved, 0);
  EXPECT_TRUE(fs::exists(host() / "manifest.3.json"));
  EXPECT_THAT(sink->summaries(), Contains("W playback_host.signout signed out, but could not remove the credential of dev-1"));
  // The one player is counted although its credential stayed, and no file is counted because the
  // sweep never ran.
  EXPECT_EQ(lastInfo(),
            "signed out — removed the Host state from this computer (1 player credential(s), 0 file(s)); "
            "1 item(s) left behind");
}

// Neither the host folder nor its devices folder exists here. Both count as empty, so no step
// fails and the routes are still removed.
TEST_F(SignedOutCleanupTest, NothingOnDiskIsNoFailure) {
  run({});
  EXPECT_EQ(routesRemoved, 1);
  EXPECT_EQ(lastInfo(), "signed out — removed the Host state from this computer (0 player credential(s), 0 file(s))");
}

TEST_F(SignedOutCleanupTest, AFileThatCannotBeDeletedKeepsItsFolderAndIsLeftBehind) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not stop root";
  plant(host() / "devices" / "dev-1" / "descriptor.1.json");
  plant(host() / "locked" / "kept.json");
  plant(host() / "manifest.3.json");
  // Deleting a file needs write permission on its folder, so kept.json cannot go, while read and
  // execute still let the sweep list it.
  fs::permissions(host() / "locked", fs::perms::owner_read | fs::perms::owner_exec);

  run({});
  // Restored before the checks, so that the temporary folder can be cleared away even if one of
  // them fails.
  fs::permissions(host() / "locked", fs::perms::owner_all);

  EXPECT_TRUE(fs::exists(host() / "locked" / "kept.json"));
  // The sweep goes on after the failed file: the descriptor and the manifest are deleted, then
  // dev-1 and devices as emptied folders.
  EXPECT_FALSE(fs::exists(host() / "devices"));
  EXPECT_FALSE(fs::exists(host() / "manifest.3.json"));
  // Two files were deleted, yet the summary says 0, because the sweep ended by throwing. The one
  // player comes from the dev-1 folder, as no id was given.
  EXPECT_EQ(lastInfo(),
            "signed out — removed the Host state from this computer (1 player credential(s), 0 file(s)); "
            "1 item(s) left behind");
}

}  // namespace
}  // namespace yosk::playback_host
