// The recovery table of the preferences store over real files: what loading
// makes of each primary x backup x interrupted-write state, what the first
// two writes then do with the files, and every message on the way.
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/storage/durable_windows_preferences_store.h"
#include "core/storage/testing/preferences_test_support.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::describeFolder;
using testing::writeFile;
using S = PrimaryFileState;
using Lines = std::vector<std::string>;

// Each kind leads the loader to a certain outcome. nul, badJson and badList all end as corrupt,
// but for different reasons: nothing but NUL bytes, text that does not parse, and JSON with a
// number in a list.
enum class Content { none, valid, empty, nul, badJson, badList, unreadable };
// stale writes one complete temporary, interrupted a complete and a cut-off one, truncatedOnly
// just the cut-off one. The complete file is the same in both cases; whether it is promoted or
// swept depends on the primary.
enum class Temps { none, stale, interrupted, truncatedOnly };

// A rename that fails while its destination's name contains `destination`.
struct RenameFault {
  // Matched as a substring, so the text decides how much fails: ".corrupt-" stops only
  // quarantines, while "shared_preferences.json" stops renames onto the primary, the backup and
  // their set-aside names.
  std::string destination;
  // The recovery handles FileSystemError itself. When true, a logic_error is thrown instead, which
  // escapes from the load and exercises the store's own fallback.
  bool notAFileError = false;
};

// One row of the table. Designated initialisers must follow the order of these members, so moving
// a field breaks the rows that name it; a field left out takes the default given here.
struct RecoveryCase {
  const char* name;
  Content primary;
  Content backup;
  Temps temps = Temps::none;
  Lines extraFiles = {};
  // Active from opening until the load checks are done; writeFault then takes its place.
  std::optional<RenameFault> loadFault = {};
  std::optional<RenameFault> writeFault = {};
  // Deletes both files once the load has been checked, so the store finds nothing left of what it
  // was going to set aside.
  bool removeBothBeforeWrites = false;
  // After loading.
  std::string loaded = {};
  // Rows that leave this out expect trusted, although LoadedPreferences itself starts as
  // replaceable.
  S state = S::trusted;
  bool backupUnread = false;
  // Compared whole and in order; an empty list means that loading must log nothing.
  Lines loadLog = {};
  // Compared whole, so a leftover file fails the row. P stands for the primary's name and <t> for
  // a time taken during the run. Entries are in ASCII order: "P.bak=" comes before "P=" because a
  // dot sorts before an equals sign.
  Lines afterLoad = {};
  // After two writes (n=1, then n=2), each flushed.
  Lines writeLog = {};
  // The second write makes the first one visible: a working rotation leaves n=1 in the backup and
  // n=2 in the primary. If the backup cannot be replaced, it keeps its old content and only the
  // primary reaches n=2.
  Lines afterWrites = {};
};

// GoogleTest finds this function through the namespace of the parameter type and prints the case
// name instead of the raw bytes of the struct.
void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }

// Valid JSON of 17 bytes. That size is part of an expected log line, which takes it from size()
// and so follows a change here.
const std::string kBadList = R"({"app.v":["a",1]})";

// v becomes the value of app.v, so the loaded text tells which file it came from.
void place(const fs::path& file, Content content, const std::string& v) {
  switch (content) {
    case Content::none:
      return;
    case Content::valid:
      // With v = backup the pieces join to {"app.v":"backup"}.
      return writeFile(file, R"({"app.v":")" + v + R"("})");
    case Content::empty:
      return writeFile(file, "");
    case Content::nul:
      // The length is given because a plain literal would end at its first NUL.
      return writeFile(file, std::string(16, '\0'));
    case Content::badJson:
      // Four bytes, the size that the expected quarantine messages name.
      return writeFile(file, "{bad");
    case Content::badList:
      return writeFile(file, kBadList);
    case Content::unreadable:
      // The error is not a "not found", so the loader has to report an unreadable file rather than
      // a missing one.
      fs::create_directories(file);  // reading a folder fails with EISDIR
      return;
  }
}

// Holds no state: each row builds its own loop, folder, log and store in the test body.
class PreferencesRecoveryTest : public ::testing::TestWithParam<RecoveryCase> {};

