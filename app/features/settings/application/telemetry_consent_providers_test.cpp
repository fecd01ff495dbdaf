// The telemetry consent over a scripted preferences store: what a player
// reads, how a choice is published and stored, how a failed write rolls
// back without undoing a newer choice, which device id applies, and how
// sign-out clears a player's consent.
#include "features/settings/application/telemetry_consent_providers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/storage/storage_providers.h"
#include "features/settings/application/testing/answering_preferences_store.h"

namespace yosk::settings {
namespace {

using async::testing::settle;
using async::testing::settleError;
using logging::LogProvenance;
using testing::AnsweringPreferencesStore;
using Answer = AnsweringPreferencesStore::Answer;

// The key as the preferences see it, without the "app." prefix that the store's own values carry;
// textAt() takes this form too.
const std::string kKey1 = "telemetry_consent.dev-1";

std::string messageOf(const std::exception_ptr& error) { return async::testing::UncaughtTrap::message(error); }

// The provenance a test player runs under; the test may change it.
class ProvenanceHolder : public di::Notifier<LogProvenance> {
 public:
  // Every test player starts as dev-1, which is why kKey1 is the key most tests look at.
  LogProvenance build() override { return LogProvenance::device("host-1", "dev-1"); }
  void set(LogProvenance provenance) { setState(std::move(provenance)); }
};
// Player makes the telemetry provenance follow this notifier, so setting a new provenance rebuilds
// the device id and the consent that depend on it.
const auto provenanceHolderProvider = di::NotifierProvider<ProvenanceHolder>("provenanceHolderProvider");

// What the sign-out holds: a Ref of the player's container.
using Clear = std::function<async::Future<void>(std::string)>;
// A Ref is handed to a provider's callback, so this provider returns a function that keeps it, and
// a test can then clear any id through the container.
const auto clearProvider = di::Provider<Clear>("clearProvider", [](di::Ref ref) -> Clear {
  return [ref](std::string id) { return clearTelemetryConsentOfDevice(ref, std::move(id)); };
});

// One player's container over its own scripted store, its preferences
// loading when the test says.
struct Player {
  // The overrides capture this, so a Player has to stay where it was constructed.
  explicit Player(async::ManualEventLoop& loop)
      : loop(loop),
        container({
            logging::telemetryDeviceProvenanceProvider.overrideWith(
                [](di::Ref ref) { return ref.watch(provenanceHolderProvider); }),
            storage::sharedPreferencesProvider.overrideWith([this](di::Ref) { return loaded.future(); }),
            logging::deviceRuntimeLoggerProvider.overrideWithValue(
                appLogger->scoped(LogProvenance::device("host-1", "dev-1"))),
        }) {}

  // The preferences finish loading with what the store holds now, while
  // something (a screen, the reporter) watches the consent.
  void load() {
    // Listens before the load completes, so the consent is being watched when the preferences
    // arrive. Text meant to be there from the start goes in through storeText() before this call.
    watching = container.listen(telemetryConsentProvider, [](const auto&, const auto&) {});
    loaded.complete(std::make_shared<storage::SharedPreferences>(store));
    loop.runUntilIdle();
  }
  void storeText(const std::string& key, const std::string& text) {
    // Writes straight into the store's values, past the scripted answers, so it needs the full
    // prefixed key.
    store->values.set(std::string(storage::kPreferencesKeyPrefix) + key, text);
  }
  TelemetryConsent consent() { return container.read(telemetryConsentProvider); }
  bool autoShip() { return container.read(telemetryAutoShipProvider); }
  // setConsent() runs up to its first co_await inside this call, so the choice is already
  // published when the future is returned.
  async::Future<void> choose(TelemetryConsent c) {
    return container.read(telemetryConsentProvider.notifier())->setConsent(c);
  }
  void provenance(LogProvenance p) { container.read(provenanceHolderProvider.notifier())->set(std::move(p)); }

