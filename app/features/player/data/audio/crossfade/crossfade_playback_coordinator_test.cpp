// The coordinator over two fake decks and the real deck pair, relays, fade
// and standby controller, on the virtual clock: what it prepares, announces
// and promotes, the volumes the fade writes to each deck, and how every
// overriding command ends older work.
#include "features/player/data/audio/crossfade/crossfade_playback_coordinator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "features/player/data/audio/testing/fake_deck.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using async::testing::settle;
using testing::FakeDeck;
using Lease = std::shared_ptr<PreparedSourceLease>;

const logging::LogProvenance kPlayer = logging::LogProvenance::device("host-1", "dev-1");

// A track's source; the tests only compare which one a deck holds.
class TrackSource : public quenza::StreamAudioSource {
 public:
  // A request for bytes always ends in an error, so no test can come to depend on audio content.
  // The id is the whole identity of a source here.
  explicit TrackSource(std::string trackId) : trackId(std::move(trackId)) {}
  async::Future<quenza::StreamAudioResponse> request(std::optional<std::int64_t>, std::optional<std::int64_t>) override {
    return async::Future<quenza::StreamAudioResponse>::error(StateError("not served in these tests"));
  }
  std::string trackId;
};

// Gives an empty string for a null source and for one that is not a TrackSource, because the
// dynamic cast yields null in both cases. A deck that was never loaded therefore fails a
// comparison with "t2" instead of crashing the test.
std::string trackOf(const std::shared_ptr<quenza::AudioSource>& source) {
  auto track = std::dynamic_pointer_cast<TrackSource>(source);
  return track ? track->trackId : "";
}

// Reads the future as it stands and does not turn the loop, so a test can look just before and
// just after a deadline. An error shows up as its message, which makes a failed expectation
// readable.
std::string outcomeOf(const async::Future<void>& f) {
  if (!f.isCompleted()) return "pending";
  return f.hasError() ? async::testing::UncaughtTrap::message(f.errorPtr()) : "ok";
}

// One player's coordinator with everything it talks to, scripted.
class CoordinatorRig {
 public:
  // Stops short of creating the coordinator, so a test can still set switches, gains or deck
  // answers before build(). The sink is attached before the scoped logger is handed to the
  // registry.
  CoordinatorRig() {
    logger->addSink(sink);
    registry = std::make_shared<QueueProjectionConsumerRegistry>(logger->scoped(kPlayer));
  }
  // The callbacks given to the coordinator capture this rig's address, so a copied or moved rig
  // would leave them pointing at the wrong object.
  CoordinatorRig(const CoordinatorRig&) = delete;
  CoordinatorRig& operator=(const CoordinatorRig&) = delete;
  // Disposal is started here and the loop drained so that queued work finishes while the decks and
  // records still exist. Then any error nobody handled fails the test. The null check covers a rig
  // that was never built, and a test that already disposed the coordinator just gets the same
  // completion again.
  ~CoordinatorRig() {
    if (coordinator) coordinator->dispose().ignore();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  void build() {
    // Deck A is handed over ready made, while the second deck comes from a factory, so counting
    // factory calls shows when the coordinator first needs it and that it is reused later.
    // crossfadeOn is read through a callback and can change mid-test. routed is a plain argument
    // of this call, so it has to be set before build().
    coordinator = CrossfadePlaybackCoordinator::create(
        deckA,
        [this]() -> std::shared_ptr<PlaybackAudioDeck> {
          ++secondDecksBuilt;
          return deckB;
        },
        [this] { return crossfadeOn; }, routed,
        [this](const std::string& id) -> std::optional<double> {
          // A track without an entry has no known gain, which is different from a gain of 0 dB, so
          // nullopt is returned and not a default number.
          auto it = gains.find(id);
          if (it == gains.end()) return std::nullopt;
          return it->second;
        },
        [this](const PlayerTrack& track, std::int64_t, std::shared_ptr<PreparationCancellation> token) {
          return prepareSource(track, std::move(token));
        },
        [this] {
          // Counting the calls lets a test prove that a failed readiness check is not asked for
          // again.
          ++readinessAsked;
          if (readinessFails) return async::Future<void>::error(StateError("reconciliation failed"));
          return async::Future<void>::value();
        },
        registry, logger->scoped(kPlayer));
    // The three listeners copy stream events into plain vectors, so tests compare whole histories
    // and can see a duplicate or a missing event, not just the last value.
    reportSubscription = coordinator->reportStream().listen([this](const SelectedDeckReport& r) { reports.push_back(r); });
    dueSubscription =
        coordinator->transitionDueStream().listen([this](const CrossfadeTransitionDue& d) { dues.push_back(d); });
    completionSubscription =
        coordinator->completionStream().listen([this](const SelectedDeckIdentity& i) { completions.push_back(i.id); });
    // Work queued by creation and by the new subscriptions runs now, so it cannot mix with the
    // first step of a test.
    loop.runUntilIdle();
  }

  // The engine's standby source preparation: a lease at once, or held until
  // the test finishes it; a cancelled token fails a held one, as the
  // resolver's preparations do.
  async::Future<Lease> prepareSource(const PlayerTrack& track, std::shared_ptr<PreparationCancellation> token) {
    // Recorded before the hold check, so preparedTracks lists preparations asked for, including
    // those that are later cancelled or never finished.
    preparedTracks.push_back(track.id);
    if (!holdPreparations) return async::Future<Lease>::value(leaseFor(track.id));
    async::Promise<Lease> held;
    heldPreparations.emplace_back(track.id, held);
    // The signal may fire after the test has already finished this preparation. Completing a
    // promise twice is avoided by the isCompleted check, here and in finishHeldPreparation.
    token->signal().then([held, id = track.id] {
      if (!held.isCompleted()) held.completeError(PreparationCancelledException(id));
    });
    return held.future();
  }
  void finishHeldPreparation(const std::string& id) {
    // Goes through the whole list, since one track may have been asked for more than once.
    // Cancelled entries are already completed and are skipped, so finishing "t8" leaves a
    // cancelled "t9" alone.
    for (auto& [track, held] : heldPreparations) {
      if (track == id && !held.isCompleted()) held.complete(leaseFor(id));
    }
    loop.runUntilIdle();
  }

  std::shared_ptr<quenza::AudioSource> sourceFor(const std::string& id) {
    // Each id maps to one source object, created on first use, so an ordinary load and a prepared
    // lease of the same track share the same pointer.
    auto& source = sources[id];
    if (!source) source = std::make_shared<TrackSource>(id);
    return source;
  }
  Lease leaseFor(const std::string& id) {
    // The static cast holds because sourceFor puts nothing but TrackSource objects in the map, and
    // TrackSource derives from StreamAudioSource.
    auto source = std::static_pointer_cast<quenza::StreamAudioSource>(sourceFor(id));
    auto binding = std::make_shared<AudioSourceBinding>(id, 1, PlaybackSourceType::cacheHit);
    return std::make_shared<PreparedSourceLease>(source, id, binding, nullptr, [this, id] {
      // The id is appended when the lease's release callback runs, so a list of exactly {"t2"}
      // shows both that the lease was given back and that this happened once.
      disposedLeases.push_back(id);
      return async::Future<void>::value();
    });
  }

  // Builds the queue as the current track followed by its successors. For publish(1, "t1", {"t2",
  // "t3"}) the queue is t1, t2, t3 and the successors are t2, t3. The loop then runs, so the
  // coordinator has reacted before the test goes on.
  void publish(std::int64_t generation, std::optional<std::string> current, std::vector<std::string> successors) {
    EffectiveQueueProjection p;
    p.generation = generation;
    p.currentTrackId = current;
    if (current) p.queue.push_back(testing::trackWithId(*current));
    for (const auto& id : successors) {
      p.successors.push_back(testing::trackWithId(id));
      p.queue.push_back(testing::trackWithId(id));
    }
    registry->publish(p);
    loop.runUntilIdle();
  }

  // An ordinary load of `id` on the selected deck, started, with the intent
  // to play.
  void load(const std::string& id, std::int64_t epoch) {
    // The identity is adopted before the source is installed, so whatever the deck reports from
    // then on belongs to the new track and epoch. The skip tests follow the same order. Install
    // and play are each settled before the next step, and the intent comes last.
    coordinator->adoptSelectedIdentity(id, epoch, nullptr);
    settle(loop, coordinator->installSelected(sourceFor(id)));
    settle(loop, coordinator->play());
    coordinator->applyIntent(PlaybackIntent::playing);
    loop.runUntilIdle();
  }
  void at(FakeDeck& deck, Micros position) {
    // Moves the deck's reported position without moving the virtual clock. Track position and fade
    // timing are therefore controlled separately: at() opens the prepare and announce windows,
    // loop.advance() drives the fade and the timeouts.
    deck.setPosition(position);
    loop.runUntilIdle();
  }

  // t1 plays on deck A (3 minutes) with t2, t3 queued after it.
  void playFirstTrack() {
    // Leaves t1 at 100 s of 180 s. With 80 s to go, this is well outside the thirty-second lead,
    // so no standby has been prepared when the helper returns.
    build();
    publish(1, "t1", {"t2", "t3"});
    load("t1", 1);
    deckA->setDuration(180s);
    at(*deckA, 100s);
  }
  // t2 reserved on deck B, silent.
  void reserveSuccessor() {
    playFirstTrack();
    // 180 s minus 150 s leaves exactly 30 s, the first position at which the successor is
    // prepared.
    at(*deckA, 150s);
  }
  void announce() {
    reserveSuccessor();
    // 180 s minus 177 s leaves exactly 3 s, so the coordinator announces that the transition is
    // due. Nothing starts yet: deck B stays silent until promote() is called.
    at(*deckA, 177s);
  }
  // The fade from t1 (deck A) into t2 (deck B) has just begun.
  PromotedStandby beginFade() {
    announce();
    // Answers the first announcement and gives the incoming track selection epoch 2, one above the
    // epoch 1 that load() gave t1.
    auto promoted = settle(loop, coordinator->promote(dues.at(0), 2));
    fadeStart = loop.now();
    EXPECT_TRUE(promoted.has_value());
    return promoted.value_or(PromotedStandby{nullptr, async::Future<void>::value()});
  }

  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    for (const auto& r : sink->records) {
      // Tag and message are joined with one space, so an expected entry reads like
      // "player.crossfade stopping a deck stuck pausing failed". Records of other levels are left
      // out.
      if (r.level == logging::LogLevel::warn) out.push_back(r.tag + " " + r.message);
    }
    return out;
  }
  bool logged(const std::string& tagAndMessage) const {
    // Compares the whole string, not a part of it, so a reworded log message makes this return
    // false and fails the rows that expect it.
    for (const auto& s : warnings()) {
      if (s == tagAndMessage) return true;
    }
    return false;
  }
  // The volumes written to `deck` after its first `n` writes.
  static std::vector<double> volumesAfter(const FakeDeck& deck, std::size_t n) {
    std::vector<double> out;
    // Takes a count noted before an event, so the result holds just what the event caused. If
    // nothing was written since, the vector is empty.
    for (std::size_t i = n; i < deck.volumeWrites().size(); ++i) out.push_back(deck.volumeWrites()[i].volume);
    return out;
  }

