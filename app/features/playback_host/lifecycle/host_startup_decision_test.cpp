// The start-up decision over host areas planted in a temporary folder (the
// real manifest store and rebuild), with the credentials, the earlier
// version's migration and the sign-out scripted; every outcome with the
// lines it logs.
#include "features/playback_host/lifecycle/host_startup_decision.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/app_logger.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/testing/temp_dir.h"
#include "core/utils/errors.h"
#include "features/playback_host/storage/host_generation_files.h"
#include "features/playback_host/storage/testing/host_area_fixtures.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using testing::descriptorFields;
using testing::manifestFields;
using testing::testDescriptor;

using Sign = HostStartupSignIn;

// Answers sign-in questions from a table and records who was asked about, so a test can also show
// that no credential was read.
class TableCredentials final : public SecureHostStartupCredentials {
 public:
  TableCredentials() : SecureHostStartupCredentials(nullptr) {}
  async::Future<HostStartupSignIn> readSignIn(const std::string& deviceId) override {
    reads.push_back(deviceId);
    const auto it = states.find(deviceId);
    // A player missing from the table counts as signed in, so a case lists just its exceptions.
    return async::Future<HostStartupSignIn>::value(it == states.end() ? Sign::present : it->second);
  }
  std::map<std::string, HostStartupSignIn> states;
  std::vector<std::string> reads;
};

// The outcome in a few words, so that a table can name it.
std::string describe(const HostStartupOutcome& outcome) {
  // The last branch takes every alternative not named before it and needs a `reason` member, so a
  // new kind of outcome without one fails to compile instead of being described wrongly.
  return std::visit(
      [](const auto& o) -> std::string {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, HostStartupReady>) {
          std::string ids;
          // Each id brings its own leading space: generation 3 with p1 gives "ready 3 p1", and no
          // players give "ready 3".
          for (const auto& d : o.loaded.descriptors) ids += " " + d.deviceId();
          return "ready " + std::to_string(o.loaded.manifest.generation()) + ids;
        } else if constexpr (std::is_same_v<T, HostStartupUnconfigured>) {
          // This asks whether a generation is set, not whether it is nonzero, so generation 0
          // prints as "unconfigured 0" and a missing one as "unconfigured none".
          return "unconfigured " + (o.generation ? std::to_string(*o.generation) : std::string("none"));
        } else if constexpr (std::is_same_v<T, HostStartupManifestRecoveryRequired>) {
          return "recovery '" + o.message + "' " +
                 (o.lastValidGeneration ? std::to_string(*o.lastValidGeneration) : std::string("none"));
        } else if constexpr (std::is_same_v<T, HostStartupUpgradeResuming>) {
          return "resuming " + o.reason;
        } else {
          return "upgrade recovery " + o.reason;
        }
      },
      outcome);
}

class HostStartupDecisionTest : public ::testing::Test {
 protected:
  HostStartupDecisionTest() {
    // The sink is attached before the logger is installed, so no line can be logged without being
    // recorded.
    logger->addSink(sink);
    logging::AppLogger::install(logger);
  }
  // The installed logger is global, so it is taken out again before the next test installs its
  // own.
  ~HostStartupDecisionTest() override { logging::AppLogger::uninstall(); }

  // A verified manifest generation with its descriptors, as a commit leaves it.
  void commit(std::int64_t generation, const std::vector<DeviceRuntimeDescriptor>& players, UsageMode mode) {
    auto fields = manifestFields(generation, players);
    fields.usageMode = mode;
    // settle drives the loop until the commit is finished; the files must be in place before the
    // store loads them.
    settle(loop, store->commit(players, HostManifest(fields)));
  }
  // Writes a descriptor on its own, with no manifest that refers to it. This is what a host area
  // looks like when its manifest was lost.
  void descriptorFile(const DeviceRuntimeDescriptor& d) {
    settle(loop, files.writeEnvelope(files.descriptorFile(d.deviceId(), d.generation()), d.toJson()));
  }
  void damaged(const std::filesystem::path& file) {
    // The cases delete the whole host folder first, and an ofstream does not create folders.
    std::filesystem::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything loads it.
    std::ofstream(file) << "not a document";
  }