  async::ManualEventLoop& loop;
  // Applies a change to its values before it answers, so textAt() shows a write that is still held
  // or that ends in failure. A write with no scripted answer left lands.
  std::shared_ptr<AnsweringPreferencesStore> store = std::make_shared<AnsweringPreferencesStore>();
  async::Promise<std::shared_ptr<storage::SharedPreferences>> loaded;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // Scoped to the device in the constructor's override, so warnings from the code under test end
  // up in sink.
  std::shared_ptr<logging::AppLogger> appLogger = std::make_shared<logging::AppLogger>(
      LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  // Declared after the members its overrides use, because appLogger is already needed while the
  // container is being built. The subscription follows it and is therefore destroyed first.
  di::ProviderContainer container;
  di::ProviderSubscription watching;
};

class TelemetryConsentTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
};

// --- Stored form ----------------------------------------------------------------------------------------------

TEST_F(TelemetryConsentTest, TheRepositoryReadsOnlyTheExactTextsAndRemovesTheKeyForUnset) {
  struct Case {
    std::optional<storage::PreferenceValue> stored;
    TelemetryConsent expected;
  };
  // Texts match exactly, so "GRANTED" is no grant, and a value of another type, here a bool, reads
  // as unset instead of failing.
  const std::vector<Case> cases = {
      {std::string("granted"), TelemetryConsent::granted}, {std::string("denied"), TelemetryConsent::denied},
      {std::string("GRANTED"), TelemetryConsent::unset},   {std::string("yes"), TelemetryConsent::unset},
      {true, TelemetryConsent::unset},                     {std::nullopt, TelemetryConsent::unset},
  };
  const SettingsRepositoryImpl repository;
  for (const auto& c : cases) {
    AnsweringPreferencesStore seeded;
    if (c.stored) seeded.values.set("app." + kKey1, *c.stored);
    // Works on a copy of the seeded store, so no case sees another's value.
    storage::SharedPreferences preferences(std::make_shared<AnsweringPreferencesStore>(seeded));
    EXPECT_EQ(repository.readTelemetryConsent(preferences, "dev-1"), c.expected)
        << "case " << (&c - cases.data());
    // Reading with an empty id is harmless and gives unset, unlike writing with one, which fails
    // further down.
    EXPECT_EQ(repository.readTelemetryConsent(preferences, ""), TelemetryConsent::unset);
  }

  auto store = std::make_shared<AnsweringPreferencesStore>();
  storage::SharedPreferences preferences(store);
  // The two writes show both stored forms: denied becomes the text "denied", while unset leaves no
  // key behind.
  EXPECT_TRUE(settle(loop, repository.writeTelemetryConsent(preferences, TelemetryConsent::denied, "dev-1")));
  EXPECT_EQ(store->textAt(kKey1), "denied");
  EXPECT_TRUE(settle(loop, repository.writeTelemetryConsent(preferences, TelemetryConsent::unset, "dev-1")));
  EXPECT_EQ(store->textAt(kKey1), "<absent>");
  EXPECT_EQ(repository.readTelemetryConsent(preferences, "dev-1"), TelemetryConsent::unset);

  // Taken before the refused write, so the comparison below shows that the store was never called.
  const int writes = store->writes;
  EXPECT_EQ(messageOf(settleError(loop, repository.writeTelemetryConsent(preferences, TelemetryConsent::granted, ""))),
            "must not be empty");
  EXPECT_EQ(store->writes, writes) << "an empty id writes nothing";
  // The key function throws directly rather than through a future, and names the argument apart
  // from the message.
  try {
    telemetryConsentStorageKey("");
    ADD_FAILURE() << "an empty id has no key";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "deviceId");
    EXPECT_STREQ(e.what(), "must not be empty");
  }
  EXPECT_EQ(telemetryConsentStorageKey("p-9"), "telemetry_consent.p-9");
}

// --- Choosing -------------------------------------------------------------------------------------------------

TEST_F(TelemetryConsentTest, AFreshPlayerIsUnsetAndAChoiceIsPublishedAtOnceThenStored) {
  Player t(loop);
  std::vector<TelemetryConsent> heard;
  auto sub = t.container.listen(telemetryConsentProvider, [&](const auto&, TelemetryConsent next) { heard.push_back(next); });
  EXPECT_EQ(t.consent(), TelemetryConsent::unset) << "preferences still loading";
  t.load();
  EXPECT_EQ(t.consent(), TelemetryConsent::unset);
  EXPECT_FALSE(t.autoShip());

  // A held answer stays open until the test completes it, which separates the moment of publishing
  // from the moment of storing.
  t.store->script = {Answer::held};
  auto granting = t.choose(TelemetryConsent::granted);
  EXPECT_EQ(t.consent(), TelemetryConsent::granted) << "published before it is written";
  EXPECT_TRUE(t.autoShip());
  // Carries the write as far as the store, but the call stays open because the store has not
  // answered.
  loop.runUntilIdle();
  EXPECT_EQ(t.store->textAt(kKey1), "granted");
  EXPECT_FALSE(granting.isCompleted()) << "done only once the store answered";
  // The held write is the first one, so its promise is at index 0; true means that it landed.
  t.store->held[0].complete(true);
  settle(loop, granting);

  settle(loop, t.choose(TelemetryConsent::denied));
  EXPECT_EQ(t.store->textAt(kKey1), "denied");
  EXPECT_FALSE(t.autoShip());
  // Two entries only: finishing the load kept the value at unset, and a store answering true does
  // not publish the choice a second time.
  EXPECT_EQ(heard, (std::vector<TelemetryConsent>{TelemetryConsent::granted, TelemetryConsent::denied}));
}

// Covers both ways a write can go wrong, a false answer and an error, as well as a put-back that
// fails and preferences that never load.
TEST_F(TelemetryConsentTest, AFailedWriteRollsBackToWhatWasStoredAndFailsWithTheAttemptedChoice) {
  struct Case {
    const char* name;
    std::optional<std::string> before;  // stored text
    std::vector<Answer> answers;        // the write's, then the put-back's; none: the preferences fail to load
    TelemetryConsent expected;
    std::string failure;
    std::vector<std::string> log = {};
  };
  // In "put back in memory only" the first answer fails the write and the second fails the
  // put-back: the player still reads denied from memory, and only the warning tells of it. In "no
  // store" the text "denied" exists but cannot be read, so the result is unset.
  const std::vector<Case> cases = {
      {"not landed", std::nullopt, {Answer::notLanded}, TelemetryConsent::unset,
       "TelemetryConsentFailure(attempted: granted, cause: none)"},
      {"write error", std::string("denied"), {Answer::fails}, TelemetryConsent::denied,
       "TelemetryConsentFailure(attempted: granted, cause: disk full)"},
      {"put back in memory only", std::string("denied"), {Answer::notLanded, Answer::fails}, TelemetryConsent::denied,
       "TelemetryConsentFailure(attempted: granted, cause: none)",
       {"W settings.telemetry_consent stored telemetry consent was not restored"}},
      {"no store", std::string("denied"), {}, TelemetryConsent::unset,
       "TelemetryConsentFailure(attempted: granted, cause: no store)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Player t(loop);
    if (c.before) t.storeText(kKey1, *c.before);
    // An empty list of answers marks the case in which no write is ever reached.
    const bool loads = !c.answers.empty();
    if (loads) {
      t.load();
      // Set after the load, so the first answer goes to the write of the choice and the second to
      // the put-back.
      t.store->script = {c.answers.begin(), c.answers.end()};
    }
    auto granting = t.choose(TelemetryConsent::granted);
    EXPECT_EQ(t.consent(), TelemetryConsent::granted);
    // Fails the load only after the choice was published, so the rollback has something to
    // withdraw.
    if (!loads) t.loaded.completeError(std::runtime_error("no store"));
    const auto error = settleError(t.loop, granting);
    EXPECT_EQ(messageOf(error), c.failure);
    try {
      std::rethrow_exception(error);
    } catch (const TelemetryConsentFailure& failure) {
      EXPECT_EQ(failure.attempted(), TelemetryConsent::granted);
      // A cause exists only when something threw; a store that merely answers false leaves it
      // null.
      EXPECT_EQ(failure.cause() != nullptr, c.failure.find("cause: none") == std::string::npos);
    } catch (...) {
      ADD_FAILURE() << "not a TelemetryConsentFailure";
    }
    EXPECT_EQ(t.consent(), c.expected);
    EXPECT_FALSE(t.autoShip());
    if (loads) {
      // Holds even when the put-back fails, because the store's values change before the answer.
      // With nothing stored before, the put-back is a removal.
      EXPECT_EQ(t.store->textAt(kKey1), c.before.value_or("<absent>")) << "the store holds the old choice";
    }
    EXPECT_EQ(t.sink->takeSummaries(), c.log);
  }
}

// The second choice takes a newer token, so the first one's rollback finds its own token out of
// date and returns without writing or publishing.
TEST_F(TelemetryConsentTest, TwoQuickChangesWithTheFirstFailingKeepTheSecond) {
  // The first write's failure arrives after, or before, the second's answer.
  for (const bool firstAnswersLast : {true, false}) {
    SCOPED_TRACE(firstAnswersLast ? "first answers last" : "first answers first");
    Player t(loop);
    t.load();
    t.store->script = {Answer::held, Answer::held};
    auto granting = t.choose(TelemetryConsent::granted);
    auto denying = t.choose(TelemetryConsent::denied);
    t.loop.runUntilIdle();
    // Both writes are at the store before either is answered: a second choice does not wait for
    // the first.
    ASSERT_EQ(t.store->held.size(), 2u);
    if (firstAnswersLast) {
      t.store->held[1].complete(true);
      t.loop.runUntilIdle();
    }
    // Index 0 is the granting write; with firstAnswersLast its failure arrives when denied is
    // already confirmed, otherwise while denied is still open.
    t.store->held[0].complete(false);
    t.loop.runUntilIdle();
    if (!firstAnswersLast) t.store->held[1].complete(true);
    EXPECT_NE(settleError(t.loop, granting), nullptr);
    settle(t.loop, denying);
    EXPECT_EQ(t.consent(), TelemetryConsent::denied);
    EXPECT_EQ(t.store->textAt(kKey1), "denied");
    // One write for each choice; a put-back would have been the third.
    EXPECT_EQ(t.store->writes, 2) << "nothing was put back over the newer choice";
  }
}

// --- Which player ---------------------------------------------------------------------------------------------

TEST_F(TelemetryConsentTest, TheDeviceIdComesFromADeviceProvenanceAndWithoutOneAChoiceFailsAtOnce) {
  Player t(loop);
  struct Case {
    LogProvenance provenance;
    std::optional<std::string> deviceId;  // none with `refused`: an error
    bool refused = false;
  };
  // "unpaired" and the empty id give no id without an error, while the host provenance throws. All
  // three leave setConsent() without an id to store under.
  const std::vector<Case> cases = {
      {LogProvenance::device("host-1", "dev-2"), std::string("dev-2")},
      {LogProvenance::device("legacy-singleton", "unpaired"), std::nullopt},
      {LogProvenance::device("host-1", ""), std::nullopt},
      {LogProvenance::host("host-1"), std::nullopt, true},
  };
  t.load();
  async::testing::UncaughtTrap trap;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provenance.toString());
    t.provenance(c.provenance);
    if (c.refused) {
      try {
        t.container.read(telemetryConsentDeviceIdProvider);
        ADD_FAILURE() << "a host provenance has no consent";
      } catch (const StateError& e) {
        EXPECT_STREQ(e.what(), "Telemetry consent requires Device provenance, not Host provenance.");
      }
    } else {
      EXPECT_EQ(t.container.read(telemetryConsentDeviceIdProvider), c.deviceId);
    }
    // From here on only the cases without a usable id are checked; dev-2 could store a choice.
    if (c.deviceId) continue;
    const int writes = t.store->writes;
    auto choosing = t.choose(TelemetryConsent::denied);
    // Checked without running the loop: the missing id is found before the first co_await, so the
    // future has already failed.
    ASSERT_TRUE(choosing.isCompleted()) << "fails at once";
    EXPECT_EQ(messageOf(choosing.errorPtr()), "TelemetryConsentFailure(attempted: denied, cause: none)");
    // Under the host provenance reading the consent would itself throw, because build() passes on
    // the error of the device id provider.
    if (!c.refused) {
      EXPECT_EQ(t.consent(), TelemetryConsent::unset) << "nothing published";
    }
    EXPECT_EQ(t.store->writes, writes);
  }
}

