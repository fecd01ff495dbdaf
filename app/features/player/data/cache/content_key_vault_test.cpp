/*
 * Checks the content key vault over real sealed files in a temporary directory, on a manual event
 * loop that moves only when a test runs it. Storage calls pass through a wrapper that logs them
 * and can hold, alter or fail them, sitting above the sealed file and its backup. A restart builds
 * new storage objects and a new vault over the same directory, so what it finds can come from the
 * files alone. The tests follow a change from memory through write and read-back to its completed
 * future, then across a restart, and end with damaged entries, the degraded mark and the provider.
 */
#include "features/player/data/cache/content_key_vault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "core/storage/backed_up_windows_secure_storage.h"
#include "core/storage/file_io.h"
#include "core/storage/testing/preferences_test_support.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/encoding.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/testing/container_test_support.h"

namespace yosk::player::cache {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::errorText;
using testing::keyOf;

constexpr const char* kEntry = ContentKeyVault::kEntryName;

// The real storage with a log of its calls, and switches to hold, change or
// fail them.
class ObservedStorage : public storage::SecureStoragePlatform {
 public:
  // `calls` lives on across restarts, as the files do.
  ObservedStorage(std::shared_ptr<storage::SecureStoragePlatform> inner, std::vector<std::string>& calls)
      : calls(calls), inner_(std::move(inner)) {}

  // A reference, not a copy: the vector must outlive this object, and clearing it here clears the
  // fixture's log.
  std::vector<std::string>& calls;
  bool holdWrites = false;
  // One promise for each held write, in write order; completing held[i] lets that write's future
  // complete.
  std::vector<async::Promise<void>> held;
  // When empty, the value goes through unchanged. The write still reports success, so only a
  // read-back can show the difference.
  std::function<std::string(const std::string&)> alterWrite;
  // Stays in force until reset to null; a write failed this way never reaches the files.
  std::exception_ptr failWrites;
  std::exception_ptr failReads;

  async::Future<std::optional<std::string>> read(const std::string& key,
                                                 const storage::SecureStorageOptions& o) override {
    // Logged before the failure check, so a failing read is still counted.
    calls.push_back("read " + key);
    if (failReads) return async::Future<std::optional<std::string>>::error(failReads);
    return inner_->read(key, o);
  }
  async::Future<storage::SecureEntries> readAll(const storage::SecureStorageOptions& o) override {
    // Neither logged nor failed, so it never shows up in the call lists the tests compare.
    return inner_->readAll(o);
  }
  async::Future<void> write(const std::string& key, const std::string& value,
                            const storage::SecureStorageOptions& o) override {
    calls.push_back("write " + key);
    if (failWrites) return async::Future<void>::error(failWrites);
    // The inner write is started even when writes are held: only the completion waits, so the
    // files may already have the new value while the caller still sees a pending future.
    auto written = inner_->write(key, alterWrite ? alterWrite(value) : value, o);
    if (!holdWrites) return written;
    held.emplace_back();
    // Captures the future by value, so later growth of `held` cannot leave the continuation
    // pointing at a moved promise.
    return written.then([gate = held.back().future()] { return gate; });
  }
  async::Future<void> deleteKey(const std::string& key, const storage::SecureStorageOptions& o) override {
    calls.push_back("delete " + key);
    return inner_->deleteKey(key, o);
  }

  int count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

 private:
  std::shared_ptr<storage::SecureStoragePlatform> inner_;
};

class VaultTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop{std::chrono::system_clock::now()};
  storage::testing::TempDir dir;
  storage::testing::PreferencesLog log;
  std::vector<std::string> calls;
  // Must stay below `dir` and `calls`: its initializer runs freshStorage(), which uses both, and
  // members are built in declaration order.
  std::shared_ptr<ObservedStorage> storage = freshStorage();

  // The storage objects a new process would make over the same files.
  std::shared_ptr<ObservedStorage> freshStorage() {
    // The sealed data and its storage key go to separate subdirectories, and the backup layer is
    // told the path of the data file it guards.
    auto sealed = std::make_shared<storage::SealedFileSecureStorage>(dir / "app", dir / "keys");
    auto backed = std::make_shared<storage::BackedUpWindowsSecureStorage>(sealed, sealed->dataFile());
    return std::make_shared<ObservedStorage>(backed, calls);
  }