  // Members are destroyed in reverse order of declaration. The subscriptions go first, then the
  // coordinator, then the decks, and the loop and its error trap outlive them, so keep the loop at
  // the top.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  std::shared_ptr<QueueProjectionConsumerRegistry> registry;
  std::shared_ptr<FakeDeck> deckA = std::make_shared<FakeDeck>("A");
  std::shared_ptr<FakeDeck> deckB = std::make_shared<FakeDeck>("B");
  int secondDecksBuilt = 0;
  bool crossfadeOn = true;
  bool routed = true;
  bool readinessFails = false;
  int readinessAsked = 0;
  std::map<std::string, double> gains;
  // When true, prepareSource leaves its future open until finishHeldPreparation or a cancellation
  // completes it, which gives tests a stage where a preparation is under way.
  bool holdPreparations = false;
  std::vector<std::pair<std::string, async::Promise<Lease>>> heldPreparations;
  std::vector<std::string> preparedTracks;
  std::vector<std::string> disposedLeases;
  std::map<std::string, std::shared_ptr<quenza::AudioSource>> sources;
  std::vector<SelectedDeckReport> reports;
  std::vector<CrossfadeTransitionDue> dues;
  std::vector<std::string> completions;
  // Selections a table row starts and checks.
  std::optional<async::Future<std::optional<std::uint64_t>>> earlierSelection;
  std::optional<async::Future<std::optional<std::uint64_t>>> laterSelection;
  async::MonoTime fadeStart{};
  std::shared_ptr<CrossfadePlaybackCoordinator> coordinator;
  async::Subscription reportSubscription;
  async::Subscription dueSubscription;
  async::Subscription completionSubscription;
};

// Inheriting the rig gives each TEST_F a fresh one whose members can be used directly. The table
// tests use plain TEST and build a rig per row, so a stalled deck in one row cannot affect the
// next.
class CrossfadePlaybackCoordinatorTest : public ::testing::Test, public CoordinatorRig {};

// Maps a time to its share of the three-second fade: 1500 ms after the start gives 0.5. Nothing is
// clamped, so callers filter out writes at or beyond either end first.
double fraction(async::MonoTime at, async::MonoTime start) {
  return std::chrono::duration<double>(at - start) / std::chrono::duration<double>(3s);
}

