/*
 * Runs the wipe on a temporary directory with a manual event loop, so retry waits pass in virtual
 * time. The rename step is replaced by one that can report a busy file for a chosen number of
 * attempts and counts its calls. Each test requests or plants a marker, or lays out copies, and
 * then checks what remains on disk.
 */
#include "features/playback_host/lifecycle/windows_app_data_wipe.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::playback_host {
namespace {

namespace fs = std::filesystem;
using async::testing::settle;

class WindowsAppDataWipeTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  fs::path data = dir / "share";
  fs::path folder = data / "Data";
  // Read through a lambda at every check, so a test can change the answer after the wipe object is
  // built.
  std::optional<fs::path> own = data;
  // Renames that fail with a busy file, for the first `busy` attempts.
  int busy = 0;
  // Tests that count set this back to 0 after request(), so that the wipe's own attempts are what
  // they measure.
  int renames = 0;
  // Declared after the folder, which its initializer copies; members are initialised in
  // declaration order.
  LocalWindowsAppDataWipe wipe{folder, [this] { return own; },
                               storage::DurableFileReplace(
                                   LocalWindowsAppDataWipe::renamePolicy(), {},
                                   [this](const fs::path& from, const fs::path& to) {
                                     // EBUSY is among the codes the policy retries. With busy = 3,
                                     // calls 1 to 3 throw and call 4 really renames.
                                     if (++renames <= busy) throw storage::FileSystemError("rename", from, EBUSY);
                                     fs::rename(from, to);
                                   })};

  void SetUp() override {
    fs::create_directories(folder / "logs");
    std::ofstream(folder / "secure_storage.dat") << "old";
  }
  // Up to 40 steps of 500 ms. One step covers the longest wait between retries, so all 20 attempts
  // fit well within the limit.
  WindowsAppDataWipeOutcome run() {
    auto running = wipe.runIfRequested();
    for (int i = 0; i < 40 && !running.isCompleted(); ++i) loop.advance(std::chrono::milliseconds(500));
    return settle(loop, running);
  }
  std::vector<std::string> wipedCopies() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(data))
      if (e.path().filename().string().starts_with("Data.wiped-")) names.push_back(e.path().filename().string());
    return names;
  }
};

// Two requests share one marker, so they lead to a single wipe and a single copy, and the second
// run finds nothing to do.
TEST_F(WindowsAppDataWipeTest, ARequestIsCarriedOutOnceAtTheNextLaunch) {
  settle(loop, wipe.request());
  settle(loop, wipe.request());
  ASSERT_TRUE(fs::exists(wipe.markerFile()));
  EXPECT_TRUE(std::holds_alternative<WindowsAppDataWiped>(run()));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(fs::exists(wipe.markerFile()));
  EXPECT_EQ(wipedCopies().size(), 1u);
  EXPECT_TRUE(std::holds_alternative<WindowsAppDataWipeNotRequested>(run()));
  settle(loop, wipe.discardWipedCopies());
  EXPECT_TRUE(wipedCopies().empty());
}

TEST_F(WindowsAppDataWipeTest, AMoveThatKeepsFailingKeepsTheRequestForTheNextLaunch) {
  settle(loop, wipe.request());
  renames = 0;
  // More failures than the 20 attempts allowed, so this run must give up with both the data and
  // the marker in place.
  busy = 100;
  const auto outcome = run();
  ASSERT_TRUE(std::holds_alternative<WindowsAppDataWipeFailed>(outcome));
  EXPECT_EQ(renames, 20);
  EXPECT_TRUE(fs::exists(folder / "secure_storage.dat"));
  EXPECT_TRUE(fs::exists(wipe.markerFile()));
  busy = 0;
  EXPECT_TRUE(std::holds_alternative<WindowsAppDataWiped>(run()));
  EXPECT_FALSE(fs::exists(wipe.markerFile()));
}

TEST_F(WindowsAppDataWipeTest, ABusyFolderIsRetriedUntilItMoves) {
  settle(loop, wipe.request());
  renames = 0;
  busy = 3;
  EXPECT_TRUE(std::holds_alternative<WindowsAppDataWiped>(run()));
  EXPECT_EQ(renames, 4);
}

// The marker lies beside the folder, not in it, so it outlives the folder's removal; the run then
// skips the rename and goes straight to creating.
TEST_F(WindowsAppDataWipeTest, AMissingFolderIsCreatedEmpty) {
  settle(loop, wipe.request());
  fs::remove_all(folder);
  EXPECT_TRUE(std::holds_alternative<WindowsAppDataWiped>(run()));
  EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(WindowsAppDataWipeTest, AFolderOutsideTheUsersDataFolderIsNeverWiped) {
  // Written by hand, since request() would refuse, to show that the run does its own check. The
  // lookups are no answer, an empty path, the folder itself, which is not strictly inside, and an
  // unrelated folder.
  std::ofstream(wipe.markerFile()) << "planted";
  for (const std::optional<fs::path>& lookup :
       {std::optional<fs::path>(), std::optional<fs::path>(fs::path()), std::optional<fs::path>(folder),
        std::optional<fs::path>(dir / "elsewhere")}) {
    own = lookup;
    EXPECT_THROW(settle(loop, wipe.request()), WindowsAppDataWipeRefused);
    const auto outcome = run();
    ASSERT_TRUE(std::holds_alternative<WindowsAppDataWipeFailed>(outcome));
    EXPECT_THROW(std::rethrow_exception(std::get<WindowsAppDataWipeFailed>(outcome).error), WindowsAppDataWipeRefused);
    EXPECT_TRUE(fs::exists(wipe.markerFile()));
    EXPECT_TRUE(fs::exists(folder / "secure_storage.dat"));
  }
}

// The prefix and being a directory decide: Data.wiped-x goes although no time follows the prefix,
// Data-old has another name, and Data.wiped-1 stays because it is a file.
TEST_F(WindowsAppDataWipeTest, DiscardDeletesOnlySetAsideFolders) {
  for (const char* name : {"Data.wiped-1767000000000", "Data.wiped-x", "Data-old"}) fs::create_directories(data / name);
  std::ofstream(data / "Data.wiped-1") << "a file";
  settle(loop, wipe.discardWipedCopies());
  EXPECT_FALSE(fs::exists(data / "Data.wiped-1767000000000"));
  EXPECT_FALSE(fs::exists(data / "Data.wiped-x"));
  EXPECT_TRUE(fs::exists(data / "Data-old"));
  EXPECT_TRUE(fs::is_regular_file(data / "Data.wiped-1"));
  EXPECT_TRUE(fs::exists(folder / "secure_storage.dat"));
}

}  // namespace
}  // namespace yosk::playback_host