  // The functions reach through `this` to the fixture's members when they are called, so a case
  // can replace `resume`, `earlier` or `cleanup` without building anything again.
  HostStartupMigration migration() {
    return {
        .resume = [this] { return resume(); },
        .hasEarlierVersionIdentity =
            [this] {
              // Counted apart from the answer, so that a case can tell a question that was skipped
              // from one that was answered with no.
              ++asked;
              return earlier();
            },
        .retryCommittedCleanup = [this] { return cleanup(); },
    };
  }
  HostStartupOutcome decide() {
    // Built anew for each decision, because the tests replace `store` between cases. The two last
    // arguments are fixed answers, an empty set and false, so the cases differ in their files and
    // credentials alone.
    auto rebuild = std::make_shared<HostManifestRebuild>(
        std::make_shared<HostAreaScanner>(dir.path()), store, credentials,
        [] { return async::Future<std::optional<std::set<std::string>>>::value(std::set<std::string>{}); },
        [] { return async::Future<bool>::value(false); });
    auto loaded = settle(loop, store->load());
    // The real load has run by now; its result is replaced for a state that the store is not asked
    // to produce from files.
    if (replaceLoad) loaded = *replaceLoad;
    return settle(loop, resolveHostStartup(
                            credentials, migration(), std::move(loaded), [rebuild] { return rebuild->rebuild(); },
                            [this](std::vector<std::string> ids) {
                              // The sign-out is recorded and deletes nothing, so a test sees
                              // exactly which ids would be removed, in order and with repeats.
                              removals.push_back(std::move(ids));
                              return async::Future<void>::value();
                            }));
  }

  async::ManualEventLoop loop;
  storage::testing::TempDir dir;
  HostGenerationFiles files{dir.path()};
  std::shared_ptr<HostManifestStore> store = std::make_shared<HostManifestStore>(dir.path());
  std::shared_ptr<TableCredentials> credentials = std::make_shared<TableCredentials>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // The defaults of the three scripts describe a computer without an earlier version: nothing to
  // resume, no identity and nothing to clean up.
  std::function<async::Future<LegacyHostBootstrapResult>()> resume = [] {
    return async::Future<LegacyHostBootstrapResult>::value(LegacyHostBootstrapNotRequired{});
  };
  std::function<async::Future<bool>()> earlier = [] { return async::Future<bool>::value(false); };
  std::function<async::Future<LegacyMigrationResult>()> cleanup = [] {
    return async::Future<LegacyMigrationResult>::value(LegacyMigrationNotRequired{});
  };
  std::optional<HostManifestLoadResult> replaceLoad;
  int asked = 0;
  std::vector<std::vector<std::string>> removals;
};

// Lines are compared as level letter, tag and message. This one ends the log of every start from a
// manifest as long as `cleanup` keeps its default.
constexpr const char* kNoCleanup = "I playback_host.startup startup: no earlier-version credential to clean up";

TEST_F(HostStartupDecisionTest, AVerifiedManifestStartsUnlessASingleModePlayerLostItsCredential) {
  const auto p1 = testDescriptor("p1", 1);
  const struct {
    const char* name;
    UsageMode mode;
    std::optional<Sign> sign;
    std::string outcome;
    std::vector<std::string> logs;
    // A sign-out lists p1 twice, once as the selected player and once from the descriptors.
    std::vector<std::vector<std::string>> removals;
  } cases[] = {
      {"single, signed in", UsageMode::single, Sign::present, "ready 3 p1",
       {"I playback_host.startup startup: manifest generation 3 is authoritative \u2014 starting 1 player(s)",
        kNoCleanup},
       {}},
      {"single, no credential", UsageMode::single, Sign::absent, "unconfigured 3",
       {"I playback_host.startup startup: single-mode manifest generation 3 \u2014 selected player has no credential "
        "\u2014 signed out"},
       {{"p1", "p1"}}},
      {"single, damaged credential", UsageMode::single, Sign::damaged, "unconfigured 3",
       {"W playback_host.startup startup: single-mode manifest generation 3 \u2014 credential record damaged for p1 "
        "\u2014 signed out"},
       {{"p1", "p1"}}},
      {"single, unreadable store", UsageMode::single, Sign::unreadable, "ready 3 p1",
       {"W playback_host.startup startup: single-mode manifest generation 3 \u2014 credential store could not be "
        "read for p1 \u2014 staying signed in, the player reports the failure",
        "I playback_host.startup startup: manifest generation 3 is authoritative \u2014 starting 1 player(s)",
        kNoCleanup},
       {}},
      {"multi, no credential", UsageMode::multi, Sign::absent, "ready 3 p1",
       {"I playback_host.startup startup: manifest generation 3 is authoritative \u2014 starting 1 player(s)",
        kNoCleanup},
       {}},
  };
  for (const auto& c : cases) {
    // Every case commits generation 3, so the files of the case before must go, and a new store
    // object makes sure that nothing is carried over in memory.
    std::filesystem::remove_all(dir.path() / "playback_host");
    store = std::make_shared<HostManifestStore>(dir.path());
    commit(3, {p1}, c.mode);
    // Every case sets `sign`, so the optional can be read without a check.
    credentials->states = {{"p1", *c.sign}};
    credentials->reads.clear();
    // Cleared after the commit, so that lines written while planting the files do not count.
    sink->records.clear();
    removals.clear();
    EXPECT_EQ(describe(decide()), c.outcome) << c.name;
    EXPECT_EQ(sink->summaries(), c.logs) << c.name;
    EXPECT_EQ(removals, c.removals) << c.name;
    // Ties the read to the mode: single mode must have asked for the credential and multi mode
    // must not have, even where the table says that it is absent.
    EXPECT_EQ(credentials->reads.empty(), c.mode == UsageMode::multi) << c.name;
  }
}