// Leaves a write for dev-1 open, moves on to other devices, and lets that write fail only after
// dev-2 has made its own choice.
TEST_F(TelemetryConsentTest, ANewDeviceIdReadsThatPlayersOwnConsentAndTheOldRollbackIsStale) {
  Player t(loop);
  t.storeText(kKey1, "granted");
  t.storeText("telemetry_consent.dev-2", "denied");
  t.load();
  EXPECT_EQ(t.consent(), TelemetryConsent::granted);

  t.store->script = {Answer::held};
  auto denying = t.choose(TelemetryConsent::denied);
  loop.runUntilIdle();
  // The id no longer matches the one the choice was published for, so build() drops the choice and
  // advances the generation, which makes the open call's token stale.
  t.provenance(LogProvenance::device("host-1", "dev-3"));
  EXPECT_EQ(t.consent(), TelemetryConsent::unset) << "dev-3 has nothing stored; dev-1's choice is forgotten";
  t.provenance(LogProvenance::device("host-1", "dev-2"));
  // Read from the store under dev-2's own key, since no published choice is left.
  EXPECT_EQ(t.consent(), TelemetryConsent::denied);
  // The script is used up by now, so this write lands although the one for dev-1 is still held.
  settle(loop, t.choose(TelemetryConsent::granted));
  EXPECT_EQ(t.store->textAt("telemetry_consent.dev-2"), "granted");

  // The failure arrives late. The call still fails for its caller, but with a stale token its
  // rollback changes nothing.
  t.store->held[0].complete(false);
  EXPECT_NE(settleError(loop, denying), nullptr);
  EXPECT_EQ(t.consent(), TelemetryConsent::granted) << "dev-1's rollback does not reach dev-2";
}

