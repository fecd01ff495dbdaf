/*
 * Runs the queue against a real file in a temporary folder and checks both its memory and the
 * exact text on disk. Opening a second queue on the same path plays the part of a restart, since
 * only the file links the two. Writes finish on a manual event loop, so a test settles each
 * returned future before it reads the file, or leaves several open to check how they overlap. A
 * test that starts without a file gets a queue that needs a reseed, which is why some call
 * reseedFrom first.
 */
#include "features/reporting/data/log_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/storage/testing/temp_dir.h"

namespace yosk::reporting {
namespace {

using async::testing::settle;

// Gives an empty text when the file cannot be opened.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, so the text is flushed and the file closed before this returns.
void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// The order of the two members matters: the tests compare whole file texts, and the payload keeps
// insertion order.
LogPayload play(const std::string& trackId) {
  LogPayload p = LogPayload::object();
  p["trackId"] = trackId;
  p["playedMs"] = 15000;
  return p;
}

std::vector<std::int64_t> seqsOf(const std::vector<QueuedLog>& entries) {
  std::vector<std::int64_t> out;
  for (const auto& e : entries) out.push_back(e.seq);
  return out;
}

class LogQueueTest : public ::testing::Test {
 protected:
  // Loads at once, so the queue returned already shows what the file held at this moment.
  std::shared_ptr<LogQueue> open(std::optional<std::size_t> capacity = std::nullopt) {
    auto queue = std::make_shared<LogQueue>(file, "plays", capacity);
    queue->load();
    return queue;
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  // Built from dir, so it has to be declared after it.
  std::filesystem::path file = dir / "reporting" / "play_log.json";
};

TEST_F(LogQueueTest, AppendsWriteTheWholeQueueCompactlyAndSurviveAReload) {
  auto queue = open();
  EXPECT_TRUE(queue->needsReseed());
  LogPayload viet = play("bài-hát");
  settle(loop, queue->append(play("t1")));
  const QueuedLog second = settle(loop, queue->append(viet));
  EXPECT_EQ(second.seq, 2);
  EXPECT_EQ(readText(file),
            R"({"lastSeq":2,"needsReseed":true,"plays":[{"seq":1,"payload":{"trackId":"t1","playedMs":15000}},)"
            R"({"seq":2,"payload":{"trackId":"bài-hát","playedMs":15000}}]})");
  // With base 0 the entries keep 1 and 2, so the marker going away is the only change in the text.
  settle(loop, queue->reseedFrom(0));
  EXPECT_EQ(readText(file),
            R"({"lastSeq":2,"plays":[{"seq":1,"payload":{"trackId":"t1","playedMs":15000}},)"
            R"({"seq":2,"payload":{"trackId":"bài-hát","playedMs":15000}}]})");

  auto reloaded = open();
  EXPECT_FALSE(reloaded->needsReseed());
  EXPECT_EQ(reloaded->lastSeq(), 2);
  EXPECT_EQ(reloaded->pending(), queue->pending());
  // Member order of a payload read back is the producer's.
  EXPECT_EQ(reloaded->pending()[0].payload.begin().key(), "trackId");
}

TEST_F(LogQueueTest, AcknowledgementRemovesThroughTheSequenceAndKeepsTheNumbering) {
  auto queue = open();
  settle(loop, queue->reseedFrom(0));  // the service holds nothing yet
  for (int i = 0; i < 4; ++i) settle(loop, queue->append(play("t" + std::to_string(i))));
  settle(loop, queue->ackThrough(2));
  EXPECT_EQ(seqsOf(queue->pending()), (std::vector<std::int64_t>{3, 4}));
  // A number past the end removes what is left but does not move the numbering: lastSeq stays 4,
  // not 99.
  settle(loop, queue->ackThrough(99));
  EXPECT_TRUE(queue->pending().empty());
  EXPECT_EQ(readText(file), R"({"lastSeq":4,"plays":[]})");
  // Numbering continues after a restart from a good file.
  auto reloaded = open();
  // The list is empty here, so 5 can only come from the stored lastSeq of 4.
  EXPECT_EQ(settle(loop, reloaded->append(play("t5"))).seq, 5);
}

TEST_F(LogQueueTest, AnAcknowledgementBelowEveryEntryDoesNotRewriteTheFile) {
  // Spaced on purpose: a rewrite would make it compact.
  writeText(file, R"({ "lastSeq": 7, "plays": [ {"seq": 6, "payload": {}}, {"seq": 7, "payload": {}} ] })");
  auto queue = open();
  const auto before = readText(file);
  // The lowest entry is 6, so 5 matches nothing.
  settle(loop, queue->ackThrough(5));
  EXPECT_EQ(readText(file), before);
  EXPECT_EQ(seqsOf(queue->pending()), (std::vector<std::int64_t>{6, 7}));
}

TEST_F(LogQueueTest, ReseedRenumbersAfterTheServicesBaseOnlyWhenTheFileWasLost) {
  struct Case {
    const char* name;
    std::int64_t base;
    std::vector<std::int64_t> seqs;
    std::int64_t lastSeq;
  };
  for (const Case& c : {Case{"service holds 40", 40, {41, 42, 43}, 43}, Case{"service holds none", 0, {1, 2, 3}, 3}}) {
    SCOPED_TRACE(c.name);
    // Each case needs a missing file; the one left by the case before would load as good and make
    // reseedFrom do nothing.
    std::filesystem::remove(file);
    auto queue = open();
    for (int i = 0; i < 3; ++i) settle(loop, queue->append(play("t")));
    settle(loop, queue->reseedFrom(c.base));
    EXPECT_FALSE(queue->needsReseed());
    // New numbers are the base plus the place in the queue: base 40 with three entries gives 41,
    // 42 and 43.
    EXPECT_EQ(seqsOf(queue->pending()), c.seqs);
    EXPECT_EQ(queue->lastSeq(), c.lastSeq);
    // A fresh queue shows that the new numbers reached the file and not only the memory.
    EXPECT_EQ(seqsOf(open()->pending()), c.seqs);
    // A second reseed does nothing.
    settle(loop, queue->reseedFrom(1000));
    EXPECT_EQ(seqsOf(queue->pending()), c.seqs);
  }
  // An empty queue takes the base as its last number.
  std::filesystem::remove(file);
  auto empty = open();
  settle(loop, empty->reseedFrom(17));
  EXPECT_EQ(empty->lastSeq(), 17);
  EXPECT_EQ(settle(loop, empty->append(play("t"))).seq, 18);
}

TEST_F(LogQueueTest, AReseedNotYetDoneSurvivesARestart) {
  // Appended after the file was lost, the process ends before any flush.
  auto lost = open();
  settle(loop, lost->append(play("t1")));
  settle(loop, lost->append(play("t2")));
  // Both appends have settled, so the file with its marker is complete before the only owner lets
  // go.
  lost.reset();

  auto restarted = open();
  EXPECT_TRUE(restarted->needsReseed()) << "numbers from 1 would fall below the service's acknowledged ones";
  EXPECT_EQ(seqsOf(restarted->pending()), (std::vector<std::int64_t>{1, 2}));
  // Until the reseed the numbering goes on from the stored 2. The reseed then moves old and new
  // entries together, 1 to 3 becoming 41 to 43.
  EXPECT_EQ(settle(loop, restarted->append(play("t3"))).seq, 3);
  settle(loop, restarted->reseedFrom(40));
  EXPECT_EQ(seqsOf(restarted->pending()), (std::vector<std::int64_t>{41, 42, 43}));

  auto again = open();
  EXPECT_FALSE(again->needsReseed());
  EXPECT_EQ(again->lastSeq(), 43);
  EXPECT_EQ(seqsOf(again->pending()), (std::vector<std::int64_t>{41, 42, 43}));
}

// Five appends into room for three push out 1 and 2. The survivors keep their numbers, so the gap
// at the front remains.
TEST_F(LogQueueTest, CapacityPushesOutTheOldestAndCountsThem) {
  auto queue = open(3);
  for (int i = 0; i < 5; ++i) settle(loop, queue->append(play("t" + std::to_string(i))));
  EXPECT_EQ(seqsOf(queue->pending()), (std::vector<std::int64_t>{3, 4, 5}));
  EXPECT_EQ(queue->droppedCount(), 2);
  EXPECT_EQ(seqsOf(open(3)->pending()), (std::vector<std::int64_t>{3, 4, 5}));
}

TEST_F(LogQueueTest, ClearEmptiesTheQueueAndRewritesOnlyWhenItHeldEntries) {
  writeText(file, R"({ "lastSeq": 3, "plays": [] })");
  auto queue = open();
  const auto before = readText(file);
  settle(loop, queue->clear());
  EXPECT_EQ(readText(file), before);
  settle(loop, queue->append(play("t")));
  settle(loop, queue->clear());
  // The file started at lastSeq 3 and the append took 4; clearing drops the entry but keeps that
  // number.
  EXPECT_EQ(readText(file), R"({"lastSeq":4,"plays":[]})");
}

// Each row gives a file text and the state expected after loading it. A damaged file gives up
// everything, also the readable parts: the row with one good element and a stray 3 ends with
// lastSeq 0 and no entries.
TEST_F(LogQueueTest, LoadReadsWhatTheFormatAllowsAndSetsAsideWhatIsDamaged) {
  struct Case {
    const char* name;
    std::string text;
    bool reseed;
    std::int64_t lastSeq;
    std::vector<std::int64_t> seqs;
  };
  const std::vector<Case> cases = {
      {"real-number sequence", R"({"lastSeq":41.0,"plays":[{"seq":41.0,"payload":{}}]})", false, 41, {41}},
      {"no lastSeq", R"({"plays":[{"seq":2,"payload":{}}]})", false, 0, {2}},
      {"no list", R"({"lastSeq":5})", false, 5, {}},
      {"non-object element", R"({"lastSeq":5,"plays":[{"seq":5,"payload":{}},3]})", true, 0, {}},
      {"seq missing", R"({"lastSeq":5,"plays":[{"payload":{}}]})", true, 0, {}},
      {"payload not an object", R"({"lastSeq":5,"plays":[{"seq":5,"payload":[]}]})", true, 0, {}},
      {"lastSeq a text", R"({"lastSeq":"5","plays":[]})", true, 0, {}},
      {"list not an array", R"({"lastSeq":5,"plays":{}})", true, 0, {}},
      {"torn write", R"({"lastSeq":5,"plays":[{"seq":5,"pay)", true, 0, {}},
      {"not JSON at all", "\x01\x02", true, 0, {}},
      {"reseed marker not a flag", R"({"lastSeq":1,"needsReseed":1,"plays":[]})", true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the whole folder, because a file set aside by an earlier row would be counted among
    // the names below.
    std::filesystem::remove_all(file.parent_path());
    writeText(file, c.text);
    auto queue = open();
    EXPECT_EQ(queue->needsReseed(), c.reseed);
    EXPECT_EQ(queue->lastSeq(), c.lastSeq);
    EXPECT_EQ(seqsOf(queue->pending()), c.seqs);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(file.parent_path())) {
      names.push_back(e.path().filename().string());
    }
    if (c.reseed) {
      // The damaged file is kept beside the queue, not overwritten.
      ASSERT_EQ(names.size(), 1u);
      EXPECT_TRUE(names[0].starts_with("play_log.json.damaged-"));
      EXPECT_EQ(readText(file.parent_path() / names[0]), c.text);
    } else {
      // Loading a good file leaves nothing beside it, neither a temporary file nor a copy.
      EXPECT_EQ(names, std::vector<std::string>{"play_log.json"});
    }
  }
}

// The file is changed behind the queue's back; a second read would show lastSeq 9 and no entries.
TEST_F(LogQueueTest, LoadRunsOnce) {
  auto queue = open();
  settle(loop, queue->append(play("t")));
  writeText(file, R"({"lastSeq":9,"plays":[]})");
  queue->load();
  EXPECT_EQ(queue->lastSeq(), 1);
  EXPECT_EQ(queue->pending().size(), 1u);
}

TEST_F(LogQueueTest, RewritesInFlightEndWithTheLatestState) {
  auto queue = open();
  std::vector<async::Future<QueuedLog>> appends;
  // None of the appends is settled on its own, so their rewrites and that of the acknowledgement
  // are open at the same time when the loop runs.
  for (int i = 0; i < 5; ++i) appends.push_back(queue->append(play("t" + std::to_string(i))));
  auto acking = queue->ackThrough(2);
  loop.runUntilIdle();
  for (auto& a : appends) EXPECT_TRUE(a.isCompleted());
  // Read back from disk: an older state written last would still hold 1 and 2 or lack 5.
  EXPECT_EQ(seqsOf(open()->pending()), (std::vector<std::int64_t>{3, 4, 5}));
}

TEST_F(LogQueueTest, AWriteThatFailsReachesTheCaller) {
  auto queue = open();
  // A folder where the file should be: the replace cannot rename over it.
  std::filesystem::create_directories(file);
  // The loop is run directly here, so the error stays in the future and can be read from it.
  auto appending = queue->append(play("t"));
  loop.runUntilIdle();
  ASSERT_TRUE(appending.isCompleted());
  EXPECT_NE(appending.errorPtr(), nullptr);
}

}  // namespace
}  // namespace yosk::reporting