TEST_F(HostStartupDecisionTest, ASingleModeManifestWithoutItsSelectedPlayerSignsOut) {
  const auto p1 = testDescriptor("p1", 1);
  // The manifest is built by hand and put in place of the loaded one, because commit() writes the
  // descriptors together with the manifest and the case needs them apart.
  auto fields = manifestFields(6, {p1});
  fields.usageMode = UsageMode::single;
  // The selected player has no descriptor: nothing to start.
  replaceLoad = HostManifestLoaded{HostManifest(fields), {}};
  EXPECT_EQ(describe(decide()), "unconfigured 6");
  EXPECT_EQ(sink->summaries(), std::vector<std::string>{"I playback_host.startup startup: single-mode manifest "
                                                        "generation 6 \u2014 no selected player \u2014 signed out"});
  // The id appears once here, from the selection alone, as there are no descriptors to repeat it.
  // The player's state is still removed.
  EXPECT_EQ(removals, std::vector<std::vector<std::string>>{{"p1"}});
  // The missing descriptor settles the matter before the credential would be read.
  EXPECT_TRUE(credentials->reads.empty());
}

TEST_F(HostStartupDecisionTest, ADamagedAreaIsRebuiltResumedOrLeftForRecovery) {
  const auto p1 = testDescriptor("p1", 1);
  const auto p2 = testDescriptor("p2", 1);
  // A failed question, which must lead to another outcome than the answer no.
  const auto unreadable = [] { return async::Future<bool>::error(StateError("secure storage locked")); };
  const auto yes = [] { return async::Future<bool>::value(true); };
  // A resume result that differs from the fixture's default and shows up as "resuming", so that a
  // resume in the wrong case cannot go unnoticed.
  const auto pending = [] { return async::Future<LegacyHostBootstrapResult>::value(LegacyHostBootstrapPending{}); };
  const struct {
    const char* name;
    std::function<void()> plant;
    std::map<std::string, Sign> signs;
    // A null function stands for the plain answer that there is no earlier version.
    std::function<async::Future<bool>()> earlierAnswer;
    // Says whether the question about the earlier version is expected at all. It is needed when no
    // manifest generation file exists, and needless otherwise.
    bool asks;
    std::string outcome;
    std::vector<std::string> logs;
    std::vector<std::vector<std::string>> removals;
  } cases[] = {
      {"host files but no manifest file, no earlier version", [&] { descriptorFile(p1); }, {}, nullptr, true,
       "ready 1 p1",
       {"I playback_host.startup startup: manifest generation 0 is damaged with no verified fallback \u2014 rebuilt "
        "generation 1 from this computer; recovered 1 player(s) [p1]; dropped 0 []; usage mode single (onePlayer)",
        kNoCleanup},
       {}},
      {"a damaged manifest generation file", [&] {
         // Generation 4 is damaged, so the rebuild writes 5. p2 has no credential and is dropped,
         // which leaves one player and so single mode. The question about the earlier version
         // would fail here, and the case passes because it is not asked.
         descriptorFile(p1);
         descriptorFile(p2);
         damaged(files.manifestFile(4));
       },
       {{"p2", Sign::absent}}, unreadable, false, "ready 5 p1",
       {"I playback_host.startup startup: manifest generation 4 is damaged with no verified fallback \u2014 rebuilt "
        "generation 5 from this computer; recovered 1 player(s) [p1]; dropped 1 [p2: noCredential]; usage mode "
        "single (onePlayer)",
        kNoCleanup},
       {}},
      {"no player can still play", [&] { descriptorFile(p1); }, {{"p1", Sign::absent}}, nullptr, true,
       "unconfigured 0",
       {"I playback_host.startup startup: manifest generation 0 is damaged with no verified fallback and no player "
        "on this computer can still play; dropped 1 [p1: noCredential] \u2014 signed out"},
       {{"p1"}}},
      {"a credential store that cannot be read", [&] { descriptorFile(p1); }, {{"p1", Sign::unreadable}}, nullptr,
       true, "recovery 'Host configuration requires recovery.' none",
       {"W playback_host.startup startup: manifest generation 0 is damaged with no verified fallback, and the "
        "credential store could not be read for p1 \u2014 nothing rebuilt or removed, recovery required"},
       {}},
      {"the earlier version's identity exists", [&] { descriptorFile(p1); }, {}, yes, true,
       "resuming legacyUpgradeAwaitingNetwork",
       {"I playback_host.startup startup: no manifest generation was ever committed \u2014 these are the leftovers "
        "of an unfinished upgrade, resuming it",
        "I playback_host.startup startup: the upgrade needs the network to verify the existing player \u2014 "
        "resuming automatically, no registration required"},
       {}},
      {"the earlier version cannot be inspected", [&] { descriptorFile(p1); }, {}, unreadable, true,
       "recovery 'Host configuration requires recovery.' none",
       {"W playback_host.startup startup: the Host area has no manifest generation and the earlier version's "
        "credential could not be inspected \u2014 nothing rebuilt or removed, recovery required"},
       {}},
      {"a last valid generation", [&] {
         // Generation 2 is whole and 3 is damaged. The decision counts one damaged artifact and
         // names 2 as the last valid generation, without rebuilding.
         commit(2, {p1}, UsageMode::multi);
         damaged(files.manifestFile(3));
       },
       {}, nullptr, false, "recovery 'Host configuration requires recovery. Last valid generation: 2.' 2",
       {"W playback_host.startup startup: manifest is damaged \u2014 recovery required; 1 damaged artifact(s); last "
        "valid generation 2"},
       {}},
  };
  for (const auto& c : cases) {
    // Wiped first, since descriptors or manifests of an earlier case would change what the scan
    // finds.
    std::filesystem::remove_all(dir.path() / "playback_host");
    store = std::make_shared<HostManifestStore>(dir.path());
    c.plant();
    credentials->states = c.signs;
    earlier = c.earlierAnswer ? c.earlierAnswer : [] { return async::Future<bool>::value(false); };
    // Set for every case, though just the one with an existing identity should reach it.
    resume = pending;
    asked = 0;
    sink->records.clear();
    removals.clear();
    EXPECT_EQ(describe(decide()), c.outcome) << c.name;
    EXPECT_EQ(sink->summaries(), c.logs) << c.name;
    EXPECT_EQ(removals, c.removals) << c.name;
    // At most one question is asked in a decision; `asked` was set to zero above.
    EXPECT_EQ(asked, c.asks ? 1 : 0) << c.name;
  }
}

