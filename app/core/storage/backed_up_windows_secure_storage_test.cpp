/*
 * Runs the backup wrapper over the real sealed storage in a temporary folder, with a hooked layer
 * between them that records calls and can make one fail. A manual event loop drives the queued
 * work, so futures are read only after the loop has run. Calling fresh() stands for a process
 * restart: the files stay while the wrapper's once-only flags start again. The last test installs
 * the storage through the environment's folders and checks the shared instance.
 */
#include "core/storage/backed_up_windows_secure_storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/preferences_test_support.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

using async::testing::settle;

namespace fs = std::filesystem;
using ::testing::ElementsAre;

const std::string kSecret = "ydl_VRVTPfMLMfiJSTuPHZ4BZlHXHvKRBIUGYCadBmghAq4";

// The real sealed storage with hooks around each call, to record the order
// of calls and to make one of them misbehave.
class HookedStorage : public SecureStoragePlatform {
 public:
  explicit HookedStorage(std::shared_ptr<SealedFileSecureStorage> inner) : inner_(std::move(inner)) {}
  std::vector<std::string> calls;
  std::function<void(const std::string&)> before = [](const std::string&) {};
  std::function<void(const std::string&)> after = [](const std::string&) {};

  async::Future<std::optional<std::string>> read(const std::string& key,
                                                 const SecureStorageOptions& o) override {
    enter("read " + key);
    // The after hook runs when the inner call completes, which lets a test change the files
    // between an operation and the backup refresh that follows it.
    return inner_->read(key, o).whenComplete([this, key] { after("read " + key); });
  }
  async::Future<SecureEntries> readAll(const SecureStorageOptions& o) override {
    enter("readAll");
    return inner_->readAll(o);
  }
  async::Future<void> write(const std::string& key, const std::string& value,
                            const SecureStorageOptions& o) override {
    enter("write " + key);
    return inner_->write(key, value, o).whenComplete([this, key] { after("write " + key); });
  }
  async::Future<void> deleteKey(const std::string& key, const SecureStorageOptions& o) override {
    enter("delete " + key);
    return inner_->deleteKey(key, o).whenComplete([this, key] { after("delete " + key); });
  }

 private:
  void enter(const std::string& call) {
    // Recorded before the hook runs, so a call that the hook makes throw is still in the list and
    // never reaches the inner storage.
    calls.push_back(call);
    before(call);
  }
  std::shared_ptr<SealedFileSecureStorage> inner_;
};

bool holds(const fs::path& file, const std::string& needle) {
  const Bytes bytes = fileio::readAllBytes(file);
  return std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end()) != bytes.end();
}

class SecureStorageTest : public ::testing::Test {
 protected:
  // Starts at the real time because the backup's age is the loop's clock minus the file's real
  // modification time. The difference is far below a minute, so the log test can expect "0 min".
  async::ManualEventLoop loop{std::chrono::system_clock::now()};
  testing::TempDir dir;
  testing::PreferencesLog log;  // installs a logger
  std::shared_ptr<SealedFileSecureStorage> sealed =
      std::make_shared<SealedFileSecureStorage>(dir / "app", dir / "keys");
  std::shared_ptr<HookedStorage> hooked = std::make_shared<HookedStorage>(sealed);
  // fresh() uses hooked and sealed, so both must be declared above this member, and sealed needs
  // dir before it.
  std::unique_ptr<BackedUpWindowsSecureStorage> storage = fresh();
  const SecureStorageOptions options;

  // A new wrapper, as a new process would make.
  std::unique_ptr<BackedUpWindowsSecureStorage> fresh() {
    // The hooked storage is shared, so its hooks and recorded calls carry over to the new wrapper.
    return std::make_unique<BackedUpWindowsSecureStorage>(hooked, sealed->dataFile());
  }
  fs::path primary() const { return sealed->dataFile(); }
  fs::path backup() const { return primary().string() + ".bak"; }

  std::vector<std::string> secureBackupLog() {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.tag == kSecureBackupLogTag) out.push_back(r.message);
    }
    return out;
  }
};

TEST_F(SecureStorageTest, RoundTripsAndSeedsTheBackupOnceWithIdenticalBytes) {
  settle(loop, storage->write("yosk_device_token", kSecret, options));
  storage = fresh();
  // The write already made a backup. With it removed, only the seeding done by the next read can
  // bring it back.
  fileio::removeIfExists(backup());
  EXPECT_EQ(settle(loop, storage->read("yosk_device_token", options)), kSecret);
  EXPECT_EQ(fileio::readAllBytes(backup()), fileio::readAllBytes(primary()));
  fileio::removeIfExists(backup());
  // Looking up a missing key is still a successful read, so it would seed the backup if the flag
  // were not already set.
  EXPECT_EQ(settle(loop, storage->read("missing", options)), std::nullopt);
  EXPECT_FALSE(fileio::exists(backup()));  // seeded once per process
  EXPECT_EQ(settle(loop, storage->readAll(options)), (SecureEntries{{"yosk_device_token", kSecret}}));
}