  // get() rethrows a failed open, so a test that expects failure calls openContentKeyVault itself.
  std::shared_ptr<ContentKeyVault> open() {
    auto opened = openContentKeyVault(storage);
    loop.runUntilIdle();
    return opened.get();
  }
  // The switches are off again in the new storage object, while the call log carries on from
  // before.
  std::shared_ptr<ContentKeyVault> restart() {
    storage = freshStorage();
    return open();
  }

  // "none" is the text errorText gives when there is no error. The ASSERT leaves only this helper,
  // not the calling test, when the future is still pending.
  void settle(const async::Future<void>& f) {
    loop.runUntilIdle();
    ASSERT_TRUE(f.isCompleted());
    EXPECT_EQ(errorText(f.errorPtr()), "none");
  }

  // Reads through the observed storage, so it adds a "read" call to the log and obeys the failure
  // switches.
  std::optional<std::string> stored(const std::string& name) {
    auto value = storage->read(name, {});
    loop.runUntilIdle();
    return value.get();
  }
  void store(const std::string& name, const std::string& value) {
    auto written = storage->write(name, value, {});
    loop.runUntilIdle();
    written.get();
  }

  // Copies the key out so it compares directly with a keyOf() vector; nullopt means the lookup
  // found no key, and the degraded flag is not reflected here.
  static std::optional<std::vector<std::uint8_t>> keyBytes(const ContentKeyLookup& found) {
    if (!found.key) return std::nullopt;
    return std::vector<std::uint8_t>(found.key->bytes().begin(), found.key->bytes().end());
  }

  std::vector<std::string> vaultLog() const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.tag == ContentKeyVault::kLogTag) out.push_back(r.message);
    }
    return out;
  }
};

// An absent entry must not be taken for a damaged one: the vault opens empty at generation 0, and
// a missing key is then reported without the degraded flag.
TEST_F(VaultTest, AFirstStartHasAnEmptyVaultThatIsNotDegraded) {
  auto vault = open();
  EXPECT_FALSE(vault->isDegraded());
  EXPECT_TRUE(vault->isEmpty());
  EXPECT_EQ(vault->generation(), 0u);
  const ContentKeyLookup found = vault->lookup("t1");
  EXPECT_FALSE(found.degraded);
  EXPECT_FALSE(found.key);
  EXPECT_EQ(storage->count("write " + std::string(kEntry)), 0) << "opening writes nothing";
}

TEST_F(VaultTest, KeysSurviveARestart) {
  auto vault = open();
  settle(vault->put("t1", keyOf(1)));
  settle(vault->put("t2", keyOf(2)));
  settle(vault->put("t3", keyOf(3)));
  settle(vault->put("t2", keyOf(4)));
  settle(vault->remove("t3"));
  // Each change was settled before the next, so each had a write of its own: four puts and one
  // removal give 5. Replacing t2 counts like any other change.
  EXPECT_EQ(vault->generation(), 5u);

  vault = restart();
  EXPECT_EQ(keyBytes(vault->lookup("t1")), keyOf(1));
  EXPECT_EQ(keyBytes(vault->lookup("t2")), keyOf(4));
  EXPECT_EQ(keyBytes(vault->lookup("t3")), std::nullopt);
  EXPECT_FALSE(vault->isDegraded());
  EXPECT_EQ(vault->generation(), 5u);

  // The sixth write stores an empty set of keys instead of dropping the entry, which is how the
  // number 6 can still be read after the restart.
  settle(vault->removeAll());
  EXPECT_TRUE(vault->isEmpty());
  vault = restart();
  EXPECT_TRUE(vault->isEmpty());
  EXPECT_FALSE(vault->isDegraded());
  EXPECT_EQ(vault->generation(), 6u) << "clearing keeps the generation rising";
}