TEST_F(HostStartupDecisionTest, WithoutAnyHostFileTheUpgradeDecides) {
  const auto p1 = testDescriptor("p1", 1);
  auto fields = manifestFields(1, {p1});
  fields.usageMode = UsageMode::single;
  // What a finished upgrade hands back. It is given to the script and not written to disk.
  const HostManifestLoaded migrated{HostManifest(fields), {p1}};
  using Result = async::Future<LegacyHostBootstrapResult>;
  // The first line of every case here, logged before the upgrade is asked.
  constexpr const char* kLooking =
      "I playback_host.startup startup: no manifest \u2014 looking for a credential from an earlier version";
  const struct {
    const char* name;
    std::function<Result()> resume;
    std::string outcome;
    std::string log;
  } cases[] = {
      {"fresh installation", [] { return Result::value(LegacyHostBootstrapNotRequired{}); }, "unconfigured none",
       "I playback_host.startup startup: no manifest and no earlier-version credential \u2014 this is a fresh "
       "installation, showing first-run setup"},
      {"migrated", [&] { return Result::value(LegacyHostBootstrapLoaded{migrated}); }, "ready 1 p1",
       "I playback_host.startup startup: upgrade from the earlier version completed \u2014 starting 1 player(s)"},
      {"waiting for the network", [] { return Result::value(LegacyHostBootstrapPending{}); },
       "resuming legacyUpgradeAwaitingNetwork",
       "I playback_host.startup startup: the upgrade needs the network to verify the existing player \u2014 resuming "
       "automatically, no registration required"},
      {"needs recovery", [] { return Result::value(LegacyHostBootstrapRecovery{"malformedJournal:inspect"}); },
       "upgrade recovery malformedJournal:inspect",
       "W playback_host.startup startup: the upgrade from the earlier version needs recovery \u2014 "
       "malformedJournal:inspect"},
      {"resume failed", [] { return Result::error(StateError("identity unreadable")); },
       "resuming legacyUpgradeAwaitingNetwork",
       "W playback_host.startup startup: resuming the upgrade from the earlier version failed \u2014 retrying on its "
       "own"},
  };
  // The folder needs no wiping between these cases: the scripted upgrade writes no files, so each
  // load finds no manifest again.
  for (const auto& c : cases) {
    resume = c.resume;
    sink->records.clear();
    EXPECT_EQ(describe(decide()), c.outcome) << c.name;
    EXPECT_EQ(sink->summaries(), (std::vector<std::string>{kLooking, c.log})) << c.name;
  }
  // The counter is not reset in the loop, so this covers all five cases: without host files the
  // upgrade is resumed directly, and its identity is not asked for separately.
  EXPECT_EQ(asked, 0);
  // Even the fresh installation, which ends unconfigured, removes nothing, unlike a sign-out.
  EXPECT_TRUE(removals.empty());
}