TEST_F(SecureStorageTest, NeitherFileHoldsAStoredSecret) {
  settle(loop, storage->write("yosk_device_token", kSecret, options));
  settle(loop, storage->write("other", "plain-looking-value", options));
  ASSERT_TRUE(fileio::exists(backup()));
  for (const auto& file : {primary(), backup()}) {
    EXPECT_FALSE(holds(file, kSecret)) << file;
    // A slice of 12 characters from offset 10 also catches a secret that was stored in pieces or
    // without its beginning.
    EXPECT_FALSE(holds(file, kSecret.substr(10, 12))) << file;
    EXPECT_FALSE(holds(file, "plain-looking-value")) << file;
    // Key names must not be readable in the files either, not just the values.
    EXPECT_FALSE(holds(file, "yosk_device_token")) << file;
  }
  EXPECT_EQ(fileio::readAllBytes(backup()), fileio::readAllBytes(primary()));
}

TEST_F(SecureStorageTest, AVanishedFileIsRestoredOncePerProcessAndReported) {
  settle(loop, storage->write("yosk_device_token", kSecret, options));
  storage = fresh();
  // Only the data file goes. The backup made by the write stays, which is what restoreOnce needs
  // to tell a loss from a first use.
  fileio::removeIfExists(primary());
  EXPECT_EQ(settle(loop, storage->read("yosk_device_token", options)), kSecret);
  EXPECT_TRUE(secureBackupLog().empty());  // held until a reporter is set
  std::vector<SecureStorageRestore> reports;
  storage->reportRestoresTo([&](const SecureStorageRestore& r) { reports.push_back(r); });
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(reports[0].succeeded);
  ASSERT_TRUE(reports[0].backupAge.has_value());
  // Setting a reporter again must not repeat the report, since the held one was cleared when it
  // was handed over.
  storage->reportRestoresTo([&](const SecureStorageRestore& r) { reports.push_back(r); });
  EXPECT_EQ(reports.size(), 1u);  // handed over once

  // A second loss in the same process is not restored: the caller sees it,
  // and a write does not replace the backup with a fresh, empty store.
  fileio::removeIfExists(primary());
  // restoreAttempted_ is now set and the backup still exists, so restoreOnce throws ENOENT without
  // calling the wrapped storage.
  auto again = storage->read("yosk_device_token", options);
  loop.runUntilIdle();
  EXPECT_THROW(again.get(), FileSystemError);
  auto write = storage->write("x", "y", options);
  loop.runUntilIdle();
  EXPECT_THROW(write.get(), FileSystemError);
  // Had the write reached the sealed storage, a new file would be here and the refresh would have
  // copied it over the backup that the next process needs.
  EXPECT_FALSE(fileio::exists(primary()));
  EXPECT_EQ(reports.size(), 1u);
  storage = fresh();  // the next process restores it
  // Set before the read this time, so the restore goes straight to the log instead of being held.
  storage->reportRestoresTo(logSecureStorageRestore);
  EXPECT_EQ(settle(loop, storage->read("yosk_device_token", options)), kSecret);
  EXPECT_THAT(secureBackupLog(),
              ElementsAre("secure storage restored from its backup (readable: true, backup age: 0 min)"));
}

TEST_F(SecureStorageTest, ARestoreThatDoesNotHelpDropsTheBackup) {
  settle(loop, storage->write("k", "v", options));
  storage = fresh();
  fileio::removeIfExists(primary());
  fileio::removeIfExists(backup());
  // The copy itself works, since it moves bytes without looking at them. The retried read is what
  // fails, so the restore is reported as not succeeded and the bad backup is dropped.
  testing::writeFile(backup(), "not a sealed file");
  std::vector<SecureStorageRestore> reports;
  storage->reportRestoresTo([&](const SecureStorageRestore& r) { reports.push_back(r); });
  auto f = storage->read("k", options);
  loop.runUntilIdle();
  EXPECT_THROW(f.get(), SealError);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].succeeded);
  EXPECT_FALSE(fileio::exists(backup()));
}