TEST_F(VaultTest, NoFileHoldsAKeyInTheClear) {
  auto vault = open();
  std::vector<std::vector<std::uint8_t>> keys;
  for (int i = 0; i < 5; ++i) {
    keys.push_back(keyOf(static_cast<std::uint8_t>(40 * i + 1)));
    settle(vault->put("track-" + std::to_string(i), keys.back()));
  }
  // The removed key stays in `keys`, so the scan below also looks for it in the backup and any
  // other file left behind.
  settle(vault->remove("track-0"));
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    const storage::Bytes bytes = storage::fileio::readAllBytes(entry.path());
    const std::string text(bytes.begin(), bytes.end());
    for (const auto& key : keys) {
      const std::string raw(key.begin(), key.end());
      const std::string encoded = utils::base64UrlEncode(raw);
      EXPECT_EQ(text.find(raw), std::string::npos) << entry.path();
      // Bytes 8 to 19 of the 32 are searched for as well, so a key whose ends were cut or changed
      // is still noticed; the encoded form gets the same treatment with characters 10 to 25.
      EXPECT_EQ(text.find(raw.substr(8, 12)), std::string::npos) << entry.path();
      EXPECT_EQ(text.find(encoded), std::string::npos) << entry.path();
      EXPECT_EQ(text.find(encoded.substr(10, 16)), std::string::npos) << entry.path();
    }
  }
  // Without this the scan would pass on an empty directory.
  EXPECT_GE(files, 3) << "the sealed file, its backup and the storage key";
}

// The size check has to come before memory or storage is touched: after five refusals the vault is
// still empty and nothing was written. 31 and 33 sit on either side of the accepted size.
TEST_F(VaultTest, OnlyKeysOf32BytesAreTaken) {
  auto vault = open();
  for (const std::size_t size : {0, 1, 31, 33, 64}) {
    SCOPED_TRACE(size);
    auto put = vault->put("t1", keyOf(7, size));
    loop.runUntilIdle();
    EXPECT_TRUE(async::isError<ArgumentError>(put.errorPtr()));
    EXPECT_EQ(errorText(put.errorPtr()), "content key must be 32 bytes");
  }
  EXPECT_TRUE(vault->isEmpty());
  EXPECT_EQ(storage->count("write " + std::string(kEntry)), 0);
}

TEST_F(VaultTest, ABurstOfChangesIsOneWriteReadBackOnce) {
  auto vault = open();
  // Drops the calls made by opening, so the exact list below holds only those of the burst.
  storage->calls.clear();
  std::vector<async::Future<void>> changes;
  // The loop does not run between the calls, so all seven changes gather before the first write
  // starts and share it; the generation goes up by one, not seven.
  for (int i = 0; i < 5; ++i) changes.push_back(vault->put("t" + std::to_string(i), keyOf(static_cast<std::uint8_t>(i))));
  changes.push_back(vault->remove("t4"));
  changes.push_back(vault->markDegraded());
  loop.runUntilIdle();
  for (auto& f : changes) EXPECT_EQ(errorText(f.errorPtr()), "none");
  EXPECT_THAT(storage->calls, ElementsAre("write " + std::string(kEntry), "read " + std::string(kEntry)));
  EXPECT_EQ(vault->generation(), 1u);

  // Changes made while a write is on its way all go into the next one.
  storage->calls.clear();
  storage->holdWrites = true;
  // From here each write's completion waits for the test, which makes the time between memory and
  // durable storage visible.
  auto first = vault->put("a", keyOf(20));
  EXPECT_EQ(keyBytes(vault->lookup("a")), keyOf(20)) << "memory has it at once";
  loop.runUntilIdle();
  ASSERT_EQ(storage->held.size(), 1u);
  // Asking for what the write on its way already holds waits for that write.
  auto same = vault->put("a", keyOf(20));
  // These three arrive while the first write is held. They must not start writes of their own, so
  // `held` stays at one entry below.
  auto second = vault->put("b", keyOf(21));
  auto third = vault->remove("t0");
  auto fourth = vault->markComplete();
  loop.runUntilIdle();
  EXPECT_FALSE(first.isCompleted()) << "complete only once durable";
  EXPECT_FALSE(second.isCompleted());
  EXPECT_EQ(storage->held.size(), 1u);
  // Releasing the first write lets its read-back finish, which completes `first` and `same`, and
  // then the gathered changes start the second write.
  storage->held[0].complete();
  loop.runUntilIdle();
  EXPECT_TRUE(first.isCompleted());
  EXPECT_TRUE(same.isCompleted());
  EXPECT_FALSE(second.isCompleted());
  ASSERT_EQ(storage->held.size(), 2u);
  storage->held[1].complete();
  loop.runUntilIdle();
  for (auto* f : {&second, &third, &fourth}) EXPECT_EQ(errorText(f->errorPtr()), "none");
  EXPECT_EQ(storage->count("write " + std::string(kEntry)), 2);
  // One for the burst, one for `a`, and one shared by `b`, the removal of t0 and markComplete.
  EXPECT_EQ(vault->generation(), 3u);

  storage->holdWrites = false;
  vault = restart();
  EXPECT_EQ(keyBytes(vault->lookup("b")), keyOf(21));
  EXPECT_EQ(keyBytes(vault->lookup("t0")), std::nullopt);
  // The burst had stored the degraded mark; markComplete in the last write took it off again.
  EXPECT_FALSE(vault->isDegraded());
}

