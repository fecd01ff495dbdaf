// A track played while it downloads, end to end: a deck (QuenzaDeck over a
// real AudioPlayer with libmpv) on a null sink of the private PulseAudio
// server plays the service double's track through a DownloadingAudioSource
// while the double holds the rest of its body back; a second session joins
// the same transfer; the finished container is promoted and the track then
// plays from the cache with no second request to the audio network.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "core/network/audio/audio_http_client.h"
#include "core/network/testing/memory_secure_storage.h"
#include "features/player/data/audio/downloading_audio_source.h"
#include "features/player/data/audio/encrypted_file_audio_source.h"
#include "features/player/data/audio/quenza_deck.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/audio/testing/double_audio_rig.h"
#include "features/player/data/cache/track_cache_manager.h"

namespace yosk::player {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using network::testing::await;
using network::testing::enter;
using network::testing::spinUntil;
using network::testing::UncaughtMessage;

constexpr const char* kTrack = "t-live";
constexpr const char* kStalled = "t-stalled";
// The double sends this much of the body, then holds the rest back: about
// eight seconds of the one-minute FLAC, three whole chunks.
constexpr int kFirstBytes = 200'000;
// The hold has to outlast the three-second recording and the joining of the second session, yet
// end within the 30 seconds the test allows for the commit.
constexpr int kHoldMs = 9'000;
// A tone on the monitor, and silence.
constexpr double kHeard = 1000.0;
constexpr double kSilent = 30.0;

// Builds sessions, sources and decks over one cache, coordinator and port, which is how two
// sessions for the same track can meet in one transfer. What the helpers create is kept in the
// fixture, so TearDown can close it even when a test stops half way.
class DownloadThroughPlaybackTest : public testing::DoubleAudioRig {
 protected:
  DownloadThroughPlaybackTest() : DoubleAudioRig({"player_audio_sources_a", "player_audio_sources_b"}, "dev-a") {
    settleLimit_ = 15s;
  }

  void SetUp() override {
    DoubleAudioRig::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be checked
    // before the service double is used.
    if (HasFatalFailure()) return;
    double_.control("seed", nlohmann::json({{"audio",
                                             {{kTrack, {{"file", "tone_220hz_60s.flac"}}},
                                              {kStalled, {{"file", "tone_220hz_60s.flac"}}}}}})
                                .dump());
    // The first track pauses after 200,000 bytes and then goes on. The second stops after 1,000
    // bytes, well short of one 65,536-byte chunk, so its readers never get a chunk.
    double_.control("audioScript",
                    nlohmann::json::array({{{"trackId", kTrack}, {"stallAfterBytes", kFirstBytes}, {"stallMs", kHoldMs}},
                                           {{"trackId", kStalled}, {"stallAfterBytes", 1000}}})
                        .dump());
    auto client = enter([] { return network::createAudioHttpClient(); });
    ASSERT_TRUE(await(client));
    ASSERT_EQ(UncaughtMessage(client.errorPtr()), "no error");
    policy_ = std::make_shared<cache::TrackFetchPolicy>(client.get(), repository_);
    ASSERT_NO_FATAL_FAILURE(openCacheStack());
  }

  void TearDown() override {
    // Decks go before the sources they read from, and both before the rig. A test may already have
    // disposed a deck or drained a source, so both calls must bear being repeated.
    for (auto& deck : decks_) settle(enter([&] { return deck->dispose(); }));
    for (auto& source : sources_) settle(enter([&] { return source->cancelAndDrain(); }));
    DoubleAudioRig::TearDown();
  }

  cache::StreamAuthorization authorize(const std::string& trackId) {
    auto authorized = enter([&] { return policy_->authorizeStream(trackId, AudioQuality::mp3320); });
    EXPECT_TRUE(settle(authorized));
    return authorized.get();
  }

  // Creating the session claims and fetches nothing: it stays idle until it is started. The
  // purpose is what tells the playing session from the standby one when the transfer is claimed.
  std::shared_ptr<DownloadingAudioSource> downloading(const std::string& trackId, cache::TransferPurpose purpose) {
    const cache::StreamAuthorization authorization = authorize(trackId);
    EXPECT_TRUE(authorization.isEncrypted());
    DownloadThroughTrack track;
    track.trackId = trackId;
    track.quality = AudioQuality::mp3320;
    track.purpose = purpose;
    track.url = authorization.url;
    track.contentType = authorization.contentType;
    // The callback owns its policy and track id, so it can run at any point in the session's life.
    // It passes on only the new URL; the content key stays the one from the first authorization.
    track.refreshUrl = [policy = policy_, trackId] {
      return policy->authorizeStream(trackId, AudioQuality::mp3320).then([](const cache::StreamAuthorization& a) {
        return a.url;
      });
    };
    auto session = enter([&] {
      return DownloadThroughSession::create(track, cache::ContentKey::fromBytes(authorization.contentKey.bytes()),
                                            {cache_, policy_, coordinator_, port_, playerLogger(), {}});
    });
    // Bindings are numbered by creation, 1 for the first source and 2 for the second. The cached
    // source in the first test takes 9 and so stays apart.
    auto binding = std::make_shared<AudioSourceBinding>(trackId, static_cast<std::int64_t>(sources_.size() + 1),
                                                        PlaybackSourceType::downloadThrough);
    sources_.push_back(std::make_shared<DownloadingAudioSource>(session, binding, std::string(trackId)));
    return sources_.back();
  }

