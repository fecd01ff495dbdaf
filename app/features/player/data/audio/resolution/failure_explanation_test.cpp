// Explaining failures by what the sources recorded, with real sources that
// failed for real (a container that does not authenticate, a download-through
// session cancelled under its reader, a plain stream answered with an error
// status) and the deck failures that follow them.
#include "features/player/data/audio/resolution/failure_explanation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/async/testing/recorder.h"
#include "core/network/testing/fake_http_client.h"
#include "core/utils/errors.h"
#include "features/player/data/audio/download_through_session.h"
#include "features/player/data/audio/downloading_audio_source.h"
#include "features/player/data/audio/encrypted_file_audio_source.h"
#include "features/player/data/audio/http_audio_source.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/fetch_policy_fixture.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"

namespace yosk::player {
namespace {

using cache::testing::errorText;
using cache::testing::kAudioUrl;

// Each binding and source failure built here carries this track, and snapshots are taken at
// kEpoch. Bindings get 3 as their own number, so an expected selection epoch of 7 can only have
// come from the snapshot.
constexpr const char* kTrack = "t-1";
constexpr std::int64_t kEpoch = 7;

// Each call creates a new exception object, and exception_ptr compares by identity, not by text. A
// test that later checks for "the same error" must keep the pointer it got here; a second call
// with equal arguments would not match.
template <class E>
std::exception_ptr errorOf(E e) {
  return std::make_exception_ptr(std::move(e));
}

// Sets only the stage, cause and error; whatever else the evidence holds keeps its default.
AudioSourceFailureEvidence evidenceOf(AudioFailureStage stage, AudioFailureCause cause, std::exception_ptr error) {
  AudioSourceFailureEvidence evidence;
  evidence.stage = stage;
  evidence.cause = cause;
  evidence.error = std::move(error);
  return evidence;
}

// Rethrowing is the only standard way to look inside an exception_ptr. Null, and an error of
// another type, both give null, so callers must check the result before using it.
const PlaybackSourceFailure* asSourceFailure(const std::exception_ptr& error) {
  try {
    // Rethrowing a null exception_ptr is undefined behaviour, hence the test first.
    if (error) std::rethrow_exception(error);
  } catch (const PlaybackSourceFailure& failure) {
    // The exception object lives as long as `error` holds it.
    return &failure;
  } catch (...) {
  }
  return nullptr;
}

class FailureExplanationTest : public cache::testing::TrackCacheFixture {
 protected:
  // An EXPECT rather than an ASSERT, since the fatal form returns from the function and cannot be
  // used in a constructor.
  FailureExplanationTest() { EXPECT_EQ(load(), "none"); }
  // The order matters: requests still open are settled, the loop delivers what that sets off, and
  // only then are the uncaught errors compared, so an error that nobody handled during this
  // wind-down fails the test too. The members are still alive while this body runs.
  ~FailureExplanationTest() override {
    http->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  std::shared_ptr<AudioSourceBinding> bindingOf(PlaybackSourceType type) {
    return std::make_shared<AudioSourceBinding>(kTrack, 3, type);
  }

  // A cached file whose first chunk was changed on disk, read to the end by
  // the deck: the source records integrity evidence.
  std::shared_ptr<AudioSourceBinding> cachedFileThatFailedIntegrity() {
    // The binding is returned while the source dies with this function: the evidence reaches the
    // test only through the binding they shared.
    auto binding = bindingOf(PlaybackSourceType::cacheHit);
    const auto file = dir.path() / "changed.enc";
    const auto key = testing::contentKeyOf(4);
    testing::writeContainer(file, cache::testing::patternBytes(5'000, 2), key);
    auto bytes = storage::fileio::readAllBytes(file);
    // Flips one bit just past the header, inside the first chunk. The file keeps its length and
    // its header, so only authenticating the chunk can reveal the change, which is why the
    // expected cause names chunk 0.
    bytes[cache::ChunkContainerHeader::kSize + 3] ^= 0x01;
    testing::putFile(file, bytes);
    EncryptedFileAudioSource source(file, key, "audio/mpeg", binding, std::any());
    // No start and no end asks for the whole file. The request itself is answered; the failure
    // arrives in the body, so that is where the error is checked.
    const auto answer = testing::ask(loop, source, std::nullopt, std::nullopt);
    EXPECT_NE(answer.body.error, nullptr);
    return binding;
  }

  // Keeps the source alive next to the error its reader received, because explainFailure takes a
  // raw pointer and asks the source for its last read failure.
  struct FailedRead {
    std::shared_ptr<quenza::StreamAudioSource> source;
    std::exception_ptr surfaced;
  };

  // A download-through source cancelled (its lease released) and then asked
  // for a range: its last read failure is DownloadThroughCanceled.
  FailedRead cancelledDownload(std::shared_ptr<AudioSourceBinding> binding) {
    DownloadThroughTrack track;
    track.trackId = kTrack;
    track.url = kAudioUrl;
    track.contentType = "audio/mpeg";
    track.refreshUrl = [] { return async::Future<std::string>::value(kAudioUrl); };
    auto session = DownloadThroughSession::create(
        track, testing::contentKeyOf(5),
        {manager, policy, coordinator, port, logging::AppLogger::installed()->scoped(logging::LogProvenance::host("h")),
         {}});
    auto source = std::make_shared<DownloadingAudioSource>(session, std::move(binding), std::any());
    // Cancelling must have finished before the read below, so that the read meets a cancelled
    // session and not a running transfer.
    EXPECT_EQ(settle(source->cancelAndDrain()), "none");
    const auto answer = testing::ask(loop, *source, 0, std::nullopt);
    // Checks the premise of the cases built on this helper: the last read failure has to be an
    // abort marker, or they would not show that markers are passed over.
    EXPECT_TRUE(async::isError<DownloadThroughCanceled>(source->lastReadFailure()));
    return {source, answer.failure};
  }

  // A plain stream (without binding, as a preview) answered 503.
  FailedRead plainStreamAnswered503() {
    auto source = std::make_shared<HttpAudioSource>(
        kAudioUrl, "audio/mpeg", policy, [] { return async::Future<std::string>::value(kAudioUrl); }, nullptr,
        std::nullopt, std::any());
    // The loop runs once so that the request reaches the fake client before last() answers it, and
    // again so that the 503 travels back to the future.
    auto requesting = source->request(0, 100);
    loop.runUntilIdle();
    http->last().reply(503, {}, "");
    loop.runUntilIdle();
    EXPECT_TRUE(requesting.hasError());
    // A future still pending has no error to hand out; null then lets the caller's own assertion
    // report the problem.
    return {source, requesting.isCompleted() ? requesting.errorPtr() : nullptr};
  }

  async::testing::UncaughtTrap uncaught;
  // Declared before the policy, whose initialiser uses it; members are built in declaration order.
  std::shared_ptr<network::testing::FakeHttpClient> http = std::make_shared<network::testing::FakeHttpClient>();
  std::shared_ptr<cache::TrackFetchPolicy> policy = std::make_shared<cache::TrackFetchPolicy>(http, nullptr);
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<cache::TransferParticipantPort> port =
      std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"h", "d", 1, 1});
};

TEST_F(FailureExplanationTest, TheSourcesEvidenceExplainsTheFailureThatSurfaced) {
  struct Explained {
    std::exception_ptr surfaced;
    std::exception_ptr failure;
    std::optional<AudioSourceFailure> sourceFailure;
  };
  // The failure is produced by `run` inside the loop, so expectations that fail while it is being
  // made are reported under the name of their case.
  struct Case {
    const char* name;
    std::function<Explained()> run;
    std::string cause;
    AudioFailureStage stage;
    AudioFailureCause recorded;
  };
  // One object shared by the deck cases, so the loop can check by identity that the surfaced error
  // was kept.
  const auto deckError = errorOf(StateError("decoder error: invalid data"));
  const auto deckFailure = [&](std::shared_ptr<AudioSourceBinding> binding) {
    const SelectedDeckFailure failure{{kTrack, kEpoch, std::move(binding)},
                                      deckError,
                                      {DeckProcessingPhase::ready, true},
                                      Micros(12'345'678)};
    const EngineTrackFailure event = engineTrackFailureOf(failure);
    EXPECT_EQ(event.trackId, kTrack);
    EXPECT_EQ(event.selectionEpoch, kEpoch);
    EXPECT_EQ(event.deck.phase, DeckProcessingPhase::ready);
    EXPECT_TRUE(event.deck.playing);
    // 12'345'678 microseconds are 12'345.678 ms; the expected value is cut to 12'345, where
    // rounding would give 12'346.
    EXPECT_EQ(event.deck.playheadMilliseconds, 12'345);
    return Explained{deckError, event.failure, event.sourceFailure};
  };
  // Takes the snapshot once and uses it both as input and as expectation, so the source failure
  // inside the result can be compared with it by pointer.
  const auto explainedRead = [&](std::shared_ptr<AudioSourceBinding> binding, FailedRead read) {
    const auto snapshot = binding->snapshot(kEpoch);
    return Explained{read.surfaced, explainFailure(read.surfaced, read.source.get(), snapshot), snapshot};
  };
  // In the first case the integrity evidence is already in the binding when the deck's error is
  // recorded, so it stays. In the second the binding is empty, so the deck's own error becomes the
  // evidence and the cause equals the surfaced error.
  const std::vector<Case> cases = {
      {"a deck failure on a cached file that failed integrity",
       [&] { return deckFailure(cachedFileThatFailedIntegrity()); }, "encrypted cache: chunk 0 failed authentication",
       AudioFailureStage::read, AudioFailureCause::integrity},
      {"a deck failure with nothing recorded before",
       [&] { return deckFailure(bindingOf(PlaybackSourceType::cacheHit)); }, "decoder error: invalid data",
       AudioFailureStage::decoder, AudioFailureCause::decoder},
      {"a cancelled download after a stalled body",
       [&] {
         // The stall is recorded before the download is cancelled, so it comes first. The last
         // read failure is DownloadThroughCanceled, a marker, so the choice passes on to the
         // recorded stall.
         auto binding = bindingOf(PlaybackSourceType::downloadThrough);
         binding->record(
             evidenceOf(AudioFailureStage::transfer, AudioFailureCause::timeout, errorOf(cache::audioBodyStalledError())));
         return explainedRead(binding, cancelledDownload(binding));
       },
       "the audio body stalled", AudioFailureStage::transfer, AudioFailureCause::timeout},
      {"nothing but abort markers",
       [&] {
         // Here the last read failure and the recorded error are both markers, so the cause falls
         // back to the surfaced error. The binding still reports the cancelled transfer as its
         // source failure.
         auto binding = bindingOf(PlaybackSourceType::downloadThrough);
         binding->record(
             evidenceOf(AudioFailureStage::transfer, AudioFailureCause::cancelled, errorOf(cache::AudioFetchAborted())));
         return explainedRead(binding, cancelledDownload(binding));
       },
       "DownloadThroughException", AudioFailureStage::transfer, AudioFailureCause::cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Explained explained = c.run();
    const PlaybackSourceFailure* failure = asSourceFailure(explained.failure);
    ASSERT_NE(failure, nullptr) << errorText(explained.failure);
    EXPECT_EQ(failure->error(), explained.surfaced) << "the surfaced error was replaced";
    EXPECT_EQ(errorText(failure->cause()), c.cause);
    ASSERT_TRUE(failure->sourceFailure().has_value());
    ASSERT_TRUE(explained.sourceFailure.has_value());
    EXPECT_EQ(failure->sourceFailure()->error, explained.sourceFailure->error);
    EXPECT_EQ(explained.sourceFailure->trackId, kTrack);
    EXPECT_EQ(explained.sourceFailure->selectionEpoch, kEpoch);
    EXPECT_EQ(explained.sourceFailure->stage, c.stage);
    EXPECT_EQ(explained.sourceFailure->cause, c.recorded);
  }
}

TEST(FailureExplanation, TheFirstCandidateThatIsNoAbortMarkerIsTheCause) {
  const auto surfaced = errorOf(StateError("surfaced"));
  const auto tls = errorOf(cache::AudioTlsFailure(network::AudioTlsFailureCategory::wrongSystemTime));
  const auto timeout = errorOf(cache::audioBodyStalledError());
  const auto aborted = errorOf(cache::AudioFetchAborted());
  const auto writeAborted = errorOf(cache::EncryptedContainerWriteAborted(kTrack));
  const auto canceled = errorOf(DownloadThroughCanceled(kTrack));
  struct Case {
    std::exception_ptr lastRead;
    std::exception_ptr recorded;
    std::exception_ptr want;
  };
  // Columns are last read, recorded, wanted. With {tls, timeout} the last read wins; with
  // {aborted, timeout} it is a marker, so the recorded one is taken; with {canceled, aborted} the
  // surfaced error is left. Two nulls give null, not the surfaced error.
  const std::vector<Case> cases = {
      {nullptr, nullptr, nullptr},   {tls, timeout, tls},          {aborted, timeout, timeout},
      {timeout, aborted, timeout},   {nullptr, tls, tls},          {writeAborted, nullptr, surfaced},
      {canceled, aborted, surfaced}, {nullptr, canceled, surfaced}, {writeAborted, tls, tls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(errorText(c.lastRead) + " / " + errorText(c.recorded));
    EXPECT_EQ(explainingCauseOf(surfaced, c.lastRead, c.recorded), c.want)
        << errorText(explainingCauseOf(surfaced, c.lastRead, c.recorded));
  }
}

// Runs 4 sources by 6 recorded errors, with and without a source failure: 48 combinations. Only
// the 12 with neither a last read failure nor a source failure must return the surfaced error
// itself; the other 36 must be wrapped.
TEST_F(FailureExplanationTest, ExplainingNeverLosesTheSurfacedError) {
  const auto surfaced = errorOf(TimeoutError("install timed out"));
  const FailedRead plain = plainStreamAnswered503();
  const FailedRead cancelled = cancelledDownload(bindingOf(PlaybackSourceType::downloadThrough));
  ASSERT_TRUE(async::isError<cache::AudioHttpFailure>(plain.surfaced)) << errorText(plain.surfaced);
  // Never read, so it has no last read failure to offer.
  const auto fileSource = std::make_shared<EncryptedFileAudioSource>(
      manager->fileFor(kTrack), testing::contentKeyOf(1), "audio/mpeg", bindingOf(PlaybackSourceType::cacheHit),
      std::any());
  // `source` is a raw pointer; the locals above own the sources and outlive the table. `lastRead`
  // is only tested for null, so an equal but separate error object will do.
  struct Source {
    const char* name;
    const quenza::AudioSource* source;
    std::exception_ptr lastRead;
  };
  const std::vector<Source> sources = {
      {"no source", nullptr, nullptr},
      {"a cached file", fileSource.get(), nullptr},
      {"a plain stream that failed", plain.source.get(), plain.surfaced},
      {"a cancelled download", cancelled.source.get(), errorOf(DownloadThroughCanceled(kTrack))},
  };
  const std::vector<std::exception_ptr> recorded = {
      nullptr,
      errorOf(cache::AudioFetchAborted()),
      errorOf(cache::EncryptedContainerWriteAborted(kTrack)),
      errorOf(DownloadThroughCanceled(kTrack)),
      errorOf(cache::AudioTlsFailure(network::AudioTlsFailureCategory::unclassifiedTlsFailure)),
      errorOf(cache::ChunkAuthenticationException(2)),
  };
  for (const auto& s : sources) {
    for (const auto& error : recorded) {
      for (const bool withSourceFailure : {false, true}) {
        SCOPED_TRACE(std::string(s.name) + ", recorded " + errorText(error) +
                     (withSourceFailure ? ", with a source failure" : ""));
        std::optional<AudioSourceFailure> sourceFailure;
        if (withSourceFailure) {
          // The source failure is present even when `error` is null. That combination must still
          // be wrapped, with a cause that is not null.
          sourceFailure.emplace();
          sourceFailure->trackId = kTrack;
          sourceFailure->error = error;
        }
        const std::exception_ptr explained = explainFailure(surfaced, s.source, sourceFailure);
        const PlaybackSourceFailure* failure = asSourceFailure(explained);
        const bool hasCandidate = (s.lastRead != nullptr) || (withSourceFailure && error != nullptr);
        if (!hasCandidate && !withSourceFailure) {
          EXPECT_EQ(explained, surfaced);
          continue;
        }
        ASSERT_NE(failure, nullptr) << errorText(explained);
        EXPECT_EQ(failure->error(), surfaced);
        ASSERT_NE(failure->cause(), nullptr);
        // A marker may never be given as the cause; when nothing better is known, the surfaced
        // error stands in.
        EXPECT_TRUE(failure->cause() == surfaced || !isAbortMarker(failure->cause())) << errorText(failure->cause());
        EXPECT_EQ(failure->sourceFailure().has_value(), withSourceFailure);
        // Explained once is explained: the same failure comes back.
        EXPECT_EQ(explainFailure(explained, s.source, sourceFailure), explained);
      }
    }
  }
}

}  // namespace
}  // namespace yosk::player
