// The incident telemetry is read by the service's dashboards: its keys, their
// order and the optional keys' presence are checked byte for byte.
#include "features/player/data/audio/playback_failure.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/logging/testing/recording_log_sink.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;

// Shared starting point with no optional evidence set, so its record has just the fixed keys. Each
// call builds equal encoded data, which lets a test compare a logged message with a freshly made
// one.
PlaybackIncidentOutcome bareOutcome() {
  AudioSourceFailure f;
  f.trackId = "trk-42";
  f.selectionEpoch = 7;
  f.sourceGeneration = 3;
  f.sourceType = PlaybackSourceType::downloadThrough;
  f.stage = AudioFailureStage::transfer;
  f.cause = AudioFailureCause::httpStatus;
  f.error = std::make_exception_ptr(std::runtime_error("HTTP 503"));
  // The position is 1 us short of 12,346 ms, so rounding instead of truncating would show up as
  // 12346 in the expected text.
  return {f, PlaybackIncidentDisposition::notEligible,
          PlaybackFailureDeckSnapshot::of(DeckProcessingPhase::buffering, true, 12'345'999us)};
}

// Compares the whole encoded string, so a renamed, moved or differently formatted key fails. The
// app version is part of the expected text here and in the next test, so both must be updated when
// kAppVersion changes.
TEST(PlaybackFailureTelemetryTest, AnOutcomeWithoutEvidenceHasTheThirteenFixedKeys) {
  const auto telemetry = PlaybackFailureTelemetry::fromOutcome(bareOutcome());
  EXPECT_EQ(telemetry.encode(),
            R"({"event":"playback_source_incident","trackId":"trk-42","selectionEpoch":7,"sourceGeneration":3,)"
            R"("sourceType":"download_through","stage":"transfer","cause":"httpStatus","outcome":"notEligible",)"
            R"("deckPhase":"buffering","deckPlaying":true,"playheadMilliseconds":12345,"appVersion":"0.17.1",)"
            R"("platform":"windows"})");
  EXPECT_EQ(telemetry.toJson().size(), 13u);
}

// Fills all seven optional fields and expects them after "platform", in the order toJson tests
// them. The other changed values also cover enum texts that bareOutcome() does not use.
TEST(PlaybackFailureTelemetryTest, EveryPieceOfEvidenceFollowsInItsOwnPlace) {
  auto outcome = bareOutcome();
  auto& f = outcome.sourceFailure;
  f.sourceType = PlaybackSourceType::cacheHit;
  f.stage = AudioFailureStage::container;
  f.cause = AudioFailureCause::integrity;
  f.byteDomain = AudioByteDomain::plaintextRange;
  f.expectedBytes = 5'000'000'000;  // beyond 32 bits
  // Zero is evidence too: a check on the value instead of the optional's presence would drop this
  // key.
  f.receivedBytes = 0;
  f.failedChunk = 12;
  f.rangeStart = 4'194'304;
  // The end is exclusive, so this range spans 4,259,840 - 4,194,304 = 65,536 bytes.
  f.rangeEndExclusive = 4'259'840;
  f.tlsCategory = network::AudioTlsFailureCategory::suspectedTlsInterception;
  outcome.disposition = PlaybackIncidentDisposition::exhausted;
  outcome.deck = PlaybackFailureDeckSnapshot::of(DeckProcessingPhase::completed, false, 0us);
  EXPECT_EQ(PlaybackFailureTelemetry::fromOutcome(outcome).encode(),
            R"({"event":"playback_source_incident","trackId":"trk-42","selectionEpoch":7,"sourceGeneration":3,)"
            R"("sourceType":"cache_hit","stage":"container","cause":"integrity","outcome":"exhausted",)"
            R"("deckPhase":"completed","deckPlaying":false,"playheadMilliseconds":0,"appVersion":"0.17.1",)"
            R"("platform":"windows","byteDomain":"plaintextRange","expectedBytes":5000000000,"receivedBytes":0,)"
            R"("failedChunk":12,"rangeStart":4194304,"rangeEndExclusive":4259840,)"
            R"("tlsCategory":"suspectedTlsInterception"})");
}

TEST(PlaybackFailureTelemetryTest, NamesAndWireTexts) {
  EXPECT_EQ(playbackSourceTypeWireText(PlaybackSourceType::cacheHit), "cache_hit");
  EXPECT_EQ(playbackSourceTypeWireText(PlaybackSourceType::downloadThrough), "download_through");
  EXPECT_EQ(playbackSourceTypeWireText(PlaybackSourceType::direct), "direct");
  // Lists every cause by hand. A new enumerator needs its own row, as nothing in the loop notices
  // one that is absent.
  const std::vector<std::pair<AudioFailureCause, std::string_view>> causes = {
      {AudioFailureCause::unknown, "unknown"},
      {AudioFailureCause::cancelled, "cancelled"},
      {AudioFailureCause::timeout, "timeout"},
      {AudioFailureCause::httpStatus, "httpStatus"},
      {AudioFailureCause::authorizationRejected, "authorizationRejected"},
      {AudioFailureCause::truncatedBody, "truncatedBody"},
      {AudioFailureCause::integrity, "integrity"},
      {AudioFailureCause::tls, "tls"},
      {AudioFailureCause::decoder, "decoder"},
  };
  for (const auto& [cause, name] : causes) EXPECT_EQ(audioFailureCauseName(cause), name);
  // The other two stages, transfer and container, are already checked through the encoded records
  // above.
  EXPECT_EQ(audioFailureStageName(AudioFailureStage::read), "read");
  EXPECT_EQ(audioFailureStageName(AudioFailureStage::decoder), "decoder");
  EXPECT_EQ(audioByteDomainName(AudioByteDomain::httpBody), "httpBody");
  // Likewise, notEligible and exhausted appear in the encoded records above.
  EXPECT_EQ(playbackIncidentDispositionName(PlaybackIncidentDisposition::recovered), "recovered");
  EXPECT_EQ(playbackIncidentDispositionName(PlaybackIncidentDisposition::superseded), "superseded");
  // The std::string on the right makes this a comparison of text, not of two char pointers. what()
  // uses none of the members, so null exception pointers will do.
  EXPECT_EQ(PlaybackSourceFailure(nullptr, nullptr, std::nullopt).what(), std::string("PlaybackSourceFailure"));
}