// --- Sign-out -------------------------------------------------------------------------------------------------

TEST_F(TelemetryConsentTest, ClearingRemovesTheKeyAndAFailureOnlyWarns) {
  struct Case {
    const char* name;
    std::optional<Answer> answer;  // none: the preferences fail to load
    std::vector<std::string> log;
  };
  const std::string warning = "W device.logout telemetry consent of the signed-out device was not cleared";
  const std::vector<Case> cases = {
      {"removed", Answer::landed, {}},
      {"not landed", Answer::notLanded, {warning}},
      {"write error", Answer::fails, {warning}},
      {"no store", std::nullopt, {warning}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Player t(loop);
    t.storeText(kKey1, "granted");
    t.storeText("telemetry_consent.dev-2", "denied");
    if (c.answer) {
      t.load();
      t.store->script = {*c.answer};
    } else {
      // Failed before the clearing starts, so the function warns and returns without reaching the
      // repository.
      t.loaded.completeError(std::runtime_error("no store"));
    }
    settle(t.loop, t.container.read(clearProvider)("dev-1"));
    EXPECT_EQ(t.sink->takeSummaries(), c.log);
    if (c.answer) {
      // Also true for the two failing answers, because the scripted store removes the value before
      // it answers. Without preferences the key is not touched, so that case is left out.
      EXPECT_EQ(t.store->textAt(kKey1), "<absent>");
    }
    EXPECT_EQ(t.store->textAt("telemetry_consent.dev-2"), "denied") << "only that player's consent";
  }
  Player t(loop);
  t.load();
  // An empty id makes the repository's write fail, and that too ends as a warning instead of
  // reaching the caller.
  settle(t.loop, t.container.read(clearProvider)(""));
  EXPECT_EQ(t.sink->takeSummaries(), (std::vector<std::string>{
                                         "W device.logout telemetry consent of the signed-out device was not cleared"}));
}

}  // namespace
}  // namespace yosk::settings