TEST_F(CrossfadePlaybackCoordinatorTest, PreparesThirtySecondsBeforeTheEndAnnouncesInTheLastThreeAndFadesOver) {
  gains = {{"t1", -3.0}, {"t2", -6.0}};
  playFirstTrack();
  EXPECT_EQ(deckA->trackGainDb(), -3.0);
  // 30.1 s remain, just outside the lead. The second deck does not even exist yet, because the
  // factory is called when a standby is first needed.
  at(*deckA, 149'900ms);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{});
  EXPECT_EQ(secondDecksBuilt, 0);

  at(*deckA, 150s);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{"t2"});
  EXPECT_EQ(secondDecksBuilt, 1);
  EXPECT_EQ(trackOf(deckB->source()), "t2");
  EXPECT_EQ(deckB->volume(), 0.0);
  EXPECT_EQ(deckB->count("play"), 0u);

  // 3.1 s remain, so nothing is announced. The next two positions both lie in the last three
  // seconds, yet a single announcement is expected: it is made once per selection and projection,
  // not per position.
  at(*deckA, 176'900ms);
  EXPECT_TRUE(dues.empty());
  at(*deckA, 177s);
  at(*deckA, 177'500ms);
  // The four fields are the selected track, its epoch, the successor and the projection
  // generation. promote() compares them with the current state to recognise a stale announcement.
  ASSERT_EQ(dues, (std::vector<CrossfadeTransitionDue>{{"t1", 1, "t2", 1}}));

  auto promoted = settle(loop, coordinator->promote(dues[0], 2));
  ASSERT_TRUE(promoted);
  const auto start = loop.now();
  EXPECT_EQ(promoted->lease->trackId(), "t2");
  EXPECT_EQ(deckB->count("play"), 1u);
  EXPECT_EQ(deckB->trackGainDb(), -6.0);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().identity.id, "t2");
  EXPECT_EQ(reports.back().identity.selectionEpoch, 2);
  // The notifier follows with the queue of t2.
  publish(2, "t2", {"t3"});
  // With 20 s in all, t2 is inside the thirty-second lead from its first moment. That is why t3
  // can be prepared in this test without moving deck B's position near an end.
  deckB->setDuration(20s);

  // 2950 ms and then 50 ms make exactly the 3 s fade. The outgoing deck must not be stopped and
  // fadeDone must not complete before that last step.
  loop.advance(2950ms);
  EXPECT_FALSE(promoted->fadeDone.isCompleted());
  EXPECT_EQ(deckA->count("stop"), 0u);
  loop.advance(50ms);
  EXPECT_TRUE(promoted->fadeDone.isCompleted());

  // Every tick wrote both decks on the equal-power curve of the time elapsed.
  std::vector<double> incoming;
  std::vector<double> outgoing;
  for (const auto& w : deckB->volumeWrites()) {
    // Writes at the very start and end are dropped, because muting, the final gains and the next
    // preparation write there too and do not lie on the curve.
    if (w.at <= start || w.at >= start + 3s) continue;
    const double x = fraction(w.at, start);
    // Sine in and cosine out keep the summed power constant, as the squares add up to 1. Halfway,
    // at x = 0.5, both decks are at about 0.707, not 0.5.
    EXPECT_NEAR(w.volume, std::sin(x * std::numbers::pi / 2), 1e-9) << x;
    incoming.push_back(w.volume);
  }
  for (const auto& w : deckA->volumeWrites()) {
    if (w.at <= start || w.at >= start + 3s) continue;
    const double x = fraction(w.at, start);
    EXPECT_NEAR(w.volume, std::cos(x * std::numbers::pi / 2), 1e-9) << x;
    outgoing.push_back(w.volume);
  }
  // The count fits one write every 50 ms: 3000 / 50 is 60 ticks, and the last one, at exactly 3 s,
  // is filtered out above.
  EXPECT_EQ(incoming.size(), 59u);
  EXPECT_EQ(outgoing.size(), 59u);
  EXPECT_EQ(deckB->volume(), 1.0);
  EXPECT_EQ(deckB->count("stop"), 0u);

  // Deck A went silent, was stopped, and then took t3 as the next standby.
  EXPECT_EQ(deckA->count("stop"), 1u);
  EXPECT_EQ(preparedTracks, (std::vector<std::string>{"t2", "t3"}));
  EXPECT_EQ(trackOf(deckA->source()), "t3");
  EXPECT_EQ(deckA->volume(), 0.0);
  EXPECT_EQ(deckA->count("play"), 1u);  // only its own start of t1
  EXPECT_EQ(secondDecksBuilt, 1);
}

TEST_F(CrossfadePlaybackCoordinatorTest, ANewProjectionGenerationRepeatsTheAnnouncementAndTheOldOneIsStale) {
  announce();
  at(*deckA, 178s);
  ASSERT_EQ(dues.size(), 1u);

  // Nothing changes but the generation. The position is already in the last three seconds, so the
  // announcement is repeated at once, without waiting for another position, and now carries
  // generation 2.
  publish(2, "t1", {"t2", "t3"});
  ASSERT_EQ(dues, (std::vector<CrossfadeTransitionDue>{{"t1", 1, "t2", 1}, {"t1", 1, "t2", 2}}));

  // The first announcement names generation 1 and the edited one names epoch 7, so neither
  // matches. A refusal must leave the reservation as it was: no start and no lease released, or
  // the valid promotion below would find nothing to promote.
  EXPECT_EQ(settle(loop, coordinator->promote(dues[0], 2)), std::nullopt);
  auto wrongEpoch = dues[1];
  wrongEpoch.selectionEpoch = 7;
  EXPECT_EQ(settle(loop, coordinator->promote(wrongEpoch, 2)), std::nullopt);
  EXPECT_EQ(deckB->count("play"), 0u);
  EXPECT_EQ(disposedLeases, std::vector<std::string>{});

  auto promoted = settle(loop, coordinator->promote(dues[1], 2));
  ASSERT_TRUE(promoted);
  EXPECT_EQ(deckB->count("play"), 1u);
}

TEST_F(CrossfadePlaybackCoordinatorTest, AFailedReadinessTurnsStandbyOffForGoodAndTracksChangeByOrdinaryLoads) {
  readinessFails = true;
  reserveSuccessor();
  // More positions arrive in the prepare and announce windows after the failure. The single
  // warning shows that the coordinator has given up and does not try again on each one.
  at(*deckA, 160s);
  at(*deckA, 178s);
  EXPECT_EQ(warnings(), std::vector<std::string>{
                            "player.crossfade cache reconciliation readiness failed; standby preparation is off"});
  EXPECT_EQ(preparedTracks, std::vector<std::string>{});
  EXPECT_TRUE(dues.empty());
  EXPECT_EQ(secondDecksBuilt, 0);

  // Completion of the selected track still comes through, and it is what lets a caller move on by
  // an ordinary load when there is no standby.
  deckA->endEarly();
  loop.runUntilIdle();
  EXPECT_EQ(completions, std::vector<std::string>{"t1"});

  publish(2, "t2", {"t3"});
  load("t2", 2);
  EXPECT_EQ(trackOf(deckA->source()), "t2");
  // For t2 the windows are 20 s and then 2 s before the end of a 60 s track. Still nothing is
  // prepared and readinessAsked stays at 1, so a new selection does not bring standby back.
  deckA->setDuration(60s);
  at(*deckA, 40s);
  at(*deckA, 58s);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{});
  EXPECT_EQ(readinessAsked, 1);
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_TRUE(dues.empty());
}