TEST_F(HostStartupDecisionTest, TheEarlierVersionsLeftoversAreOnlyLogged) {
  // Committed once for all cases, as a decision on a loaded manifest leaves the files alone. Multi
  // mode keeps the credentials out of it.
  commit(3, {testDescriptor("p1", 1)}, UsageMode::multi);
  using Result = async::Future<LegacyMigrationResult>;
  const struct {
    std::function<Result()> cleanup;
    std::string log;
  } cases[] = {
      {[] { return Result::value(LegacyMigrationNotRequired{}); }, kNoCleanup},
      {[] { return Result::value(LegacyMigrationHostAuthoritative{true}); },
       "I playback_host.startup startup: earlier-version credential cleanup is still pending \u2014 retried on the "
       "next start"},
      {[] { return Result::value(LegacyMigrationHostAuthoritative{false}); },
       "I playback_host.startup startup: cleaned up the credential left by the earlier version"},
      {[] { return Result::value(LegacyMigrationAdoptionRequired{}); },
       "I playback_host.startup startup: a journalled upgrade is still open but the manifest already owns this "
       "installation \u2014 leaving its credential untouched"},
      {[] {
         // Both names must appear in the log line, the reason first and the boundary after "at".
         return Result::value(LegacyMigrationRecoveryRequired{LegacyMigrationRecoveryReason::missingLegacyToken,
                                                              LegacyMigrationBoundary::credentialWrite});
       },
       "I playback_host.startup startup: leaving an orphaned earlier-version credential in place (missingLegacyToken "
       "at credentialWrite) \u2014 the manifest stays authoritative"},
      {[] { return Result::error(StateError("locked")); },
       "W playback_host.startup startup: could not inspect the earlier-version credential \u2014 the manifest stays "
       "authoritative"},
  };
  for (const auto& c : cases) {
    cleanup = c.cleanup;
    sink->records.clear();
    // The outcome is the same for every result, the failed cleanup included, because the manifest
    // has already decided the start.
    EXPECT_EQ(describe(decide()), "ready 3 p1") << c.log;
    // The order counts too: the start is announced before the cleanup reports, and each result
    // adds exactly one line.
    EXPECT_EQ(sink->summaries(),
              (std::vector<std::string>{
                  "I playback_host.startup startup: manifest generation 3 is authoritative \u2014 starting 1 player(s)",
                  c.log}));
  }
}

}  // namespace
}  // namespace yosk::playback_host