namespace yosk::settings {
namespace {

// Goes through each condition in turn: preferences loaded, a device id present, and the consent
// still unset.
TEST_F(TelemetryConsentTest, ThePromptAsksOnlyALoadedPairedPlayerThatHasNotAnswered) {
  Player t(loop);
  auto prompt = [&] { return t.container.read(telemetryConsentPromptProvider); };
  EXPECT_FALSE(prompt()) << "preferences still loading";
  t.load();
  // Nothing is stored for dev-1, so loading the preferences is all that was missing.
  EXPECT_TRUE(prompt());

  settle(loop, t.choose(TelemetryConsent::denied));
  EXPECT_FALSE(prompt()) << "answered";
  EXPECT_EQ(t.store->textAt(kKey1), "denied");

  Player unpaired(loop);
  // Set before the load, so the consent is never watched under the default dev-1.
  unpaired.provenance(LogProvenance::device("host-1", "unpaired"));
  unpaired.load();
  EXPECT_FALSE(unpaired.container.read(telemetryConsentPromptProvider));

  Player host(loop);
  host.provenance(LogProvenance::host("host-1"));
  host.load();
  // The prompt provider catches the StateError of the device id, so this read gives false instead
  // of throwing.
  EXPECT_FALSE(host.container.read(telemetryConsentPromptProvider)) << "a host provenance is never asked";
}

// Publishing granted takes the prompt away for a moment; the rollback finds that nothing was
// stored, publishes unset, and the prompt is back.
TEST_F(TelemetryConsentTest, AFailedAnswerLeavesThePromptStanding) {
  Player t(loop);
  t.load();
  t.store->script = {Answer::notLanded};
  settleError(loop, t.choose(TelemetryConsent::granted));
  EXPECT_TRUE(t.container.read(telemetryConsentPromptProvider));
  EXPECT_EQ(t.consent(), TelemetryConsent::unset);
}

}  // namespace
}  // namespace yosk::settings
