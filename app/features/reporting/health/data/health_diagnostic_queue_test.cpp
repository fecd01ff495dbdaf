/*
 * Exercises the health diagnostic queue against real files, and its JSON codec on text alone. The
 * fixture gives a test its own temporary folder, and open() builds a fresh queue over the same
 * file, so a second queue has to rely on what the first one stored. Queue calls return futures,
 * which settle drives to completion on the manual loop before the next step runs. Time is the
 * fixture's now_, which moves when a test assigns it, so expiry can be checked to the exact
 * instant. The tests then compare statuses, entries in memory, and the bytes and companion files
 * on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/reporting/health/application/health_diagnostic_queue.h"
#include "features/reporting/health/data/io_health_diagnostic_queue_storage.h"

namespace yosk::health {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using async::testing::settle;
using async::testing::settleError;
using nlohmann::json;

const HealthTime kNow{seconds(1'772'698'150)};  // 2026-03-05T08:09:10Z

// The probe ends 250 ms and 125 µs after kNow. The odd microseconds force the six-digit form
// 08:09:10.250125Z, while the other times have none and print three digits.
HealthDiagnosticRun makeRun(std::string id, HealthDiagnosticTrigger trigger = HealthDiagnosticTrigger::periodic,
                            HealthConsentBasis basis = HealthConsentBasis::standingTelemetry) {
  HealthProbeResult probe(HealthProbeKind::apiTls, HealthProbeStatus::pass, HealthReasonCode::ok, kNow,
                          kNow + milliseconds(250) + microseconds(125), 200, 12, "api.example");
  return {std::move(id), trigger, basis, "0.17.1", "windows", kNow, kNow + seconds(1), {probe}};
}

// The entry expires 30 days (720 hours) after kNow, far beyond the few seconds the tests move the
// clock. Fields not set here keep their struct defaults, so there is no support session id.
HealthDiagnosticQueueEntry makeEntry(std::string id, HealthDiagnosticTrigger trigger = HealthDiagnosticTrigger::periodic,
                                     HealthConsentBasis basis = HealthConsentBasis::standingTelemetry,
                                     bool requiresBundle = false) {
  HealthDiagnosticQueueEntryFields f;
  f.run = makeRun(std::move(id), trigger, basis);
  f.createdAt = kNow;
  f.expiresAt = kNow + hours(24 * 30);
  f.requiresBundle = requiresBundle;
  return HealthDiagnosticQueueEntry(std::move(f));
}

class HealthQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps test processes that run at the same time out of each other's
    // folders. The remove_all below clears what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("health-queue-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    file_ = dir_ / "reporting" / "health_diagnostic_queue.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The clock lambda reads now_ when it is called, so assigning now_ also moves time for a queue
  // that is already open. It captures the fixture by this, so a queue must not outlive its test.
  std::shared_ptr<HealthDiagnosticQueue> open() {
    return std::make_shared<HealthDiagnosticQueue>(std::make_shared<IoHealthDiagnosticQueueStorage>(file_),
                                                   [this] { return now_; });
  }
  // The stream is a temporary that closes at the end of its statement, so the bytes have left its
  // buffer before a queue reads the file. The folder comes first because an ofstream does not
  // create parent folders.
  void writeFile(const std::string& text) {
    fs::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Must match the path that quarantinePath builds in the storage, or the checks that no
  // quarantine exists would pass while looking at the wrong file.
  fs::path quarantine() const { return file_.string() + ".quarantine"; }

  async::ManualEventLoop loop_;
  fs::path dir_;
  fs::path file_;
  HealthTime now_ = kNow;
};

TEST_F(HealthQueueTest, EncodesTheDocumentedFormatAndReadsItBack) {
  auto q = open();
  auto entry = makeEntry("run-1");
  EXPECT_EQ(settle(loop_, q->enqueue(entry)).status, HealthQueueEnqueueStatus::accepted);
  const auto text = readFile(file_);
  // Finding the prefix at position 0 pins key names, key order and date forms together. The
  // comparison stops at expiresAt, so later keys are covered by the read-back below. A
  // supportSessionId would stand between createdAt and expiresAt, but an unset one writes no key.
  EXPECT_EQ(text.rfind("{\"version\":1,\"entries\":[{\"run\":{\"runId\":\"run-1\",\"trigger\":\"periodic\","
                       "\"consentBasis\":\"standingTelemetry\",\"appVersion\":\"0.17.1\",\"platform\":\"windows\","
                       "\"startedAt\":\"2026-03-05T08:09:10.000Z\",\"completedAt\":\"2026-03-05T08:09:11.000Z\","
                       "\"probeResults\":[{\"kind\":\"apiTls\",\"status\":\"pass\",\"reason\":\"ok\","
                       "\"startedAt\":\"2026-03-05T08:09:10.000Z\",\"completedAt\":\"2026-03-05T08:09:10.250125Z\","
                       "\"httpStatus\":200,\"bytesRead\":12,\"endpointHostname\":\"api.example\"}]},"
                       "\"createdAt\":\"2026-03-05T08:09:10.000Z\",\"expiresAt\":",
                       0),
            0u)
      << text;
  // This queue starts with nothing in memory, so the entry it returns must have come from the
  // file.
  auto reopened = open();
  EXPECT_EQ(settle(loop_, reopened->load()).status, HealthQueueLoadStatus::loaded);
  ASSERT_EQ(reopened->entries().size(), 1u);
  EXPECT_EQ(reopened->entries()[0], entry);
}

// A missing file reaches the queue as no value and an empty file as an empty string. Neither
// counts as damage, so nothing is moved aside.
TEST_F(HealthQueueTest, MissingAndEmptyFilesLoadEmptyWithoutQuarantine) {
  EXPECT_EQ(settle(loop_, open()->load()).status, HealthQueueLoadStatus::empty);
  writeFile("");
  EXPECT_EQ(settle(loop_, open()->load()).status, HealthQueueLoadStatus::empty);
  EXPECT_FALSE(fs::exists(quarantine()));
}

// Going through the encoder keeps the base document in step with the current format. Parsing into
// plain json sorts the keys, which does no harm because the decoder looks them up by name.
json validDocument() { return json::parse(HealthDiagnosticQueueCodec::encode({makeEntry("run-1")})); }

TEST(HealthQueueCodec, RejectsMalformedFilesWithTheirMessages) {
  struct Case {
    const char* what;
    std::function<void(json&)> damage;
    std::string message;
  };
  // Each case puts one fault into a valid document, so the message shows which check fired.
  // Several values sit one step past a limit: 257 characters against 256 for bundleNote, 129
  // against 128 for runId, 65 against 64 for platform, 1025 bytes against 1024, and status 99
  // against a minimum of 100. "Expiry" and "Periodic" differ from accepted names in case alone.
  const std::vector<Case> cases = {
      {"root", [](json& d) { d = json::array(); }, "root is not an object"},
      {"version", [](json& d) { d["version"] = 2; }, "unsupported queue version"},
      {"version type", [](json& d) { d["version"] = "1"; }, "version is invalid"},
      {"entries", [](json& d) { d["entries"] = json::object(); }, "entries is not a list"},
      {"entry", [](json& d) { d["entries"][0] = 3; }, "entry is not an object"},
      {"run", [](json& d) { d["entries"][0]["run"] = "x"; }, "run is not an object"},
      {"createdAt", [](json& d) { d["entries"][0]["createdAt"] = "yesterday"; }, "createdAt is invalid"},
      {"purgePolicy", [](json& d) { d["entries"][0]["purgePolicy"] = "Expiry"; }, "purgePolicy is invalid"},
      {"attemptCount", [](json& d) { d["entries"][0]["attemptCount"] = 3.5; }, "attemptCount is invalid"},
      {"negative", [](json& d) { d["entries"][0]["attemptCount"] = -1; }, "negative attempt count"},
      {"negative bundle", [](json& d) { d["entries"][0]["bundleAttemptCount"] = -1; }, "negative bundle attempt count"},
      {"session", [](json& d) { d["entries"][0]["supportSessionId"] = ""; }, "supportSessionId is invalid"},
      {"bool", [](json& d) { d["entries"][0]["healthUploaded"] = "no"; }, "healthUploaded is invalid"},
      {"note", [](json& d) { d["entries"][0]["bundleNote"] = std::string(257, 'n'); }, "bundleNote is invalid"},
      {"probes", [](json& d) { d["entries"][0]["run"]["probeResults"] = 1; }, "run probeResults is not a list"},
      {"probe", [](json& d) { d["entries"][0]["run"]["probeResults"][0] = 1; }, "probe result is not an object"},
      {"runId", [](json& d) { d["entries"][0]["run"]["runId"] = ""; }, "runId is missing"},
      {"long runId", [](json& d) { d["entries"][0]["run"]["runId"] = std::string(129, 'r'); }, "run id is too long"},
      {"trigger", [](json& d) { d["entries"][0]["run"]["trigger"] = "Periodic"; }, "trigger is invalid"},
      {"platform", [](json& d) { d["entries"][0]["run"]["platform"] = std::string(65, 'p'); }, "platform is invalid"},
      {"bytes", [](json& d) { d["entries"][0]["run"]["probeResults"][0]["bytesRead"] = 1025; },
       "probe byte count exceeds cap"},
      {"status", [](json& d) { d["entries"][0]["run"]["probeResults"][0]["httpStatus"] = 99; }, "invalid probe status"},
      {"reason", [](json& d) { d["entries"][0]["run"]["probeResults"][0]["reason"] = "fine"; }, "reason is invalid"},
      {"host", [](json& d) { d["entries"][0]["run"]["probeResults"][0]["endpointHostname"] = 7; },
       "endpointHostname is invalid"},
  };
  for (const auto& c : cases) {
    // A fresh document per case keeps one case's damage out of the next.
    json doc = validDocument();
    c.damage(doc);
    try {
      HealthDiagnosticQueueCodec::decode(doc.dump());
      ADD_FAILURE() << c.what << " decoded";
    } catch (const HealthDiagnosticQueueCorruption& e) {
      EXPECT_EQ(e.message(), c.message) << c.what;
      EXPECT_EQ(std::string(e.what()), "HealthDiagnosticQueueCorruption(" + c.message + ")");
    }
  }
  // Text that the JSON parser cannot read must surface as corruption too. The check stops at the
  // prefix because the parser's own wording follows it.
  try {
    HealthDiagnosticQueueCodec::decode("{\"version\":");
    ADD_FAILURE();
  } catch (const HealthDiagnosticQueueCorruption& e) {
    EXPECT_EQ(e.message().rfind("invalid queue encoding: ", 0), 0u);
  }
}

TEST(HealthQueueCodec, ReadsLenientlyWhereTheFormatAllows) {
  json doc = validDocument();
  auto& e = doc["entries"][0];
  // Written as 2.0, the value stays a float through dump and parse, and must still count as the
  // integer 2.
  e["attemptCount"] = 2.0;
  // These keys may be absent: the count then reads as 0 and the flags as false.
  for (const char* key : {"bundleAttemptCount", "requiresBundle", "healthUploaded", "healthTerminal", "bundleUploaded",
                          "bundleTerminal"})
    e.erase(key);
  // A numeric address does not make the file corrupt, but the decoded probe reports an empty host
  // name. The encoder then omits the key, so the address is not written back.
  e["run"]["probeResults"][0]["endpointHostname"] = "192.168.1.20";
  // 10:09:10 at two hours ahead of UTC is 08:09:10Z, which is kNow.
  e["createdAt"] = "2026-03-05T10:09:10.000+02:00";
  e["unknownKey"] = true;
  const auto decoded = HealthDiagnosticQueueCodec::decode(doc.dump());
  ASSERT_EQ(decoded.size(), 1u);
  EXPECT_EQ(decoded[0].fields().attemptCount, 2);
  EXPECT_EQ(decoded[0].fields().bundleAttemptCount, 0);
  EXPECT_FALSE(decoded[0].fields().requiresBundle);
  EXPECT_EQ(decoded[0].fields().createdAt, kNow);
  EXPECT_EQ(decoded[0].run().probeResults[0].endpointHostname(), "");
  EXPECT_EQ(HealthDiagnosticQueueCodec::encode(decoded).find("endpointHostname"), std::string::npos);
}

TEST_F(HealthQueueTest, DamagedFilesAreQuarantinedAndTheNextWriteStartsFresh) {
  // 21 entries is one more than the 20 the queue holds. The run ids are rewritten to r0 through
  // r20 so that the count, not a repeated id, is what condemns the file.
  json twentyOne = json::parse(HealthDiagnosticQueueCodec::encode({}));
  for (int i = 0; i < 21; ++i) twentyOne["entries"].push_back(validDocument()["entries"][0]);
  for (int i = 0; i < 21; ++i) twentyOne["entries"][i]["run"]["runId"] = "r" + std::to_string(i);
  // The codec encodes and decodes two entries with the same run id without complaint; it is the
  // queue's load that refuses them.
  json twice = json::parse(HealthDiagnosticQueueCodec::encode({makeEntry("a"), makeEntry("a")}));
  json badVersion = validDocument();
  badVersion["version"] = 2;
  // Every round begins without a quarantine copy, because the enqueue at the end of the round
  // before has removed it.
  for (const std::string& text : {twentyOne.dump(), twice.dump(), badVersion.dump(), std::string("not json")}) {
    writeFile(text);
    auto q = open();
    EXPECT_EQ(settle(loop_, q->load()).status, HealthQueueLoadStatus::quarantined);
    EXPECT_TRUE(q->entries().empty());
    EXPECT_FALSE(fs::exists(file_));
    EXPECT_EQ(readFile(quarantine()), text);
    // A successful write deletes the quarantine copy, so the damaged bytes are kept just until the
    // next entry is stored.
    EXPECT_EQ(settle(loop_, q->enqueue(makeEntry("fresh"))).status, HealthQueueEnqueueStatus::accepted);
    EXPECT_TRUE(fs::exists(file_));
    EXPECT_FALSE(fs::exists(quarantine()));
  }
}

TEST_F(HealthQueueTest, ExpiredEntriesAreDroppedAtLoadAndTheFileRewritten) {
  {
    auto q = open();
    auto f = makeEntry("old").fields();
    f.expiresAt = kNow + seconds(10);
    settle(loop_, q->enqueue(HealthDiagnosticQueueEntry(f)));
    settle(loop_, q->enqueue(makeEntry("keep")));
  }
  // This is exactly the expiry instant: an entry counts as expired as soon as the clock equals
  // expiresAt, not merely once it has passed.
  now_ = kNow + seconds(10);
  auto q = open();
  settle(loop_, q->load());
  ASSERT_EQ(q->entries().size(), 1u);
  EXPECT_EQ(q->entries()[0].runId(), "keep");
  // Looks at the disk as well, since an entry dropped in memory alone would still be stored.
  EXPECT_EQ(readFile(file_).find("\"old\""), std::string::npos);
}

TEST_F(HealthQueueTest, EnqueueEvictsAutomaticRunsFirstAndNeverProtectedOnes) {
  using T = HealthDiagnosticTrigger;
  using B = HealthConsentBasis;
  struct Case {
    const char* what;
    std::vector<HealthDiagnosticQueueEntry> present;
    HealthDiagnosticQueueEntry newcomer;
    HealthQueueEnqueueStatus status;
    std::string evicted;
  };
  auto many = [](int n, T t, B b, const std::string& prefix) {
    std::vector<HealthDiagnosticQueueEntry> out;
    for (int i = 0; i < n; ++i) out.push_back(makeEntry(prefix + std::to_string(i), t, b));
    return out;
  };
  auto concat = [](auto a, const auto& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Every case starts with 20 entries, so the newcomer is the 21st. With a0 to a19 automatic, the
  // oldest, a0, goes. With 20 one-shot entries nothing may go, so the newcomer is refused. With s0
  // to s9 and u0 to u9, a one-shot newcomer may push out s0, but a temporary support newcomer may
  // not. The last case also relies on remoteRequest entries not counting as automatic, or s0 would
  // go there as well.
  const std::vector<Case> cases = {
      {"automatic over automatic", many(20, T::periodic, B::standingTelemetry, "a"), makeEntry("new"),
       HealthQueueEnqueueStatus::evicted, "a0"},
      {"one-shot are kept", many(20, T::userRequest, B::oneShotDiagnostics, "u"), makeEntry("new"),
       HealthQueueEnqueueStatus::rejectedFreshEntry, ""},
      {"one-shot evicts standing",
       concat(many(10, T::remoteRequest, B::standingTelemetry, "s"), many(10, T::userRequest, B::oneShotDiagnostics, "u")),
       makeEntry("new", T::userRequest, B::oneShotDiagnostics), HealthQueueEnqueueStatus::evicted, "s0"},
      {"temporary support cannot evict standing",
       concat(many(10, T::remoteRequest, B::standingTelemetry, "s"), many(10, T::userRequest, B::oneShotDiagnostics, "u")),
       makeEntry("new", T::temporarySupport, B::temporarySupportSession), HealthQueueEnqueueStatus::rejectedFreshEntry, ""},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir_);
    auto q = open();
    // Stored one at a time in list order, so the first of the list is the oldest in the queue.
    for (const auto& e : c.present) settle(loop_, q->enqueue(e));
    // The bytes before the call let the rejected cases show that a refusal leaves the stored
    // content as it was.
    const auto before = readFile(file_);
    EXPECT_EQ(settle(loop_, q->enqueue(c.newcomer)).status, c.status) << c.what;
    if (c.evicted.empty()) {
      EXPECT_EQ(readFile(file_), before) << c.what;
      EXPECT_FALSE(q->entryFor("new"));
    } else {
      EXPECT_FALSE(q->entryFor(c.evicted)) << c.what;
      EXPECT_TRUE(q->entryFor("new")) << c.what;
      EXPECT_EQ(q->entries().size(), 20u);
    }
  }
  // The last case was refused, so its file still holds s0 to s9 and u0 to u9. No load is called
  // here, so enqueue has to read the file itself to recognise u0 as a duplicate.
  auto q = open();
  const auto before = readFile(file_);
  EXPECT_EQ(settle(loop_, q->enqueue(makeEntry("u0", T::userRequest, B::oneShotDiagnostics))).status,
            HealthQueueEnqueueStatus::duplicate);
  EXPECT_EQ(readFile(file_), before);
}

TEST_F(HealthQueueTest, NextReadyPicksDueArtifactsOnly) {
  auto q = open();
  settle(loop_, q->enqueue(makeEntry("plain")));
  settle(loop_, q->enqueue(makeEntry("bundled", HealthDiagnosticTrigger::userRequest,
                                     HealthConsentBasis::oneShotDiagnostics, true)));
  // "plain" is older but needs no bundle, so the bundle search must pass over it.
  auto next = settle(loop_, q->nextReady(kNow, HealthQueueArtifact::bundle));
  ASSERT_TRUE(next);
  EXPECT_EQ(next->runId(), "bundled");
  // Puts "plain" off by five seconds. At kNow the health search therefore falls through to
  // "bundled"; at kNow plus 5 s "plain" is due again, the exact instant included, and wins because
  // it was queued first.
  settle(loop_, q->recordArtifactRetry(HealthQueueArtifact::health, kNow + seconds(5), "plain"));
  EXPECT_EQ(q->entryFor("plain")->fields().attemptCount, 1);
  EXPECT_EQ(settle(loop_, q->nextReady(kNow, HealthQueueArtifact::health))->runId(), "bundled");
  EXPECT_EQ(settle(loop_, q->nextReady(kNow + seconds(5), HealthQueueArtifact::health))->runId(), "plain");
  // A bundle that has been given up is no longer offered, even though the entry requires one.
  settle(loop_, q->markBundleTerminal("bundled"));
  EXPECT_FALSE(settle(loop_, q->nextReady(kNow, HealthQueueArtifact::bundle)));
}

TEST_F(HealthQueueTest, AnnouncesOnlyWholeDeliveriesAndRemembersTheLast64) {
  auto q = open();
  std::vector<std::string> seen;
  auto sub = q->deliveredRunIds().listen([&](const std::string& id) { seen.push_back(id); });
  settle(loop_, q->enqueue(makeEntry("given-up-bundle", HealthDiagnosticTrigger::userRequest,
                                     HealthConsentBasis::oneShotDiagnostics, true)));
  // The entry ends up complete, with its bundle terminal and its health part uploaded. Still, a
  // bundle that was given up did not arrive, so no delivery is announced or remembered.
  settle(loop_, q->markBundleTerminal("given-up-bundle"));
  settle(loop_, q->markHealthUploaded("given-up-bundle"));
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(q->wasDelivered("given-up-bundle"));
  // 65 deliveries overflow a memory of 64 by one: d0 is forgotten while d1 to d64 remain. Each
  // entry is removed after its upload, so wasDelivered has to answer from that memory and not from
  // the queue.
  for (int i = 0; i < 65; ++i) {
    const auto id = "d" + std::to_string(i);
    settle(loop_, q->enqueue(makeEntry(id)));
    settle(loop_, q->markHealthUploaded(id));
    settle(loop_, q->remove(id));
  }
  EXPECT_EQ(seen.size(), 65u);
  EXPECT_FALSE(q->wasDelivered("d0"));
  EXPECT_TRUE(q->wasDelivered("d64"));
  EXPECT_TRUE(q->wasDelivered("d1"));
  // d3 is still remembered as delivered, but its entry has been removed, and marking needs a
  // queued entry.
  EXPECT_NE(settleError(loop_, q->markHealthUploaded("d3")), nullptr);
  try {
    std::rethrow_exception(settleError(loop_, q->markHealthTerminal("gone")));
  } catch (const HealthQueueEntryNotFound&) {
  } catch (...) {
    ADD_FAILURE() << "wrong error";
  }
}

TEST_F(HealthQueueTest, PurgesMatchTheirClassesAndAnEmptyQueueDeletesItsFiles) {
  auto q = open();
  auto session = [](std::string id, std::optional<std::string> sid) {
    auto f = makeEntry(std::move(id), HealthDiagnosticTrigger::temporarySupport,
                       HealthConsentBasis::temporarySupportSession).fields();
    f.supportSessionId = std::move(sid);
    return HealthDiagnosticQueueEntry(f);
  };
  settle(loop_, q->enqueue(session("s1", "S1")));
  settle(loop_, q->enqueue(session("s2", "S2")));
  settle(loop_, q->enqueue(session("none", std::nullopt)));
  settle(loop_, q->enqueue(makeEntry("standing")));
  settle(loop_, q->enqueue(makeEntry("oneshot", HealthDiagnosticTrigger::userRequest,
                                     HealthConsentBasis::oneShotDiagnostics)));
  // The entry without a session id goes together with S1, while the one that names S2 stays.
  settle(loop_, q->purgeTemporarySupportSession("S1"));
  EXPECT_FALSE(q->entryFor("s1"));
  EXPECT_FALSE(q->entryFor("none"));
  EXPECT_TRUE(q->entryFor("s2"));
  settle(loop_, q->purgeStandingConsent());
  EXPECT_FALSE(q->entryFor("standing"));
  EXPECT_EQ(q->entries().size(), 2u);
  // "oneshot" is still queued after this, so the file has to stay.
  settle(loop_, q->purgeRuns({"s2"}));
  EXPECT_TRUE(fs::exists(file_));
  // Plants a numbered quarantine copy and a leftover temporary file. Emptying the queue must clear
  // both along with the queue file, leaving the folder empty.
  std::ofstream(file_.string() + ".quarantine.1") << "x";
  std::ofstream(file_.string() + ".tmp") << "x";
  settle(loop_, q->purgeRuns({"oneshot"}));
  EXPECT_TRUE(fs::is_empty(file_.parent_path()));
  // The queue is empty in memory while a file has reappeared on disk. Even a purge that names no
  // runs must delete it.
  std::ofstream(file_) << "{}";
  settle(loop_, q->purgeRuns({}));
  EXPECT_FALSE(fs::exists(file_));
}

TEST(HealthQueueEntry, RefusesABadBundleNote) {
  auto f = makeEntry("n").fields();
  // An absent note is allowed but an empty one breaks the lower limit of 1. The error's value is
  // the offending length, here 0, and not the note's text.
  f.bundleNote = "";
  try {
    HealthDiagnosticQueueEntry e(f);
    ADD_FAILURE();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "bundleNote");
    EXPECT_EQ(std::string(e.what()), "must be 1..256 characters");
    EXPECT_EQ(e.value(), "0");
  }
}

}  // namespace
}  // namespace yosk::health