  std::shared_ptr<QuenzaDeck> newDeck() {
    decks_.push_back(QuenzaDeck::create(quenza::AudioPlayer::create(), playerLogger(), adapter_));
    return decks_.back();
  }

  // Loads `source` into a fresh deck and plays it while both sinks are
  // recorded; the deck keeps playing afterwards.
  struct Heard {
    double bound = 0;
    double other = 0;
    int loudWindows = 0;
  };
  // Both recorders start before the source is loaded, so the recording also covers the silent
  // loading time. The callback runs once play() has completed, while the recorders may still be at
  // work, and the wait at the end allows ten seconds beyond the recording's length.
  Heard playAndRecord(const std::shared_ptr<QuenzaDeck>& deck, std::shared_ptr<quenza::AudioSource> source,
                      std::chrono::milliseconds length, const std::function<void()>& whilePlaying = {}) {
    yosk::testing::MonitorRecorder bound(sink(0).name(), length), other(sink(1).name(), length);
    auto loaded = enter([&] { return deck->setSource(source); });
    EXPECT_TRUE(settle(loaded, 20s));
    auto played = enter([&] { return deck->play(); });
    EXPECT_TRUE(settle(played, 20s));
    if (whilePlaying) whilePlaying();
    EXPECT_TRUE(spinUntil([&] { return bound.done() && other.done(); }, length + 10s));
    EXPECT_EQ(bound.error(), "");
    EXPECT_EQ(other.error(), "");
    return {bound.peakRms(), other.peakRms(), bound.windowsAbove(kHeard)};
  }

