// Kills a process that appends plays at random moments, a few hundred times
// over one queue file: every recorded play must still be in the file or have
// been acknowledged, no play may be there twice, and numbers never repeat.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "core/async/manual_event_loop.h"
#include "core/storage/testing/crash_child.h"
#include "core/storage/testing/temp_dir.h"
#include "features/reporting/data/log_queue.h"

namespace yosk::reporting {
namespace {

using storage::testing::CrashChild;

// Starts the writer program with its standard output on a pipe and returns its pid with the read
// end. The caller owns both and has to close the descriptor and wait for the process.
CrashChild spawnWriter(const std::string& file, const std::string& run) {
  int fds[2];
  // Aborts because a fatal gtest assertion cannot be used in a function that returns a value.
  if (::pipe(fds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  const std::string program = YOSK_PLAY_QUEUE_CRASH_WRITER;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()),
                  const_cast<char*>(run.c_str()), nullptr};
  CrashChild child;
  if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) std::abort();
  // The parent's own write end must go as well: a reader gets end of file only when every copy of
  // it is closed, so the read after the kill would otherwise never finish.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  child.out = fds[0];
  return child;
}

TEST(LogQueueCrashTest, EveryRecordedPlaySurvivesAKillOnceAndInOrder) {
  storage::testing::TempDir dir;
  const auto file = dir / "reporting" / "play_log.json";
  std::mt19937 random(20261228);
  // Kept across all runs, as is seqsGiven, so a number given again after a restart is caught too.
  std::map<std::string, std::int64_t> recorded;  // id -> seq
  std::set<std::int64_t> seqsGiven;
  std::int64_t acked = 0;
  constexpr int kKills = 300;
  for (int run = 0; run < kKills; ++run) {
    auto child = spawnWriter(file.string(), "r" + std::to_string(run));
    std::string pending;
    // Let it make a few steps, then kill it in the middle of whatever it does.
    const int steps = 1 + static_cast<int>(random() % 12);
    // Waits for 1 to 12 reported steps; a remainder of 11, for example, gives 12.
    storage::testing::readReportedLines(child.out, steps, pending, [&](const std::string& line) {
      std::istringstream in(line);
      std::string word;
      in >> word;
      if (word == "recorded") {
        std::string id;
        std::int64_t seq = 0;
        in >> id >> seq;
        // A fatal assertion in here leaves only the lambda; the HasFatalFailure check at the end
        // of the run is what stops the test.
        ASSERT_TRUE(recorded.emplace(id, seq).second) << id;
        ASSERT_TRUE(seqsGiven.insert(seq).second) << "seq " << seq << " given twice";
      } else if (word == "acked") {
        std::int64_t seq = 0;
        in >> seq;
        acked = std::max(acked, seq);
      }
    });
    ::usleep(static_cast<useconds_t>(random() % 3000));
    ::kill(child.pid, SIGKILL);
    // What it said after the steps we waited for still counts.
    storage::testing::readReportedLines(child.out, -1, pending, [&](const std::string& line) {
      std::istringstream in(line);
      std::string word;
      in >> word;
      if (word == "recorded") {
        std::string id;
        std::int64_t seq = 0;
        in >> id >> seq;
        recorded.emplace(id, seq);
        ASSERT_TRUE(seqsGiven.insert(seq).second) << "seq " << seq << " given twice";
      } else if (word == "acked") {
        std::int64_t seq = 0;
        in >> seq;
        acked = std::max(acked, seq);
      }
    });
    ::close(child.out);
    // The child is reaped before the next writer starts, so two processes never work on the file
    // together.
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    if (::testing::Test::HasFatalFailure()) return;
  }

  async::ManualEventLoop loop;
  auto queue = std::make_shared<LogQueue>(file, "plays");
  queue->load();
  ASSERT_FALSE(queue->needsReseed()) << "the queue file was lost or torn";
  std::set<std::string> inFile;
  // Starting at 0 makes the first number at least 1, and the strict comparison also refuses a
  // repeated one.
  std::int64_t previous = 0;
  for (const auto& entry : queue->pending()) {
    EXPECT_GT(entry.seq, previous) << "out of order";
    previous = entry.seq;
    const auto id = entry.payload["trackId"].get<std::string>();
    EXPECT_TRUE(inFile.insert(id).second) << id << " is queued twice";
  }
  // The last number may be above the last entry, since acknowledged entries leave the file. Below
  // it, the next append would give a number a second time.
  EXPECT_GE(queue->lastSeq(), previous);
  int lost = 0;
  for (const auto& [id, seq] : recorded) {
    // With acked at 40, a play numbered 40 may be gone but 41 has to be in the file.
    if (seq <= acked) continue;
    if (!inFile.contains(id)) ++lost;
  }
  EXPECT_EQ(lost, 0) << "of " << recorded.size() << " recorded plays";
  // Keeps the test from passing when the writers recorded next to nothing: 300 kills need at least
  // 300 plays.
  EXPECT_GE(recorded.size(), static_cast<std::size_t>(kKills));
}

}  // namespace
}  // namespace yosk::reporting