TEST(CrossfadeDeckCommandTest, AStalledDeckCommandStopsTheDeckAndReturnsNormally) {
  struct Case {
    const char* command;
    std::function<async::Future<void>(CrossfadePlaybackCoordinator&)> run;
    bool stopStalls;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"pause", [](CrossfadePlaybackCoordinator& c) { return c.pause(); }, false,
       {"player.deck deck stalled pausing; stopping it to let the source go"}},
      {"seek", [](CrossfadePlaybackCoordinator& c) { return c.seek(42s); }, false,
       {"player.deck deck stalled seeking; stopping it to let the source go"}},
      {"pause", [](CrossfadePlaybackCoordinator& c) { return c.pause(); }, true,
       {"player.deck deck stalled pausing; stopping it to let the source go",
        "player.crossfade stopping a deck stuck pausing failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + (c.stopStalls ? ", stop stalls too" : ""));
    CoordinatorRig rig;
    rig.playFirstTrack();
    rig.deckA->answer(c.command, FakeDeck::Answer::stall);
    // In this row the rescue fails as well, so the command has to wait out two limits in turn
    // before it returns.
    if (c.stopStalls) rig.deckA->answer("stop", FakeDeck::Answer::stall);
    auto running = c.run(*rig.coordinator);
    // 4999 ms plus 1 ms hits the five-second limit exactly: still pending with no stop just before
    // it, stopped once at it.
    rig.loop.advance(4999ms);
    EXPECT_EQ(outcomeOf(running), "pending");
    EXPECT_EQ(rig.deckA->count("stop"), 0u);
    rig.loop.advance(1ms);
    EXPECT_EQ(rig.deckA->count("stop"), 1u);
    if (c.stopStalls) {
      EXPECT_EQ(outcomeOf(running), "pending");
      // The stop gets its own five seconds. The command then returns normally all the same, and
      // the second warning is the trace of the failed stop.
      rig.loop.advance(5s);
    }
    EXPECT_EQ(outcomeOf(running), "ok");
    EXPECT_EQ(rig.warnings(), c.warnings);
    ASSERT_FALSE(rig.sink->records.empty());
    for (const auto& r : rig.sink->records) {
      if (r.tag == "player.deck") {
        // A stall is logged by the deck as a plain message with no error attached.
        EXPECT_EQ(r.error, std::nullopt);
      }
    }
    // The deck answers again before the rig goes away, since the destructor disposes the
    // coordinator and needs its commands on this deck to come back.
    rig.deckA->answer(c.command, FakeDeck::Answer::complete);
    rig.deckA->answer("stop", FakeDeck::Answer::complete);
    rig.deckA->releaseStalled("stop");
  }
}

TEST(CrossfadeDeckCommandTest, ACommandThatSucceedsAfterItsStallStopLeavesTheDeckStoppedAndNothingSelected) {
  CoordinatorRig rig;
  rig.playFirstTrack();
  rig.deckA->answer("pause", FakeDeck::Answer::stall);
  auto pausing = rig.coordinator->pause();
  rig.loop.advance(5s);
  EXPECT_EQ(outcomeOf(pausing), "ok");
  ASSERT_EQ(rig.deckA->count("stop"), 1u);

  // The native pause answers after all: the deck must not come back as a
  // paused, loaded t1 that the coordinator still counts as selected.
  const auto reportsBefore = rig.reports.size();
  rig.deckA->releaseStalled("pause");
  rig.loop.runUntilIdle();
  // The first stop came from the timeout and the second from the late answer, which would
  // otherwise leave the deck loaded and paused.
  EXPECT_EQ(rig.deckA->count("stop"), 2u);
  EXPECT_EQ(rig.deckA->calls().back(), "stop");
  ASSERT_FALSE(rig.reports.empty());
  EXPECT_EQ(rig.reports.back().identity.id, "t1");
  EXPECT_EQ(rig.reports.back().state, (DeckState{DeckProcessingPhase::idle, false}));
  EXPECT_EQ(rig.reports.size(), reportsBefore);
  std::vector<SelectedDeckReport> current;
  // A new listener is normally given the current report at once, as another test here shows with
  // one joined report. Getting none is therefore the proof that nothing is selected.
  auto s = rig.coordinator->reportStream().listen([&](const SelectedDeckReport& r) { current.push_back(r); });
  rig.loop.runUntilIdle();
  EXPECT_TRUE(current.empty());
  rig.at(*rig.deckA, 178s);
  EXPECT_EQ(rig.preparedTracks, std::vector<std::string>{});

  // A later load owns the deck: a late answer of an older stall leaves it be.
  rig.deckA->answer("pause", FakeDeck::Answer::stall);
  auto again = rig.coordinator->pause();
  rig.loop.advance(5s);
  EXPECT_EQ(outcomeOf(again), "ok");
  rig.load("t2", 2);
  // Taken after the load, so the stop from the second stall is already counted and any further one
  // would come from the late answer alone.
  const auto stops = rig.deckA->count("stop");
  rig.deckA->answer("pause", FakeDeck::Answer::complete);
  rig.deckA->releaseStalled("pause");
  rig.loop.runUntilIdle();
  EXPECT_EQ(rig.deckA->count("stop"), stops);
  EXPECT_EQ(rig.reports.back().identity.id, "t2");
}

// Whatever ends a running fade from outside, the outgoing deck is left
// silent and stopped, and fadeDone completes.
TEST(CrossfadeInterruptedFadeTest, TeardownAndOutputLossLeaveTheOutgoingDeckSilentAndStopped) {
  const std::vector<std::pair<const char*, std::function<async::Future<void>(CrossfadePlaybackCoordinator&)>>> cases = {
      {"beginTeardown", [](CrossfadePlaybackCoordinator& c) { return c.beginTeardown(); }},
      {"dispose", [](CrossfadePlaybackCoordinator& c) { return c.dispose(); }},
      {"stopForOutputLoss", [](CrossfadePlaybackCoordinator& c) { return c.stopForOutputLoss(); }},
  };
  for (const auto& [name, interrupt] : cases) {
    SCOPED_TRACE(name);
    CoordinatorRig rig;
    auto promoted = rig.beginFade();
    rig.loop.advance(1500ms);
    // Guards the setup: halfway through, the outgoing gain is about cos(45°), or 0.707. Without
    // this, the later check for silence could pass on a deck that was silent anyway.
    ASSERT_GT(rig.deckA->volume(), 0.0);
    const auto stopsBefore = rig.deckA->count("stop");
    auto interrupted = interrupt(*rig.coordinator);
    rig.loop.runUntilIdle();
    EXPECT_EQ(outcomeOf(interrupted), "ok");
    EXPECT_TRUE(promoted.fadeDone.isCompleted());
    EXPECT_EQ(rig.deckA->volume(), 0.0);
    EXPECT_GT(rig.deckA->count("stop"), stopsBefore);
    const auto writesA = rig.deckA->volumeWrites().size();
    const auto writesB = rig.deckB->volumeWrites().size();
    // Three seconds is more than the 1.5 s the fade had left, so a fade timer still running would
    // add volume writes on either deck.
    rig.loop.advance(3s);
    EXPECT_EQ(rig.deckA->volumeWrites().size(), writesA);
    EXPECT_EQ(rig.deckB->volumeWrites().size(), writesB);
  }
}

TEST_F(CrossfadePlaybackCoordinatorTest, OutputLossSilencesAndStopsEverythingAtOnceAndEndsTheFadeWithoutRewritingVolumes) {
  auto promoted = beginFade();
  loop.advance(1500ms);
  const auto lost = loop.now();
  const auto writesA = deckA->volumeWrites().size();
  const auto writesB = deckB->volumeWrites().size();
  auto stopping = coordinator->stopForOutputLoss();
  loop.runUntilIdle();
  EXPECT_EQ(outcomeOf(stopping), "ok");
  // The virtual clock has not moved, so the stop waited for no timer or fade step.
  EXPECT_EQ(loop.now(), lost);
  EXPECT_TRUE(promoted.fadeDone.isCompleted());
  EXPECT_GE(deckA->count("stop"), 1u);
  EXPECT_GE(deckB->count("stop"), 1u);
  // Only mutes reached the decks: the fade's end wrote no gains.
  for (double v : volumesAfter(*deckA, writesA)) EXPECT_EQ(v, 0.0);
  for (double v : volumesAfter(*deckB, writesB)) EXPECT_EQ(v, 0.0);
  // The loops above pass trivially on an empty list, so these two lines make sure that each deck
  // really was muted.
  EXPECT_FALSE(volumesAfter(*deckA, writesA).empty());
  EXPECT_FALSE(volumesAfter(*deckB, writesB).empty());

  loop.advance(5s);
  for (double v : volumesAfter(*deckA, writesA)) EXPECT_EQ(v, 0.0);
  for (double v : volumesAfter(*deckB, writesB)) EXPECT_EQ(v, 0.0);
  // Nothing is selected any more, and nothing plays again by itself.
  std::vector<SelectedDeckReport> late;
  auto s = coordinator->reportStream().listen([&](const SelectedDeckReport& r) { late.push_back(r); });
  // Puts deck B one second before the end of a 20 s track, a position that would open both windows
  // if t2 were still selected.
  deckB->setDuration(20s);
  at(*deckB, 19s);
  EXPECT_TRUE(late.empty());
  EXPECT_EQ(preparedTracks, std::vector<std::string>{"t2"});
  EXPECT_EQ(dues.size(), 1u);
}

TEST_F(CrossfadePlaybackCoordinatorTest, ATrackShorterThanTheLeadPreparesAtTheFirstPosition) {
  build();
  publish(1, "t1", {"t2"});
  load("t1", 1);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{});
  // A duration alone triggers nothing. The check is driven by positions, so the preparation starts
  // with the first one, at 0.2 s with 19.8 s left.
  deckA->setDuration(20s);
  loop.runUntilIdle();
  EXPECT_EQ(preparedTracks, std::vector<std::string>{});
  at(*deckA, 200ms);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{"t2"});
  EXPECT_EQ(trackOf(deckB->source()), "t2");
}

