/*
 * Exercises SealedSecureFile against real files in a temporary folder: round trips, file modes,
 * unusable keys, altered bytes and an emptied store. Tests act through readAll() and update(),
 * then look at the files directly.
 */
#include "core/storage/sealed_secure_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "core/storage/file_io.h"
#include "core/storage/file_system_error.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

using testing::TempDir;

mode_t modeOf(const std::filesystem::path& p) {
  // Masks off the file type, leaving the permission bits to compare with values such as 0600.
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

bool contains(const Bytes& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// Members initialise in order of declaration, so dir must stay ahead of the paths built from it,
// and those ahead of file. Neither subfolder exists at the start.
class SealedSecureFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path data = dir / "app" / "secure_storage.dat";
  std::filesystem::path keys = dir / "keys";
  SealedSecureFile file{data, SecureStorageKeyFile(keys)};
};

TEST_F(SealedSecureFileTest, RoundTripsWithPrivateModesAndNothingInTheClear) {
  EXPECT_TRUE(file.readAll().empty());
  EXPECT_FALSE(fileio::exists(keys));  // reading an absent store needs no key
  const std::string secret = "yds_i6FmvvG4WIMop2KmTBWiwMGuNIJxAxW0Orw3YBN";
  file.update([&](SecureEntries& e) { e["yosk_device_token"] = secret; });
  // A second update must keep the entry from the first, as the next check shows.
  file.update([](SecureEntries& e) { e["other"] = "v"; });
  EXPECT_EQ(file.readAll(), (SecureEntries{{"other", "v"}, {"yosk_device_token", secret}}));

  EXPECT_EQ(modeOf(data), 0600u);
  EXPECT_EQ(modeOf(keys), 0700u);
  EXPECT_EQ(modeOf(keys / SecureStorageKeyFile::kFileName), 0600u);
  const Bytes onDisk = fileio::readAllBytes(data);
  EXPECT_FALSE(contains(onDisk, secret));
  EXPECT_FALSE(contains(onDisk, "yosk_device_token"));
  // A piece from inside the secret is searched for too, so a partial leak also fails the test.
  EXPECT_FALSE(contains(onDisk, secret.substr(4, 16)));
}

TEST_F(SealedSecureFileTest, WrongMissingOrDamagedKeyIsUnreadableAndNeverOverwritten) {
  file.update([](SecureEntries& e) { e["k"] = "v"; });
  const Bytes before = fileio::readAllBytes(data);
  const auto keyPath = keys / SecureStorageKeyFile::kFileName;

  // The steps build on each other: each starts from the key state the one before left, while the
  // data file stays the same.
  struct Step {
    const char* name;
    std::function<void()> damage;
  } steps[] = {
      {"wrong key",
       [&] {
         fileio::removeIfExists(keyPath);
         SecureStorageKeyFile(keys).loadOrCreate();
       }},
      {"missing key", [&] { fileio::removeIfExists(keyPath); }},
      {"short key",
       [&] {
         fileio::removeIfExists(keyPath);
         fileio::writeNewFileSynced(keyPath, Bytes(5, 1), 0600);
       }},
  };
  for (const auto& step : steps) {
    step.damage();
    EXPECT_ANY_THROW(file.readAll()) << step.name;
    // update() must fail while reading, before it would create a key or write.
    EXPECT_ANY_THROW(file.update([](SecureEntries& e) { e["k2"] = "v2"; })) << step.name;
    // Comparing the raw bytes shows the file was not even resealed, which would change the nonce.
    EXPECT_EQ(fileio::readAllBytes(data), before) << step.name;
  }
}

TEST_F(SealedSecureFileTest, TamperedContentIsUnreadable) {
  file.update([](SecureEntries& e) { e["k"] = "v"; });
  Bytes bytes = fileio::readAllBytes(data);
  // One entry "k" = "v" seals to 46 bytes, so byte 23 is hit; ciphertext spans 16 to 29, and the
  // tag no longer matches.
  bytes[bytes.size() / 2] ^= 0x01;
  fileio::removeIfExists(data);
  fileio::writeNewFileSynced(data, bytes, 0600);
  EXPECT_THROW(file.readAll(), SealError);
}

// With no entries left the plaintext is still the 4-byte count of zero, so a 36-byte file remains
// and reads as empty.
TEST_F(SealedSecureFileTest, AnEmptiedStoreStaysAFile) {
  file.update([](SecureEntries& e) { e["k"] = "v"; });
  file.update([](SecureEntries& e) { e.erase("k"); });
  EXPECT_TRUE(fileio::exists(data));
  EXPECT_TRUE(file.readAll().empty());
}

}  // namespace
}  // namespace yosk::storage