// A put of the key already held, a removal of an absent name and markComplete on a vault that is
// not degraded all complete without a storage call, not even a read, because the stored state
// already matches memory.
TEST_F(VaultTest, ChangesThatChangeNothingWriteNothing) {
  auto vault = open();
  settle(vault->put("t1", keyOf(1)));
  storage->calls.clear();
  settle(vault->put("t1", keyOf(1)));
  settle(vault->remove("absent"));
  settle(vault->markComplete());
  EXPECT_TRUE(storage->calls.empty());
  EXPECT_EQ(vault->generation(), 1u);
}

TEST_F(VaultTest, AWriteThatDoesNotReadBackFailsAndTheNextWriteCarriesItsChange) {
  auto vault = open();
  // One extra space is enough: the storage reports success, so only comparing the text read back
  // with the text sent can fail the put.
  storage->alterWrite = [](const std::string& value) { return value + " "; };
  auto put = vault->put("t1", keyOf(1));
  loop.runUntilIdle();
  EXPECT_EQ(errorText(put.errorPtr()), "content key vault write did not read back");
  EXPECT_TRUE(async::isError<StateError>(put.errorPtr()));
  // Reports the last confirmed write, so the unconfirmed attempt does not count here.
  EXPECT_EQ(vault->generation(), 0u);
  EXPECT_EQ(keyBytes(vault->lookup("t1")), keyOf(1)) << "memory keeps the key";

  storage->alterWrite = nullptr;
  storage->failWrites = std::make_exception_ptr(storage::FileSystemError("write", "/x", ENOSPC));
  // On a settled vault this removal would write nothing. Here t1 is still not confirmed, so the
  // call has to try again and meets the disk error.
  auto failed = vault->remove("absent");
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<storage::FileSystemError>(failed.errorPtr())) << "not durable yet, so it writes";

  storage->failWrites = nullptr;
  settle(vault->put("t2", keyOf(2)));
  // The altered write used 1 and the refused one 2, so the first confirmed write carries 3.
  EXPECT_EQ(vault->generation(), 3u) << "a failed write may have landed; the next one goes higher";
  vault = restart();
  // The future of t1's own put failed, yet its key is on disk, because the write made for t2
  // carried everything in memory.
  EXPECT_EQ(keyBytes(vault->lookup("t1")), keyOf(1));
  EXPECT_EQ(keyBytes(vault->lookup("t2")), keyOf(2));
}

// A failed read says nothing about the entry, so opening must fail. Starting empty and degraded
// instead could let the next write replace keys that are still there.
TEST_F(VaultTest, AFailingSecureStorageFailsTheOpen) {
  storage->failReads = std::make_exception_ptr(std::runtime_error("secure storage unreadable"));
  auto opened = openContentKeyVault(storage);
  loop.runUntilIdle();
  EXPECT_EQ(errorText(opened.errorPtr()), "secure storage unreadable");
}

// Entries that do not have the vault's form.
const char* const kDamaged[] = {
    "not json",
    "",
    "{}",
    R"({"schemaVersion":2,"generation":3,"keys":{}})",
    R"({"schemaVersion":1,"generation":3})",
    R"({"schemaVersion":1,"generation":-1,"keys":{}})",
    R"({"schemaVersion":1,"generation":3,"keys":{"t1":"AAAA"}})",
    R"({"schemaVersion":1,"generation":3,"keys":{"t1":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}})",
    R"({"schemaVersion":1,"generation":3,"keys":{"t1":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"},"x":1})",
    R"({"schemaVersion":1,"generation":3,"keys":{"t1":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"}} trailing)",
};