TEST_F(CrossfadePlaybackCoordinatorTest, ASkipDuringAFadeEndsItAtOnceAndLoadsOnTheDeckThatWasFadingIn) {
  auto promoted = beginFade();
  loop.advance(1500ms);
  const auto skipped = loop.now();
  coordinator->adoptSelectedIdentity("t5", 3, nullptr);
  settle(loop, coordinator->installSelected(sourceFor("t5")));
  EXPECT_EQ(loop.now(), skipped);
  EXPECT_TRUE(promoted.fadeDone.isCompleted());
  // Promotion already made deck B the selected deck, so the skip raises it to full gain and loads
  // t5 there. Deck A is silenced and stopped but still holds the t1 source, as stopping does not
  // unload it.
  EXPECT_EQ(deckB->volume(), 1.0);
  EXPECT_EQ(deckA->volume(), 0.0);
  EXPECT_EQ(deckA->count("stop"), 1u);
  EXPECT_EQ(trackOf(deckB->source()), "t5");
  EXPECT_EQ(trackOf(deckA->source()), "t1");

  const auto writesA = deckA->volumeWrites().size();
  const auto writesB = deckB->volumeWrites().size();
  loop.advance(3s);
  EXPECT_EQ(deckA->volumeWrites().size(), writesA);
  EXPECT_EQ(deckB->volumeWrites().size(), writesB);
}

TEST_F(CrossfadePlaybackCoordinatorTest, APauseWhileTheIncomingDeckStartsEndsThePromotionOnceTheStartSucceeds) {
  announce();
  // Set before promote(), because the answer has to be in place when the coordinator calls play on
  // deck B.
  deckB->answer("play", FakeDeck::Answer::stall);
  auto promoting = coordinator->promote(dues.at(0), 2);
  loop.runUntilIdle();
  EXPECT_FALSE(promoting.isCompleted());

  settle(loop, coordinator->pause());
  // Pausing does not cut the incoming start short. The promotion stays open until deck B answers,
  // and then undoes the start by pausing and stopping the deck and releasing the lease.
  EXPECT_FALSE(promoting.isCompleted());
  deckB->releaseStalled("play");
  EXPECT_EQ(settle(loop, promoting), std::nullopt);
  EXPECT_EQ(deckB->count("pause"), 1u);
  EXPECT_EQ(deckB->count("stop"), 1u);
  EXPECT_EQ(disposedLeases, std::vector<std::string>{"t2"});
  // Deck A still holds t1, paused.
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().identity.id, "t1");
  EXPECT_EQ(reports.back().state, (DeckState{DeckProcessingPhase::ready, false}));
  EXPECT_EQ(coordinator->position(), 177s);
}

TEST_F(CrossfadePlaybackCoordinatorTest, AUserSelectionIsPreparedOnTheStandbyDeckAndPromotedWithItsGeneration) {
  playFirstTrack();
  // t9 is not in the queue and t1 still has 80 s to play. A selection by the user is prepared at
  // once, without waiting for the thirty-second lead.
  auto generation = settle(loop, coordinator->prepareSelection(testing::trackWithId("t9"), 1));
  ASSERT_TRUE(generation);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{"t9"});
  EXPECT_EQ(trackOf(deckB->source()), "t9");
  // A generation that is not the latest promotes nothing.
  EXPECT_EQ(settle(loop, coordinator->promoteSelection("t9", 4, *generation + 1)), std::nullopt);
  // The generation is right here but the track is not the one prepared. Both must match, and a
  // refused call leaves t9 reserved, as the promotion below shows.
  EXPECT_EQ(settle(loop, coordinator->promoteSelection("t2", 4, *generation)), std::nullopt);
  EXPECT_EQ(deckB->count("play"), 0u);

  auto promoted = settle(loop, coordinator->promoteSelection("t9", 4, *generation));
  ASSERT_TRUE(promoted);
  EXPECT_EQ(promoted->lease->trackId(), "t9");
  EXPECT_EQ(reports.back().identity.id, "t9");
  EXPECT_EQ(reports.back().identity.selectionEpoch, 4);
  loop.advance(3s);
  EXPECT_TRUE(promoted->fadeDone.isCompleted());
  EXPECT_EQ(deckA->count("stop"), 1u);
}