  std::shared_ptr<cache::TrackFetchPolicy> policy_;
  std::vector<std::shared_ptr<QuenzaDeck>> decks_;
  std::vector<std::shared_ptr<DownloadingAudioSource>> sources_;
};

TEST_F(DownloadThroughPlaybackTest, ATrackPlaysWhileItDownloadsThenFromTheCacheWithoutASecondFetch) {
  const std::string file = audio_.file("tone_220hz_60s.flac");
  auto first = downloading(kTrack, cache::TransferPurpose::activePlayback);
  auto deck = newDeck();
  bool downloadingWhileHeard = false;
  const Heard live = playAndRecord(deck, first, 3s, [&] {
    // Sampled in the middle of playback and checked afterwards, because by the end of the
    // recording the answer could be a different one.
    downloadingWhileHeard = !first->session()->readHead().isWritingFinished();
  });
  EXPECT_GT(live.bound, kHeard) << "the bound sink did not hear the track";
  EXPECT_GE(live.loudWindows, 10) << "less than a second of the track was heard";
  EXPECT_LT(live.other, kSilent) << "the track leaked to the other sink";
  EXPECT_TRUE(downloadingWhileHeard) << "the body had already arrived: nothing was played while downloading";
  EXPECT_EQ(first->session()->lifecycle(), DownloadThroughLifecycle::transferring);

  // A second session for the track joins the transfer instead of fetching.
  auto second = downloading(kTrack, cache::TransferPurpose::standbyPreparation);
  // The end of the range is exclusive: 1000 to 1100 asks for 100 bytes, the same ones as
  // substr(1000, 100) below.
  auto joined = enter([&] { return second->request(1000, 1100); });
  EXPECT_TRUE(spinUntil([&] { return second->session()->lifecycle() != DownloadThroughLifecycle::claiming &&
                                     second->session()->lifecycle() != DownloadThroughLifecycle::idle; }));
  EXPECT_EQ(second->session()->lifecycle(), DownloadThroughLifecycle::joined);
  // A joiner reads nothing from the owner's unfinished file. Its request stays open until the
  // shared transfer commits, although the owner already has chunks on disk.
  EXPECT_FALSE(joined.isCompleted());

  // The double lets the rest go; the owner promotes, the joiner serves the file.
  ASSERT_TRUE(spinUntil([&] { return first->session()->lifecycle() == DownloadThroughLifecycle::committed; }, 30s))
      << downloadThroughLifecycleName(first->session()->lifecycle());
  ASSERT_TRUE(settle(joined));
  EXPECT_EQ(second->session()->lifecycle(), DownloadThroughLifecycle::committed);
  // Adding 65,535 before the division rounds up, so a partly filled last chunk counts: 200,000
  // bytes would give 265,535 / 65,536 = 4.
  EXPECT_EQ(second->session()->readHead().committedChunks(), (file.size() + 65'535) / 65'536);
  auto got = std::make_shared<std::string>();
  auto ended = std::make_shared<bool>(false);
  async::Subscription reading = enter([&] {
    // The callbacks hold the buffer and the flag by shared pointer, so a late delivery does not
    // write into a finished stack frame.
    return joined.get().stream.listen([got](const Bytes& b) { got->append(b.begin(), b.end()); }, {},
                                      [ended] { *ended = true; });
  });
  EXPECT_TRUE(spinUntil([&] { return *ended; }));
  EXPECT_TRUE(*got == file.substr(1000, 100)) << "the joiner served other bytes";

  // Releasing both: every response they opened is drained.
  settle(enter([&] { return deck->dispose(); }));
  // Both drains are started before either is awaited, so neither session's release may depend on
  // the other's having finished.
  auto firstDrained = enter([&] { return first->cancelAndDrain(); });
  auto secondDrained = enter([&] { return second->cancelAndDrain(); });
  EXPECT_TRUE(settle(firstDrained));
  EXPECT_TRUE(settle(secondDrained));
  EXPECT_EQ(first->session()->lifecycle(), DownloadThroughLifecycle::committed) << "the cancellation undid the cache";

  // A cache hit now: the container is in place with its key, and plays.
  ASSERT_TRUE(cache_->has(kTrack));
  EXPECT_FALSE(fs::exists(cache_->temporaryFileFor(kTrack)));
  // The key comes from the cache and not from the authorization, which shows that the promotion
  // stored it together with the file.
  const auto key = cache_->lookupContentKey(kTrack).key;
  ASSERT_TRUE(key);
  auto checked = enter([&] { return checkCachedFile(cache_->fileFor(kTrack), *key); });
  ASSERT_TRUE(settle(checked));
  EXPECT_EQ(checked.get(), CachedFileCheck::usable);
  auto cached = std::make_shared<EncryptedFileAudioSource>(
      cache_->fileFor(kTrack), *key, cache_->contentTypeFor(kTrack),
      std::make_shared<AudioSourceBinding>(kTrack, 9, PlaybackSourceType::cacheHit), std::string(kTrack));
  // A new deck plays the file, as the first one is disposed by now.
  const Heard fromCache = playAndRecord(newDeck(), cached, 2s);
  EXPECT_GT(fromCache.bound, kHeard) << "the cached track was not heard";
  EXPECT_LT(fromCache.other, kSilent);
  // One request has to cover the owner, the joiner and the playback from the cache.
  EXPECT_EQ(audioState()["audioRequestCounts"].value(kTrack, 0), 1) << "the track was fetched more than once";
  EXPECT_EQ(first->binding()->evidence(), std::nullopt);
  // With position 0, rfind matches only at the very start, so this fails just for summaries that
  // begin with the cache's warning prefix.
  for (const auto& s : log_->summaries()) EXPECT_EQ(s.rfind("W player.cache", 0), std::string::npos) << s;
}

TEST_F(DownloadThroughPlaybackTest, CancellingAStalledDownloadDropsItsResponseAndLeavesNothingBehind) {
  auto stalled = downloading(kStalled, cache::TransferPurpose::activePlayback);
  // The request completes once the container has begun. The bytes themselves need chunk 0, which
  // cannot fill up from 1,000 bytes, so the listener below keeps waiting.
  auto requested = enter([&] { return stalled->request(0, 100); });
  ASSERT_TRUE(settle(requested));
  EXPECT_TRUE(fs::exists(cache_->temporaryFileFor(kStalled)));
  EXPECT_EQ(stalled->session()->lifecycle(), DownloadThroughLifecycle::transferring);
  auto failed = std::make_shared<std::exception_ptr>();
  async::Subscription waiting = enter([&] {
    return requested.get().stream.listen([](const Bytes&) {}, [failed](std::exception_ptr e) { *failed = e; });
  });

  // The double holds the body until the client goes: the drain must not wait for it.
  const auto started = std::chrono::steady_clock::now();
  auto drained = enter([&] { return stalled->cancelAndDrain(); });
  ASSERT_TRUE(settle(drained, 5s));
  // The five seconds above only keep the test from hanging. This tighter limit is the one that
  // shows the drain did not sit out the held body.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  EXPECT_EQ(stalled->session()->lifecycle(), DownloadThroughLifecycle::canceled);
  // Cancelling has to remove the half-written container and must not leave a cache entry in its
  // place.
  EXPECT_FALSE(fs::exists(cache_->temporaryFileFor(kStalled)));
  EXPECT_FALSE(cache_->has(kStalled));
  EXPECT_TRUE(spinUntil([&] { return *failed != nullptr; })) << "the waiting reader was not told";
  // The listener is told with an error instead of a normal end of stream, which would look like a
  // complete read.
  EXPECT_TRUE(async::isError<DownloadThroughException>(*failed));
  // The source remembers that the cause was a cancellation, so a stop can be told from a broken
  // download.
  EXPECT_TRUE(async::isError<DownloadThroughCanceled>(stalled->lastReadFailure()));
}

}  // namespace
}  // namespace yosk::player