TEST_F(VaultTest, AnUnreadableEntryIsKeptAsideAndTheVaultStaysDegradedUntilComplete) {
  for (const char* damaged : kDamaged) {
    SCOPED_TRACE(damaged);
    // All rounds share one directory, so this overwrites the healthy entry the round before left.
    store(kEntry, damaged);
    // The log spans all rounds; the count taken here lets the test demand exactly one new warning
    // for this open.
    const std::size_t logged = vaultLog().size();
    auto vault = open();
    EXPECT_TRUE(vault->isDegraded());
    EXPECT_TRUE(vault->isEmpty());
    EXPECT_TRUE(vault->lookup("t1").degraded);

    const auto messages = vaultLog();
    ASSERT_EQ(messages.size(), logged + 1);
    EXPECT_THAT(messages.back(), HasSubstr("content key vault entry is unreadable"));
    // The warning must not quote the entry, which may contain keys. Texts of four characters or
    // fewer are skipped, since they could occur in the message by chance.
    if (std::string(damaged).size() > 4) {
      EXPECT_THAT(messages.back(), Not(HasSubstr(damaged)));
    }
    // The entry as it was is kept under the name the warning gives.
    const std::string aside = messages.back().substr(messages.back().find(kEntry));
    // The name is cut from the message: it starts at the first occurrence of kEntry and runs to
    // the next comma. Rewording the warning can break this.
    const std::string asideName = aside.substr(0, aside.find(','));
    EXPECT_EQ(stored(asideName), std::string(damaged));

    // A write replaces the entry but keeps the vault degraded, also after a
    // restart, until the cache says every key is back.
    settle(vault->put("t9", keyOf(9)));
    vault = restart();
    EXPECT_TRUE(vault->isDegraded());
    EXPECT_EQ(keyBytes(vault->lookup("t9")), keyOf(9));
    EXPECT_EQ(stored(asideName), std::string(damaged));
    settle(vault->markComplete());
    vault = restart();
    EXPECT_FALSE(vault->isDegraded());
    EXPECT_EQ(keyBytes(vault->lookup("t9")), keyOf(9));
    // `calls` is never cleared in this test, so this covers each round so far and each restart in
    // it.
    EXPECT_THAT(calls, Not(Contains(StartsWith("delete")))) << "the vault deletes no entry";
    loop.advance(std::chrono::milliseconds(5));
  }
}

// The mark is part of what is stored, so it outlives a restart in both directions, and neither
// setting nor clearing it touches the keys.
TEST_F(VaultTest, MarkDegradedLastsUntilMarkComplete) {
  auto vault = open();
  settle(vault->put("t1", keyOf(1)));
  settle(vault->markDegraded());
  EXPECT_TRUE(vault->lookup("t1").degraded);
  vault = restart();
  EXPECT_TRUE(vault->isDegraded());
  settle(vault->markComplete());
  EXPECT_FALSE(vault->lookup("t1").degraded);
  vault = restart();
  EXPECT_FALSE(vault->isDegraded());
  EXPECT_EQ(keyBytes(vault->lookup("t1")), keyOf(1));
}

TEST_F(VaultTest, TheProviderIsTheHostsOverride) {
  {
    // Declared before the container, whose error callback refers to it.
    std::vector<std::string> reported;
    di::ProviderContainer container(
        {}, {.onUncaughtError = [&](std::exception_ptr e) { reported.push_back(errorText(e)); }});
    try {
      container.read(contentKeyVaultProvider);
      ADD_FAILURE() << "read without an override";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "contentKeyVaultProvider must be overridden by the host");
    }
    // The error reaches the reader as an exception and the callback as a report, once each.
    EXPECT_THAT(reported, ElementsAre("contentKeyVaultProvider must be overridden by the host"));
  }
  auto vault = open();
  di::ProviderContainer container({contentKeyVaultProvider.overrideWithValue(vault)});
  // Compares the shared pointers: the container must hand out the host's own vault, not another
  // over the same storage.
  EXPECT_EQ(container.read(contentKeyVaultProvider), vault);
}

}  // namespace
}  // namespace yosk::player::cache