TEST(CrossfadeSelectionTest, ASelectionAlreadyReservedOrBeingPreparedIsNotPreparedAgain) {
  {
    SCOPED_TRACE("reserved as the queue successor: a generation at once");
    CoordinatorRig rig;
    rig.reserveSuccessor();
    auto reserved = rig.coordinator->prepareSelection(testing::trackWithId("t2"), 1);
    // Checked before the loop turns: a track already reserved needs no asynchronous work, so the
    // future comes back completed.
    EXPECT_TRUE(reserved.isCompleted());
    EXPECT_TRUE(settle(rig.loop, reserved).has_value());
    EXPECT_EQ(rig.preparedTracks, std::vector<std::string>{"t2"});
  }
  {
    SCOPED_TRACE("being prepared: it waits for that preparation");
    CoordinatorRig rig;
    rig.holdPreparations = true;
    rig.reserveSuccessor();
    ASSERT_EQ(rig.preparedTracks, std::vector<std::string>{"t2"});
    // The automatic preparation of t2 is still held open here. The selection joins it and does not
    // start a second one, so preparedTracks keeps a single entry.
    auto waiting = rig.coordinator->prepareSelection(testing::trackWithId("t2"), 1);
    rig.loop.runUntilIdle();
    EXPECT_FALSE(waiting.isCompleted());
    rig.finishHeldPreparation("t2");
    EXPECT_TRUE(settle(rig.loop, waiting).has_value());
    EXPECT_EQ(rig.preparedTracks, std::vector<std::string>{"t2"});
  }
  {
    SCOPED_TRACE("crossfade off: nothing is prepared");
    CoordinatorRig rig;
    rig.crossfadeOn = false;
    rig.playFirstTrack();
    EXPECT_EQ(settle(rig.loop, rig.coordinator->prepareSelection(testing::trackWithId("t9"), 1)), std::nullopt);
    EXPECT_EQ(rig.preparedTracks, std::vector<std::string>{});
  }
}

TEST(CrossfadeDurationTest, WithoutAKnownDurationNothingIsPreparedOrAnnounced) {
  for (const std::optional<Micros> duration : {std::optional<Micros>{}, std::optional<Micros>{Micros::zero()}}) {
    // Tests whether the optional holds a value, not whether that value is zero, so the two cases
    // get different names.
    SCOPED_TRACE(duration ? "zero" : "none");
    CoordinatorRig rig;
    rig.build();
    rig.publish(1, "t1", {"t2"});
    rig.load("t1", 1);
    rig.deckA->setDuration(duration);
    // With a 180 s track the last two positions would lie in both windows. An unknown length and a
    // length of zero must both be treated as no known end.
    for (Micros p : {Micros(1s), Micros(100s), Micros(178s), Micros(179'900ms)}) rig.at(*rig.deckA, p);
    EXPECT_EQ(rig.preparedTracks, std::vector<std::string>{});
    EXPECT_TRUE(rig.dues.empty());
  }
}

TEST_F(CrossfadePlaybackCoordinatorTest, AProjectionForAnotherCurrentTrackReleasesTheStandby) {
  reserveSuccessor();
  // The projection says t0 is current while t1 is the selected track. The two disagree, so the
  // reserved t2 may no longer be what follows, and its lease and deck are given up at once.
  publish(2, "t0", {"t1", "t2"});
  EXPECT_EQ(disposedLeases, std::vector<std::string>{"t2"});
  EXPECT_EQ(deckB->count("stop"), 1u);
  // Later positions in both windows prepare nothing while the mismatch lasts, so the list still
  // holds just the first t2.
  at(*deckA, 160s);
  at(*deckA, 178s);
  EXPECT_EQ(preparedTracks, std::vector<std::string>{"t2"});
  EXPECT_TRUE(dues.empty());
}

TEST_F(CrossfadePlaybackCoordinatorTest, DisposeRunsOnceAndEveryCallGetsTheSameCompletion) {
  reserveSuccessor();
  auto first = coordinator->dispose();
  auto second = coordinator->dispose();
  // The same future is shared by overlapping calls and by a call made after completion, so a
  // caller can dispose again without doing the work twice.
  EXPECT_TRUE(first.isSameAs(second));
  settle(loop, first);
  EXPECT_TRUE(coordinator->dispose().isSameAs(first));
  EXPECT_EQ(deckA->count("dispose"), 1u);
  EXPECT_EQ(deckB->count("dispose"), 1u);
  EXPECT_EQ(disposedLeases, std::vector<std::string>{"t2"});
  // The streams have ended.
  bool ended = false;
  // A listener that subscribes after disposal is told at once that the stream is over, and is not
  // left waiting.
  auto s = coordinator->reportStream().listen([](const SelectedDeckReport&) {}, {}, [&] { ended = true; });
  loop.runUntilIdle();
  EXPECT_TRUE(ended);
}

TEST_F(CrossfadePlaybackCoordinatorTest, ReportsAndFailuresCarryTheSelectionAndEachSelectionCompletesOnce) {
  build();
  std::vector<SelectedDeckFailure> failures;
  auto failing = coordinator->failureStream().listen([&](const SelectedDeckFailure& f) { failures.push_back(f); });
  // With nothing adopted there is no identity to attach the failure to, so it reaches neither
  // stream.
  deckA->failAfterAudio(std::make_exception_ptr(StateError("before any selection")));
  loop.runUntilIdle();
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(reports.empty());

  load("t1", 1);
  deckA->setPosition(42s);
  std::vector<SelectedDeckReport> joined;
  // A late listener receives one report with the current state, and does not have to wait for the
  // next change on the deck.
  auto joining = coordinator->reportStream().listen([&](const SelectedDeckReport& r) { joined.push_back(r); });
  loop.runUntilIdle();
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].identity.id, "t1");
  EXPECT_EQ(joined[0].state, (DeckState{DeckProcessingPhase::ready, true}));

  deckA->failAfterAudio(std::make_exception_ptr(StateError("decoder gave up")));
  loop.runUntilIdle();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].identity.id, "t1");
  EXPECT_EQ(failures[0].identity.selectionEpoch, 1);
  EXPECT_EQ(async::testing::UncaughtTrap::message(failures[0].error), "decoder gave up");
  EXPECT_EQ(failures[0].state, (DeckState{DeckProcessingPhase::ready, true}));
  // The failure carries the position at which the sound broke off, 42 s, together with the state,
  // so a listener need not ask the deck afterwards.
  EXPECT_EQ(failures[0].position, 42s);

  deckA->endEarly();
  // The deck signals its end twice and one completion is expected. Loading t2 starts a new
  // selection, which may complete once in its turn.
  deckA->endEarly();
  loop.runUntilIdle();
  EXPECT_EQ(completions, std::vector<std::string>{"t1"});
  load("t2", 2);
  deckA->endEarly();
  loop.runUntilIdle();
  EXPECT_EQ(completions, (std::vector<std::string>{"t1", "t2"}));
  EXPECT_EQ(joined.back().identity.id, "t2");
  EXPECT_EQ(joined.back().state.phase, DeckProcessingPhase::completed);
}