TEST(PlaybackFailureDeckSnapshotTest, PlayheadIsWholeMillisecondsTowardZero) {
  EXPECT_EQ(PlaybackFailureDeckSnapshot::of(DeckProcessingPhase::ready, true, 999us).playheadMilliseconds, 0);
  EXPECT_EQ(PlaybackFailureDeckSnapshot::of(DeckProcessingPhase::ready, true, 1999us).playheadMilliseconds, 1);
  // The negative case tells truncation from flooring: -1999 / 1000 gives -1, while rounding down
  // would give -2.
  EXPECT_EQ(PlaybackFailureDeckSnapshot::of(DeckProcessingPhase::ready, true, -1999us).playheadMilliseconds, -1);
}

// Emits the same incident twice, once before and once after the controller is closed, and compares
// what the log and the listener each received.
TEST(PlaybackIncidentEmissionTest, LogsTheTelemetryAndPublishesTheOutcomeWhileTheStreamIsOpen) {
  async::ManualEventLoop loop;
  auto sink = std::make_shared<logging::testing::RecordingLogSink>();
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  logger->addSink(sink);
  const auto player = logging::LogProvenance::device("host-1", "dev-1");
  auto outcomes = async::StreamController<PlaybackIncidentOutcome>::broadcast();
  std::vector<PlaybackIncidentDisposition> heard;
  auto sub = outcomes.stream().listen([&](const PlaybackIncidentOutcome& o) { heard.push_back(o.disposition); });

  emitPlaybackIncident(logger->scoped(player), bareOutcome(), outcomes);
  // Lets deliveries queued on the loop run before the listener's results are checked.
  loop.runUntilIdle();
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->records[0].level, logging::LogLevel::warn);
  EXPECT_EQ(sink->records[0].tag, "player.recovery");
  // The record must carry the device scope passed in, not the host provenance the logger itself
  // was built with.
  EXPECT_EQ(sink->records[0].provenance, player);
  EXPECT_EQ(sink->records[0].message, PlaybackFailureTelemetry::fromOutcome(bareOutcome()).encode());
  EXPECT_EQ(heard, std::vector<PlaybackIncidentDisposition>{PlaybackIncidentDisposition::notEligible});

  outcomes.close();
  // The sink grows from one record to two while the listener stays at one. Running the loop again
  // before the checks gives a wrongly published outcome the chance to arrive and be counted.
  emitPlaybackIncident(logger->scoped(player), bareOutcome(), outcomes);
  loop.runUntilIdle();
  EXPECT_EQ(sink->records.size(), 2u);  // still logged
  EXPECT_EQ(heard.size(), 1u);
}

}  // namespace
}  // namespace yosk::player

namespace yosk::player {
namespace {

// The record is made of ids, names and counts: what the failing error said (a
// signed URL, a user's path) never reaches it.
TEST(PlaybackIncidentEmissionTest, TheRecordCarriesNothingOfTheErrorsText) {
  // Sends an incident whose error text holds a signed address and a file path through the real
  // emission, then searches the logged message for pieces of that text.
  async::ManualEventLoop loop;
  auto sink = std::make_shared<logging::testing::RecordingLogSink>();
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  logger->addSink(sink);
  auto outcome = bareOutcome();
  outcome.sourceFailure.error =
      std::make_exception_ptr(std::runtime_error("GET https://cdn.example/t1.mp3?sig=SECRET failed for /home/ana/x"));
  outcome.sourceFailure.cause = AudioFailureCause::httpStatus;
  auto outcomes = async::StreamController<PlaybackIncidentOutcome>::broadcast();

  emitPlaybackIncident(logger->scoped(logging::LogProvenance::device("host-1", "dev-1")), outcome, outcomes);
  loop.runUntilIdle();
  ASSERT_EQ(sink->records.size(), 1u);
  // Fragments are searched one by one, so a partial leak is caught as well as the full text. The
  // last one is only three letters long, so a future key or fixed text that happens to contain
  // them would fail this test too.
  for (const auto* leaked : {"SECRET", "sig=", "cdn.example", "/home/ana", "ana"}) {
    EXPECT_EQ(sink->records[0].message.find(leaked), std::string::npos) << leaked;
  }
  // The search above covers only the message; this makes sure the exception was not attached to
  // the record's separate error field either.
  EXPECT_FALSE(sink->records[0].error.has_value());
}

}  // namespace
}  // namespace yosk::player