// Takes one row through a whole session: place the files, open the store, check what was loaded,
// write twice, check again. The same open store serves both halves, so the writes start from the
// state that the load left behind.
TEST_P(PreferencesRecoveryTest, LoadsThenWritesAsExpected) {
  const RecoveryCase& c = GetParam();
  // Declared first and therefore destroyed last, after the store that was opened while it was in
  // place.
  async::ManualEventLoop loop;
  testing::TempDir dir;
  testing::PreferencesLog log;
  const PreferencesFiles files(dir.path());
  const auto wall = loop.wallNow();

  place(files.primary, c.primary, "primary");
  place(files.backup, c.backup, "backup");
  // Only a backup that is a regular file gets an age. With none there, utimensat would fail, and
  // an unreadable one is never restored, so its age is not logged.
  if (c.backup != Content::none && c.backup != Content::unreadable) {
    // The extra half minute keeps the result steady: cutting to whole seconds makes the age less
    // than a second longer, and 7 min 30 s is still reported as 7 min.
    const auto seven = std::chrono::duration_cast<std::chrono::seconds>(
        (wall - 7min - 30s).time_since_epoch());
    // The first entry is the access time, the second the modification time.
    const timespec times[2] = {{seven.count(), 0}, {seven.count(), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, files.backup.c_str(), times, 0), 0);
  }
  // temp(200, 2) gives "shared_preferences.json.tmp.200-2", a name that the loader takes for one
  // of the primary's temporaries.
  const auto temp = [&](long long micros, int seq) {
    return dir / (std::string(PreferencesFiles::kPrimaryName) + ".tmp." + std::to_string(micros) +
                  "-" + std::to_string(seq));
  };
  if (c.temps == Temps::stale || c.temps == Temps::interrupted) {
    writeFile(temp(100, 1), R"({"app.v":"temp"})");
  }
  // Cut off inside the string, so it does not parse. In the interrupted case it lies beside the
  // complete file, and the loader must end up with the complete one whichever it meets first.
  if (c.temps == Temps::interrupted || c.temps == Temps::truncatedOnly) {
    writeFile(temp(200, 2), R"({"app.v":"te)");
  }
  // The broken content has no effect on pruning, which goes by name alone.
  for (const auto& name : c.extraFiles) writeFile(dir / name, "{bad");

  // The rename lambda holds this by reference, so a later assignment changes how renames behave
  // inside the store. It has to be declared before the store in order to outlive it.
  std::optional<RenameFault> fault = c.loadFault;
  DurableFileReplace replace(SharingViolationRetryPolicy::forPlatform(), {},
                             [&](const fs::path& from, const fs::path& to) {
                               // Only the file name is searched, so the path of the test folder
                               // cannot match by accident.
                               if (fault && to.filename().string().find(fault->destination) !=
                                                std::string::npos) {
                                 if (fault->notAFileError) throw std::logic_error("renamer broke");
                                 throw FileSystemError("rename", from, EIO);
                               }
                               fileio::renameReplacing(from, to);
                             });

  auto opened = DurableWindowsPreferencesStore::open(dir.path(), std::move(replace));
  // Drives the opening to its end; the assertion that follows stops the test before get is called
  // on an unfinished future.
  loop.runUntilIdle();
  ASSERT_TRUE(opened.isCompleted());
  auto store = opened.get();
  // app.v is shown as v, so loaded = temp expects "v=temp", and a row without loaded expects no
  // values at all.
  EXPECT_EQ(testing::describeValues(store->getAll()), c.loaded.empty() ? "" : "v=" + c.loaded);
  EXPECT_EQ(store->primaryState(), c.state);
  // Taking the lines also empties the log, so the second check sees only messages from the writes.
  EXPECT_EQ(log.take(), c.loadLog);
  EXPECT_EQ(describeFolder(dir.path()), c.afterLoad);

  // In rows without a writeFault this clears the load fault, and renames work again.
  fault = c.writeFault;
  if (c.removeBothBeforeWrites) {
    // remove_all is needed because the unreadable files here are folders; a name that does not
    // exist is no error for it.
    fs::remove_all(files.primary);
    fs::remove_all(files.backup);
  }
  // The flush inside the loop keeps the two writes apart, so the second finds the first one's file
  // to rotate.
  for (std::int64_t n : {1, 2}) {
    auto written = store->setValue("app.n", n);
    auto flushed = store->flush();
    loop.runUntilIdle();
    ASSERT_TRUE(flushed.isCompleted());
    EXPECT_TRUE(written.get()) << "write " << n;
    EXPECT_TRUE(flushed.get()) << "write " << n;
  }
  // Expected of every row: once a write has gone through, the primary is this process's own,
  // whatever the load made of it and even if the backup could not be refreshed.
  EXPECT_EQ(store->primaryState(), S::trusted);
  EXPECT_EQ(log.take(), c.writeLog);
  EXPECT_EQ(describeFolder(dir.path()), c.afterWrites);
}