TEST(CrossfadeDeckCommandTest, AStuckStartIsPausedAndAStuckInstallStoppedAndBothRaiseTheTimeOut) {
  struct Case {
    const char* command;
    std::function<async::Future<void>(CoordinatorRig&)> run;
    // The deck call that must follow the timeout: a start is taken back by pausing, an install by
    // stopping.
    const char* undo;
  };
  const std::vector<Case> cases = {
      {"play", [](CoordinatorRig& r) { return r.coordinator->play(); }, "pause"},
      {"setSource", [](CoordinatorRig& r) { return r.coordinator->installSelected(r.sourceFor("t1")); }, "stop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CoordinatorRig rig;
    rig.build();
    rig.coordinator->adoptSelectedIdentity("t1", 1, nullptr);
    rig.deckA->answer(c.command, FakeDeck::Answer::stall);
    auto running = c.run(rig);
    // These commands get thirty seconds, against five for pause and seek, and they end in a
    // TimeoutError for the caller where those return normally with a warning.
    rig.loop.advance(29'999ms);
    EXPECT_EQ(outcomeOf(running), "pending");
    EXPECT_EQ(rig.deckA->count(c.undo), 0u);
    rig.loop.advance(1ms);
    EXPECT_TRUE(async::isError<TimeoutError>(async::testing::settleError(rig.loop, running)));
    EXPECT_EQ(rig.deckA->count(c.undo), 1u);
    EXPECT_EQ(rig.warnings(), std::vector<std::string>{});
  }
}

TEST(CrossfadeQualificationTest, BothDecksLoadTheSourceSilentlyAndTheStandbyRoleIsGivenBack) {
  {
    SCOPED_TRACE("both decks load");
    CoordinatorRig rig;
    rig.build();
    settle(rig.loop, rig.coordinator->qualifyRoutedDecks(rig.sourceFor("smoke")));
    EXPECT_EQ(trackOf(rig.deckA->source()), "smoke");
    EXPECT_EQ(trackOf(rig.deckB->source()), "smoke");
    EXPECT_EQ(rig.deckA->volume(), 0.0);
    EXPECT_EQ(rig.deckB->volume(), 0.0);
    EXPECT_EQ(rig.deckA->count("play") + rig.deckB->count("play"), 0u);
    // The second deck is free again for a standby preparation.
    rig.publish(1, "t1", {"t2"});
    // An ordinary load after qualification shows that the deck's role was returned: t2 lands on
    // the same second deck, and the factory has still been called just once.
    rig.load("t1", 1);
    rig.deckA->setDuration(20s);
    rig.at(*rig.deckA, 1s);
    EXPECT_EQ(trackOf(rig.deckB->source()), "t2");
    EXPECT_EQ(rig.secondDecksBuilt, 1);
  }
  {
    SCOPED_TRACE("the second deck fails to load");
    CoordinatorRig rig;
    rig.build();
    rig.deckB->answer("setSource", FakeDeck::Answer::fail, "no route for the standby player");
    EXPECT_EQ(async::testing::UncaughtTrap::message(
                  async::testing::settleError(rig.loop, rig.coordinator->qualifyRoutedDecks(rig.sourceFor("smoke")))),
              "no route for the standby player");
    // The second attempt succeeds on the same deck, so a failed qualification must also give the
    // standby role back.
    rig.deckB->answer("setSource", FakeDeck::Answer::complete);
    settle(rig.loop, rig.coordinator->qualifyRoutedDecks(rig.sourceFor("smoke")));
    EXPECT_EQ(trackOf(rig.deckB->source()), "smoke");
  }
  {
    SCOPED_TRACE("the second deck holds a standby");
    CoordinatorRig rig;
    // A reserved successor keeps its deck. Qualification is refused and does not replace t2 with
    // the test source.
    rig.reserveSuccessor();
    EXPECT_EQ(async::testing::UncaughtTrap::message(
                  async::testing::settleError(rig.loop, rig.coordinator->qualifyRoutedDecks(rig.sourceFor("smoke")))),
              "the standby deck is unavailable for route qualification");
    EXPECT_EQ(trackOf(rig.deckB->source()), "t2");
  }
  {
    SCOPED_TRACE("tearing down");
    CoordinatorRig rig;
    rig.build();
    settle(rig.loop, rig.coordinator->beginTeardown());
    EXPECT_EQ(async::testing::UncaughtTrap::message(
                  async::testing::settleError(rig.loop, rig.coordinator->qualifyRoutedDecks(rig.sourceFor("smoke")))),
              "cannot qualify a tearing-down audio engine");
    // The refusal comes before the factory is called, so no deck is created that teardown would
    // then have missed.
    EXPECT_EQ(rig.secondDecksBuilt, 0);
  }
}

// What overrides a transition: each row sets up a stage of the transition,
// applies the event and checks what became of it.
TEST(CrossfadeOverrideTest, EveryOverridingEventEndsTheTransitionAsTheTableSays) {
  // Follows a transition from its announcement through the start of the incoming deck to the
  // running fade, plus the preparation of a user's choice. The order must match stageNames below,
  // which is indexed by these values.
  enum class Stage { announced, starting, startedNotCommitted, fading, preparingSelection };
  struct Row {
    const char* event;
    Stage stage;
    std::function<void(CoordinatorRig&)> apply;
    // effects
    bool promotionGivesNone;   // the start-and-commit under way gives none
    bool fadeEndedAtOnce;      // incoming at full gain, outgoing silent and stopped, fadeDone complete
    bool standbyReleased;      // the reserved t2 lease was disposed
    bool incomingDeckStopped;  // deck B (reserved, being started or fading in) was stopped
    bool startFailed;          // the incoming start failed (and was logged)
    // Empty by default, so a row that has nothing more to check can leave it out.
    std::function<void(CoordinatorRig&)> alsoCheck = {};
  };
  // The future is ignored, not settled, so the shared code after the row decides when the loop
  // runs and can release a stalled start afterwards.
  auto skipTo = [](CoordinatorRig& r) {
    r.coordinator->adoptSelectedIdentity("t5", 3, nullptr);
    r.coordinator->installSelected(r.sourceFor("t5")).ignore();
  };
  // Where a skip lands depends on the commit. Before it, t1 on deck A is still selected, so t5
  // loads on A and deck B is given up; while fading, B is already selected and takes t5. The start
  // is logged as failed where the event stopped deck B before it answered, but not for a pause,
  // which lets the start succeed first. In the teardown row the lease has not been released by the
  // time of the check.
  const std::vector<Row> rows = {
      {"installSelected", Stage::starting, skipTo, true, false, true, true, true,
       [](CoordinatorRig& r) { EXPECT_EQ(trackOf(r.deckA->source()), "t5"); }},
      {"installSelected", Stage::startedNotCommitted, skipTo, true, false, true, true, false,
       [](CoordinatorRig& r) {
         // The start succeeded after it had been overridden, so it is undone by a pause before the
         // deck is stopped, and no failure is logged.
         EXPECT_EQ(r.deckB->count("pause"), 1u);
         EXPECT_EQ(trackOf(r.deckA->source()), "t5");
       }},
      {"installSelected", Stage::fading, skipTo, false, true, false, false, false,
       [](CoordinatorRig& r) { EXPECT_EQ(trackOf(r.deckB->source()), "t5"); }},
      {"pause", Stage::fading, [](CoordinatorRig& r) { r.coordinator->pause().ignore(); }, false, true, false, false,
       false},
      {"pause", Stage::starting, [](CoordinatorRig& r) { r.coordinator->pause().ignore(); }, true, false, true, true,
       false, [](CoordinatorRig& r) { EXPECT_EQ(r.deckB->count("pause"), 1u); }},
      {"stop", Stage::starting, [](CoordinatorRig& r) { r.coordinator->stop().ignore(); }, true, false, true, true,
       true},
      {"stop", Stage::fading, [](CoordinatorRig& r) { r.coordinator->stop().ignore(); }, false, true, false, true,
       false},
      {"intent paused", Stage::announced,
       [](CoordinatorRig& r) { r.coordinator->applyIntent(PlaybackIntent::paused); }, false, false, true, true, false,
       [](CoordinatorRig& r) {
         // The position is still in both windows, but with the intent paused t2 must not be
         // prepared a second time.
         r.at(*r.deckA, 178s);
         EXPECT_EQ(r.preparedTracks, std::vector<std::string>{"t2"});
       }},
      {"a new projection, same successor", Stage::announced,
       [](CoordinatorRig& r) { r.publish(2, "t1", {"t2", "t3"}); }, false, false, false, false, false,
       [](CoordinatorRig& r) { EXPECT_EQ(r.dues.size(), 2u); }},
      {"a new projection, another successor", Stage::announced,
       [](CoordinatorRig& r) { r.publish(2, "t1", {"t3"}); }, false, false, true, true, false,
       [](CoordinatorRig& r) {
         // Deck A is already at 177 s, so the new successor t3 is prepared and announced as soon
         // as the projection arrives, with generation 2.
         EXPECT_EQ(r.preparedTracks, (std::vector<std::string>{"t2", "t3"}));
         EXPECT_EQ(r.dues, (std::vector<CrossfadeTransitionDue>{{"t1", 1, "t2", 1}, {"t1", 1, "t3", 2}}));
       }},
      {"a new user selection", Stage::preparingSelection,
       [](CoordinatorRig& r) {
         r.laterSelection = r.coordinator->prepareSelection(testing::trackWithId("t8"), 1);
         r.loop.runUntilIdle();
       },
       false, false, false, false, false,
       [](CoordinatorRig& r) {
         // The newer choice cancels the held preparation of t9, and the earlier future completes
         // with no generation instead of an error.
         ASSERT_TRUE(r.earlierSelection->isCompleted());
         EXPECT_EQ(r.earlierSelection->get(), std::nullopt);
         r.finishHeldPreparation("t8");
         auto later = settle(r.loop, *r.laterSelection);
         ASSERT_TRUE(later);
         // Uses the track and a generation from before the newest one, as a late caller would. It
         // must promote nothing and must leave t8 ready for the next line.
         EXPECT_EQ(settle(r.loop, r.coordinator->promoteSelection("t9", 3, *later - 1)), std::nullopt);
         EXPECT_TRUE(settle(r.loop, r.coordinator->promoteSelection("t8", 3, *later)).has_value());
       }},
      {"crossfade disabled", Stage::fading,
       [](CoordinatorRig& r) {
         // The switch is changed before the call, so the coordinator reads the same answer from
         // its callback as from the argument.
         r.crossfadeOn = false;
         r.coordinator->applyCrossfadeEnabled(false).ignore();
       },
       false, true, false, false, false,
       [](CoordinatorRig& r) {
         // t2 plays on alone to 10 s and then 2 s before its end, and t3 is neither prepared nor
         // announced.
         r.publish(2, "t2", {"t3"});
         r.deckB->setDuration(20s);
         r.at(*r.deckB, 10s);
         r.at(*r.deckB, 18s);
         EXPECT_EQ(r.preparedTracks, std::vector<std::string>{"t2"});
         EXPECT_EQ(r.dues.size(), 1u);
       }},
      {"route lost", Stage::starting, [](CoordinatorRig& r) { r.coordinator->stopForOutputLoss().ignore(); }, true,
       false, true, true, true},
      {"reuse stop", Stage::starting, [](CoordinatorRig& r) { r.coordinator->stopAndReleaseForReuse().ignore(); },
       true, false, true, true, true},
      {"teardown", Stage::starting, [](CoordinatorRig& r) { r.coordinator->beginTeardown().ignore(); }, true, false,
       false, true, true},
  };

  const char* stageNames[] = {"announced", "starting", "started, not committed", "fading", "preparing a selection"};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.event) + " while " + stageNames[static_cast<int>(row.stage)]);
    CoordinatorRig r;
    std::optional<async::Future<std::optional<PromotedStandby>>> promoting;
    std::optional<PromotedStandby> fade;
    switch (row.stage) {
      case Stage::announced:
        r.announce();
        break;
      case Stage::starting:
      case Stage::startedNotCommitted:
        r.announce();
        // Stalling deck B's start holds the promotion between the call to play and the commit, the
        // gap in which these rows apply their event.
        r.deckB->answer("play", FakeDeck::Answer::stall);
        promoting = r.coordinator->promote(r.dues.at(0), 2);
        r.loop.runUntilIdle();
        ASSERT_FALSE(promoting->isCompleted());
        if (row.stage == Stage::startedNotCommitted) r.deckB->releaseStalled("play");  // lands on the next turn
        break;
      case Stage::fading:
        fade = r.beginFade();
        // Halfway through, both decks are audible, so ending the fade at once has to change both
        // volumes.
        r.loop.advance(1500ms);
        break;
      case Stage::preparingSelection:
        r.playFirstTrack();
        r.holdPreparations = true;
        r.earlierSelection = r.coordinator->prepareSelection(testing::trackWithId("t9"), 1);
        r.loop.runUntilIdle();
        ASSERT_EQ(r.preparedTracks, std::vector<std::string>{"t9"});
        break;
    }
    // Noted after the stage is set up, so just the stops caused by the event are compared.
    const auto stopsBefore = r.deckB->count("stop");
    const auto eventAt = r.loop.now();
    row.apply(r);
    r.loop.runUntilIdle();
    r.deckB->releaseStalled("play");  // a start nothing stopped succeeds now
    r.loop.runUntilIdle();

    if (promoting) {
      ASSERT_TRUE(promoting->isCompleted());
      // Negated, because the column says that the promotion gives nothing while has_value() says
      // that it gave something.
      EXPECT_EQ(promoting->get().has_value(), !row.promotionGivesNone);
    }
    if (fade) {
      EXPECT_EQ(fade->fadeDone.isCompleted(), row.fadeEndedAtOnce);
      if (row.fadeEndedAtOnce) {
        // The fade was ended by the event itself: 1.5 s of it were left and the virtual clock has
        // not moved.
        EXPECT_EQ(r.loop.now(), eventAt);
        EXPECT_EQ(r.deckB->volume(), 1.0);
        EXPECT_EQ(r.deckA->volume(), 0.0);
        EXPECT_EQ(r.deckA->count("stop"), 1u);
      }
    }
    // The whole list is compared, so a lease released twice, or one of another track, does not
    // count as the release of t2.
    EXPECT_EQ(r.disposedLeases == std::vector<std::string>{"t2"}, row.standbyReleased);
    EXPECT_EQ(r.deckB->count("stop") > stopsBefore, row.incomingDeckStopped);
    EXPECT_EQ(r.logged("player.crossfade starting the incoming deck failed for t2"), row.startFailed);
    if (row.alsoCheck) row.alsoCheck(r);
  }
}

}  // namespace
}  // namespace yosk::player