TEST_F(SecureStorageTest, AWrongKeyIsUnreadableAndNothingIsOverwritten) {
  settle(loop, storage->write("k", "v", options));
  const Bytes before = fileio::readAllBytes(primary());
  // Replacing the key file makes the intact data file unreadable. As the file has not vanished, no
  // restore is tried and the error goes to the caller.
  fileio::removeIfExists(dir / "keys" / SecureStorageKeyFile::kFileName);
  SecureStorageKeyFile(dir / "keys").loadOrCreate();
  storage = fresh();
  auto read = storage->read("k", options);
  auto write = storage->write("k2", "v2", options);
  loop.runUntilIdle();
  EXPECT_THROW(read.get(), SealError);
  EXPECT_THROW(write.get(), SealError);
  EXPECT_EQ(fileio::readAllBytes(primary()), before);
  // The failed write never gets as far as refreshBackup, so the backup keeps the bytes that the
  // old key can open.
  EXPECT_EQ(fileio::readAllBytes(backup()), before);
}

TEST_F(SecureStorageTest, ChangesRunInOrderEachAfterTheLastRefreshedTheBackup) {
  hooked->calls.clear();
  // All three are queued before the loop runs, so the order below comes from the queue and not
  // from the test waiting between calls.
  auto a = storage->write("a", "1", options);
  auto b = storage->write("b", "2", options);
  auto c = storage->deleteKey("a", options);
  loop.runUntilIdle();
  // Each "readAll" is the proof read that refreshBackup makes before copying. Without the queue,
  // "write b" could come before the first of them.
  EXPECT_THAT(hooked->calls, ElementsAre("write a", "readAll", "write b", "readAll", "delete a", "readAll"));
  EXPECT_EQ(settle(loop, storage->readAll(options)), (SecureEntries{{"b", "2"}}));
  EXPECT_EQ(fileio::readAllBytes(backup()), fileio::readAllBytes(primary()));
}

TEST_F(SecureStorageTest, ARefreshThatDoesNotReadBackKeepsOrDropsTheCopy) {
  settle(loop, storage->write("a", "1", options));
  const Bytes copy = fileio::readAllBytes(backup());
  // Changes still succeed, but the proof read inside refreshBackup now throws, so every refresh
  // fails.
  hooked->before = [](const std::string& call) {
    if (call == "readAll") throw FileSystemError("read", "x", EIO);
  };
  settle(loop, storage->write("b", "2", options));
  // After a write the older copy is kept: it lacks "b" but can still be read.
  EXPECT_EQ(fileio::readAllBytes(backup()), copy);
  settle(loop, storage->deleteKey("a", options));
  // After a delete the same failure drops the copy, because it still holds "a" and a restore would
  // bring it back.
  EXPECT_FALSE(fileio::exists(backup()));
  EXPECT_THAT(secureBackupLog(),
              ElementsAre("could not refresh the secure storage backup \u2014 kept the previous one",
                          "could not refresh the secure storage backup \u2014 dropping it"));
}

TEST_F(SecureStorageTest, ADataFileRemovedByADeleteTakesTheBackupWithIt) {
  settle(loop, storage->write("a", "1", options));
  // Removes the file after the delete but before the refresh, which then finds no data file and
  // drops the backup.
  hooked->after = [this](const std::string& call) {
    if (call == "delete a") fileio::removeIfExists(primary());
  };
  settle(loop, storage->deleteKey("a", options));
  EXPECT_FALSE(fileio::exists(backup()));
  // This is the normal path for a file that is gone after a change, so it logs no warning.
  EXPECT_TRUE(secureBackupLog().empty());
}

}  // namespace
}  // namespace yosk::storage

namespace yosk::storage {
namespace {

TEST(InstallSecureStorageTest, UsesTheXdgFoldersAndKeepsTheKeyOutsideTheAppData) {
  async::ManualEventLoop loop;
  testing::TempDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  // The environment variable has to be set first, because the folders are looked up during this
  // call.
  auto storage = installBackedUpSecureStorage();
  EXPECT_EQ(SecureStoragePlatform::instance(), storage);
  // Goes through the shared instance, so the backup file checked below also shows that the wrapper
  // was installed and not the bare sealed storage.
  auto written = SecureStoragePlatform::instance()->write("k", "v", {});
  loop.runUntilIdle();
  written.get();
  EXPECT_TRUE(fileio::exists(dir / "yosk-zuv" / "secure_storage.dat"));
  EXPECT_TRUE(fileio::exists(dir / "yosk-zuv" / "secure_storage.dat.bak"));
  // The key folder sits beside the data folder, not inside it, so a copy of the app folder alone
  // does not carry the key.
  EXPECT_TRUE(fileio::exists(dir / "yosk-zuv-keys" / SecureStorageKeyFile::kFileName));
  // The instance is shared by the whole process. Clearing it keeps later tests from using a
  // storage whose temporary folder is gone.
  SecureStoragePlatform::setInstance(nullptr);
  EXPECT_THROW(SecureStoragePlatform::instance(), StateError);
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace yosk::storage