// Stops at the bracket; rows add size and reason, such as "16 bytes, all NUL bytes)".
const std::string kQuarantinedPrimary = "W quarantined corrupt file shared_preferences.json (";
const std::string kQuarantinedBackup = "W quarantined corrupt file shared_preferences.json.bak (";
// The seven follows from the file time set in the test, so the two have to change together.
const std::string kRestored = "W restored from backup (age: 7 min)";
// Expected once per load, even when primary and backup are both corrupt.
const std::string kStartedEmpty = "W started empty after corruption";

// Sources rank as valid primary, complete temporary if the primary is missing, valid backup,
// nothing. Where the backup supplied the values, the state is never trusted, so the first write
// does not rotate over it. In the pruning row the corrupt times <t>, 300, 200, 100 and x shrink to
// the first three, and unreadable 4, 3, 2, 1 to 4, 3, 2; other.json lacks the prefix and stays. In
// the last row a logic_error ends the load with the primary still in place, and the first write
// sets it aside as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferencesRecoveryTest,
    ::testing::Values(
        RecoveryCase{.name = "valid_primary_rotates_into_backup",
                     .primary = Content::valid, .backup = Content::valid,
                     .loaded = "primary",
                     .afterLoad = {"P.bak=v=backup", "P=v=primary"},
                     .afterWrites = {"P.bak=v=primary n=1", "P=v=primary n=2"}},
        RecoveryCase{.name = "valid_primary_stale_temporary_swept",
                     .primary = Content::valid, .backup = Content::none, .temps = Temps::stale,
                     .loaded = "primary",
                     .afterLoad = {"P=v=primary"},
                     .afterWrites = {"P.bak=v=primary n=1", "P=v=primary n=2"}},
        RecoveryCase{.name = "missing_primary_interrupted_write_promoted",
                     .primary = Content::none, .backup = Content::valid, .temps = Temps::interrupted,
                     .loaded = "temp",
                     .loadLog = {"W recovered an interrupted write (promoted: true)"},
                     .afterLoad = {"P.bak=v=backup", "P=v=temp"},
                     .afterWrites = {"P.bak=v=temp n=1", "P=v=temp n=2"}},
        RecoveryCase{.name = "missing_primary_truncated_temporary_backup_restored",
                     .primary = Content::none, .backup = Content::valid, .temps = Temps::truncatedOnly,
                     .loaded = "backup", .state = S::replaceable,
                     .loadLog = {kRestored},
                     .afterLoad = {"P.bak=v=backup"},
                     .afterWrites = {"P.bak=v=backup n=1", "P=v=backup n=2"}},
        RecoveryCase{.name = "first_start_nothing_there",
                     .primary = Content::none, .backup = Content::none,
                     .afterWrites = {"P.bak=n=1", "P=n=2"}},
        RecoveryCase{.name = "missing_primary_unreadable_backup",
                     .primary = Content::none, .backup = Content::unreadable,
                     .backupUnread = true,
                     .loadLog = {"W backup file unreadable"},
                     .afterLoad = {"P.bak=dir"},
                     .writeLog = {"W set aside the unread backup file"},
                     .afterWrites = {"P.bak.unreadable-<t>=dir", "P.bak=n=1", "P=n=2"}},
        RecoveryCase{.name = "missing_primary_corrupt_backup",
                     .primary = Content::none, .backup = Content::badJson,
                     .loadLog = {kQuarantinedBackup + "4 bytes, not valid JSON)", kStartedEmpty},
                     .afterLoad = {"P.bak.corrupt-<t>=corrupt"},
                     .afterWrites = {"P.bak.corrupt-<t>=corrupt", "P.bak=n=1", "P=n=2"}},
        RecoveryCase{.name = "empty_primary_valid_backup_untouched_by_first_write",
                     .primary = Content::empty, .backup = Content::valid,
                     .loaded = "backup", .state = S::replaceable,
                     .loadLog = {kRestored},
                     .afterLoad = {"P.bak=v=backup", "P=empty"},
                     .afterWrites = {"P.bak=v=backup n=1", "P=v=backup n=2"}},
        RecoveryCase{.name = "empty_primary_empty_backup",
                     .primary = Content::empty, .backup = Content::empty,
                     .afterLoad = {"P.bak=empty", "P=empty"},
                     .afterWrites = {"P.bak=n=1", "P=n=2"}},
        RecoveryCase{.name = "nul_primary_quarantined_backup_restored",
                     .primary = Content::nul, .backup = Content::valid,
                     .loaded = "backup", .state = S::replaceable,
                     .loadLog = {kQuarantinedPrimary + "16 bytes, all NUL bytes)", kRestored},
                     .afterLoad = {"P.bak=v=backup", "P.corrupt-<t>=corrupt"},
                     .afterWrites = {"P.bak=v=backup n=1", "P.corrupt-<t>=corrupt", "P=v=backup n=2"}},
        RecoveryCase{.name = "list_with_number_quarantined_no_backup",
                     .primary = Content::badList, .backup = Content::none,
                     .state = S::replaceable,
                     .loadLog = {kQuarantinedPrimary + std::to_string(kBadList.size()) +
                                     " bytes, value of unsupported type list with a non-string item)",
                                 kStartedEmpty},
                     .afterLoad = {"P.corrupt-<t>=corrupt"},
                     .afterWrites = {"P.bak=n=1", "P.corrupt-<t>=corrupt", "P=n=2"}},
        RecoveryCase{.name = "corrupt_primary_and_backup",
                     .primary = Content::badJson, .backup = Content::badJson,
                     .state = S::replaceable,
                     .loadLog = {kQuarantinedPrimary + "4 bytes, not valid JSON)",
                                 kQuarantinedBackup + "4 bytes, not valid JSON)", kStartedEmpty},
                     .afterLoad = {"P.bak.corrupt-<t>=corrupt", "P.corrupt-<t>=corrupt"},
                     .afterWrites = {"P.bak.corrupt-<t>=corrupt", "P.bak=n=1", "P.corrupt-<t>=corrupt",
                                     "P=n=2"}},
        RecoveryCase{.name = "corrupt_primary_unreadable_backup",
                     .primary = Content::badJson, .backup = Content::unreadable,
                     .state = S::replaceable, .backupUnread = true,
                     .loadLog = {kQuarantinedPrimary + "4 bytes, not valid JSON)",
                                 "W backup file unreadable"},
                     .afterLoad = {"P.bak=dir", "P.corrupt-<t>=corrupt"},
                     .writeLog = {"W set aside the unread backup file"},
                     .afterWrites = {"P.bak.unreadable-<t>=dir", "P.bak=n=1", "P.corrupt-<t>=corrupt",
                                     "P=n=2"}},
        RecoveryCase{.name = "unreadable_primary_valid_backup",
                     .primary = Content::unreadable, .backup = Content::valid,
                     .loaded = "backup", .state = S::unknown,
                     .loadLog = {"W primary file unreadable", kRestored},
                     .afterLoad = {"P.bak=v=backup", "P=dir"},
                     .writeLog = {"W set aside the unread primary file"},
                     .afterWrites = {"P.bak=v=backup n=1", "P.unreadable-<t>=dir", "P=v=backup n=2"}},
        RecoveryCase{.name = "unreadable_primary_and_backup",
                     .primary = Content::unreadable, .backup = Content::unreadable,
                     .state = S::unknown, .backupUnread = true,
                     .loadLog = {"W primary file unreadable", "W backup file unreadable"},
                     .afterLoad = {"P.bak=dir", "P=dir"},
                     .writeLog = {"W set aside the unread primary file", "W set aside the unread backup file"},
                     .afterWrites = {"P.bak.unreadable-<t>=dir", "P.bak=n=1", "P.unreadable-<t>=dir",
                                     "P=n=2"}},
        RecoveryCase{.name = "unreadable_primary_and_backup_gone_before_writing",
                     .primary = Content::unreadable, .backup = Content::unreadable,
                     .removeBothBeforeWrites = true,
                     .state = S::unknown, .backupUnread = true,
                     .loadLog = {"W primary file unreadable", "W backup file unreadable"},
                     .afterLoad = {"P.bak=dir", "P=dir"},
                     .writeLog = {"I unread primary file is gone", "I unread backup file is gone"},
                     .afterWrites = {"P.bak=n=1", "P=n=2"}},
        RecoveryCase{.name = "unreadable_primary_no_backup",
                     .primary = Content::unreadable, .backup = Content::none,
                     .state = S::unknown,
                     .loadLog = {"W primary file unreadable"},
                     .afterLoad = {"P=dir"},
                     .writeLog = {"W set aside the unread primary file"},
                     .afterWrites = {"P.bak=n=1", "P.unreadable-<t>=dir", "P=n=2"}},
        RecoveryCase{.name = "set_aside_files_pruned_to_three_per_group",
                     .primary = Content::nul, .backup = Content::none,
                     .extraFiles = {"shared_preferences.json.corrupt-100", "shared_preferences.json.corrupt-200",
                                    "shared_preferences.json.bak.corrupt-300", "shared_preferences.json.corrupt-x",
                                    "shared_preferences.json.unreadable-1", "shared_preferences.json.unreadable-2",
                                    "shared_preferences.json.bak.unreadable-3", "shared_preferences.json.unreadable-4",
                                    "other.json.corrupt-1"},
                     .state = S::replaceable,
                     .loadLog = {kQuarantinedPrimary + "16 bytes, all NUL bytes)", kStartedEmpty},
                     .afterLoad = {"P.bak.corrupt-300=corrupt", "P.bak.unreadable-3=corrupt",
                                   "P.corrupt-200=corrupt", "P.corrupt-<t>=corrupt",
                                   "P.unreadable-2=corrupt", "P.unreadable-4=corrupt",
                                   "other.json.corrupt-1=corrupt"},
                     .afterWrites = {"P.bak.corrupt-300=corrupt", "P.bak.unreadable-3=corrupt", "P.bak=n=1",
                                     "P.corrupt-200=corrupt", "P.corrupt-<t>=corrupt",
                                     "P.unreadable-2=corrupt", "P.unreadable-4=corrupt", "P=n=2",
                                     "other.json.corrupt-1=corrupt"}},
        RecoveryCase{.name = "interrupted_write_not_promoted",
                     .primary = Content::none, .backup = Content::valid, .temps = Temps::interrupted,
                     .loadFault = RenameFault{"shared_preferences.json"},
                     .loaded = "temp", .state = S::replaceable,
                     .loadLog = {"W interrupted write not promoted",
                                 "W recovered an interrupted write (promoted: false)"},
                     .afterLoad = {"P.bak=v=backup"},
                     .afterWrites = {"P.bak=v=temp n=1", "P=v=temp n=2"}},
        RecoveryCase{.name = "corrupt_primary_not_quarantined",
                     .primary = Content::badJson, .backup = Content::valid,
                     .loadFault = RenameFault{".corrupt-"},
                     .loaded = "backup", .state = S::replaceable,
                     .loadLog = {"W corrupt file shared_preferences.json not quarantined (4 bytes, not valid JSON)",
                                 kRestored},
                     .afterLoad = {"P.bak=v=backup", "P=corrupt"},
                     .afterWrites = {"P.bak=v=backup n=1", "P=v=backup n=2"}},
        RecoveryCase{.name = "backup_not_refreshed",
                     .primary = Content::valid, .backup = Content::valid,
                     .writeFault = RenameFault{".bak"},
                     .loaded = "primary",
                     .afterLoad = {"P.bak=v=backup", "P=v=primary"},
                     .writeLog = {"W backup not refreshed; previous kept", "W backup not refreshed; previous kept"},
                     .afterWrites = {"P.bak=v=backup", "P=v=primary n=2"}},
        RecoveryCase{.name = "unread_backup_not_set_aside",
                     .primary = Content::none, .backup = Content::unreadable,
                     .writeFault = RenameFault{".unreadable-"},
                     .backupUnread = true,
                     .loadLog = {"W backup file unreadable"},
                     .afterLoad = {"P.bak=dir"},
                     .writeLog = {"W unread backup file not set aside; kept without rotating",
                                  "W unread backup file not set aside; kept without rotating"},
                     .afterWrites = {"P.bak=dir", "P=n=2"}},
        RecoveryCase{.name = "load_failure_starts_empty_and_sets_both_aside",
                     .primary = Content::badJson, .backup = Content::none,
                     .loadFault = RenameFault{".corrupt-", true},
                     .state = S::unknown, .backupUnread = true,
                     .loadLog = {"E preferences could not be loaded; starting empty"},
                     .afterLoad = {"P=corrupt"},
                     .writeLog = {"W set aside the unread primary file", "I unread backup file is gone"},
                     .afterWrites = {"P.bak=n=1", "P.unreadable-<t>=corrupt", "P=n=2"}}));

}  // namespace
}  // namespace yosk::storage
