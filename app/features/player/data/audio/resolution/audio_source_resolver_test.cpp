// The resolver over a real track cache and vault in a temporary folder, the
// real transfer coordinator, a fake authorisation repository and a fake HTTP
// client, on the virtual clock: which source a track gets, what happens to
// cache entries that cannot be played, and that no preparation, however it
// ends, leaves a protection behind.
#include "features/player/data/audio/resolution/audio_source_resolver.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/network/testing/fake_http_client.h"
#include "features/player/data/audio/downloading_audio_source.h"
#include "features/player/data/audio/encrypted_file_audio_source.h"
#include "features/player/data/audio/http_audio_source.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/testing/fetch_policy_fixture.h"
#include "features/player/data/cache/track_cache_names.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/domain/testing/player_tracks.h"

namespace yosk::player {
namespace {

namespace fs = std::filesystem;
using cache::StreamAuthorization;
using cache::testing::errorText;
using cache::testing::kAudioUrl;
using cache::testing::kFreshAudioUrl;
using cache::testing::urlFreeText;
using LeasePtr = std::shared_ptr<PreparedSourceLease>;

constexpr const char* kTrack = "t-1";
constexpr const char* kOther = "t-2";
// Handed to the resolver as the player's own item; the tests look for it again in the tag of the
// source they get.
constexpr const char* kItem = "item of t-1";

// The key length is independent of the scheme, so a test can pair a scheme with a key that does
// not fit it. The content type is fixed, and the tests expect it back from whichever source is
// built.
StreamAuthorization authorizationOf(std::string scheme, std::size_t keySize, std::string url = kAudioUrl) {
  StreamAuthorization authorization;
  authorization.trackId = kTrack;
  authorization.quality = AudioQuality::mp3320;
  authorization.url = std::move(url);
  authorization.contentType = "audio/flac";
  authorization.keyScheme = std::move(scheme);
  authorization.contentKey = cache::AuthorizationKey(cache::testing::keyOf(9, keySize));
  return authorization;
}
// A scheme and key size that lead to a download-through source; the table test further down shows
// that changing either one gives a direct source instead.
StreamAuthorization encryptedStream() { return authorizationOf("AES-256-GCM", 32); }
StreamAuthorization plainStream() { return authorizationOf("", 0); }

// A write lease on the file, as another program may hold one: while it is
// held, opening the file without blocking fails (EWOULDBLOCK), whatever the
// permissions (the tests may run as root).
class WriteLeaseHeld {
 public:
  // Linux grants a write lease only if nobody else has the file open, so this must be built before
  // the code under test opens it. A refusal does not throw: callers have to check held() first.
  explicit WriteLeaseHeld(const fs::path& file) {
    // Breaking the lease signals its holder.
    previousHandler_ = ::signal(SIGIO, SIG_IGN);
    // The descriptor stays open for the object's lifetime, because closing it would give up the
    // lease.
    fd_ = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
  }
  // The signal's earlier handler comes back last, once there is no lease left whose breaking could
  // raise it.
  ~WriteLeaseHeld() {
    if (fd_ >= 0) {
      ::fcntl(fd_, F_SETLEASE, F_UNLCK);
      ::close(fd_);
    }
    ::signal(SIGIO, previousHandler_);
  }
  // A copy would share the descriptor, and whichever object went first would close it and drop the
  // lease under the other.
  WriteLeaseHeld(const WriteLeaseHeld&) = delete;
  WriteLeaseHeld& operator=(const WriteLeaseHeld&) = delete;
  bool held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
  sighandler_t previousHandler_;
};

// Wires the resolver to its collaborators once per test. Nothing moves until the loop runs, so a
// test can stop a preparation between two steps, change something and let it go on. The destructor
// adds checks that hold for every test here.
class AudioSourceResolverTest : public cache::testing::TrackCacheFixture {
 protected:
  AudioSourceResolverTest() {
    EXPECT_EQ(load(), "none");
    const AudioSourceResolverFactory factory(
        repository, manager, vault, coordinator, port,
        logging::AppLogger::installed()->scoped(logging::LogProvenance::device("host-1", "dev-1")));
    // The lambda reads the member at each call instead of copying its value, so a test changes the
    // setting by assigning quality.
    resolver = factory.create(http, [this] { return quality; });
  }
  ~AudioSourceResolverTest() override {
    // Many tests have disposed of their leases already, so this relies on a second dispose() being
    // harmless. Leases go first, then open exchanges are settled, then the loop runs, so that the
    // checks below see whatever the shutdown itself logs or throws.
    for (const auto& lease : leases) lease->dispose().ignore();
    http->settleAll();
    loop.runUntilIdle();
    // The signature and the expiry are the query parts of a stream URL that must not get into the
    // log, in any test and on any path, failures included.
    for (const auto& record : sink->records) {
      const std::string line = record.toLine();
      EXPECT_EQ(line.find("sig="), std::string::npos) << line;
      EXPECT_EQ(line.find("expires="), std::string::npos) << line;
    }
    // Checked after the loop has gone idle, otherwise an error raised by the last pending steps
    // would be missed.
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // Only starts the preparation; the caller has to run the loop. Without a cancellation it gets a
  // fresh one that nobody cancels.
  async::Future<LeasePtr> prepare(std::shared_ptr<PreparationCancellation> cancellation = nullptr,
                                  PreparedSourcePurpose purpose = PreparedSourcePurpose::active,
                                  bool bypassCache = false, const std::string& trackId = kTrack) {
    if (!cancellation) cancellation = std::make_shared<PreparationCancellation>();
    // The item is wrapped as a std::string on purpose: a bare literal would be stored as a const
    // char*, and the any_cast<std::string> in the tests would throw.
    return resolver->prepare(testing::trackWithId(trackId), std::move(cancellation), purpose,
                             std::any(std::string(kItem)), bypassCache);
  }
  // A preparation that the loop finishes now.
  LeasePtr prepared(PreparedSourcePurpose purpose = PreparedSourcePurpose::active, bool bypassCache = false,
                    const std::string& trackId = kTrack) {
    auto preparing = prepare(nullptr, purpose, bypassCache, trackId);
    loop.runUntilIdle();
    EXPECT_TRUE(preparing.isCompleted());
    // The future is read only once it is known to hold a value. A failure is reported here with
    // its text and the caller gets null, which is why the tests assert on the lease before using
    // it.
    if (!preparing.isCompleted() || preparing.hasError()) {
      ADD_FAILURE() << "not prepared: " << errorText(preparing.isCompleted() ? preparing.errorPtr() : nullptr);
      return nullptr;
    }
    // Kept so that the destructor releases it even if a failed assertion leaves the test early.
    leases.push_back(preparing.get());
    return leases.back();
  }
  // Waits for the release to finish, so protected bytes and evictions can be checked straight
  // afterwards.
  void dispose(const LeasePtr& lease) { EXPECT_EQ(settle(lease->dispose()), "none"); }

  // Holds the cache's lock (a promotion of another track waits in its
  // before-promotion check) until the promise is completed.
  async::Promise<void> holdCacheLock(const std::string& other = kOther) {
    // The promise's copies share one state: the check waits on the copy in the lambda, and the
    // test completes the one returned. Work started before this call gets in ahead of the lock,
    // work started after it queues behind, and several tests depend on that order.
    async::Promise<void> gate;
    // The promotions' futures are kept so that a test can check at its end that the blocked
    // changes went through.
    blockers.push_back(
        startPromote(other, 1, 0, [gate](std::int64_t, const cache::CacheInstallationView&) { return gate.future(); }));
    loop.runUntilIdle();
    return gate;
  }
  // The cache counts protections of tracks it does not hold too, and shows
  // them once the track is cached.
  bool protectionHeld() {
    if (!manager->has(kTrack)) {
      EXPECT_EQ(promote(kTrack, 2), "none");
    }
    return manager->protectedBytes() > 0;
  }
  // Leaves an entry with its file but no key in the vault. An ASSERT that fails in here ends only
  // this helper, not the test that called it.
  void cacheWithoutKey() {
    ASSERT_EQ(promote(kTrack, 2), "none");
    ASSERT_EQ(settle(vault->remove(kTrack)), "none");
  }

  // Declared before the other members and so destroyed after them, which keeps it in place while
  // they are torn down.
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<cache::testing::FakeStreamAuthorizationRepository> repository =
      std::make_shared<cache::testing::FakeStreamAuthorizationRepository>();
  std::shared_ptr<network::testing::FakeHttpClient> http = std::make_shared<network::testing::FakeHttpClient>();
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<cache::TransferParticipantPort> port =
      std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"host-1", "dev-1", 1, 1});
  AudioQuality quality = AudioQuality::mp3320;
  std::shared_ptr<AudioSourceResolver> resolver;
  std::vector<LeasePtr> leases;
  std::vector<async::Future<void>> blockers;
};

TEST_F(AudioSourceResolverTest, ACachedTrackPlaysFromItsFileUnderTheLeasesProtectionAndCountsAsUsed) {
  // Each unit counts 1000 bytes, so the two tracks take 3000 each and 6000 together.
  ASSERT_EQ(settle(startPromote(kTrack, 3, 0, {}, std::nullopt, "audio/flac")), "none");
  // The clock is virtual, so without these steps both promotions and the playback would share one
  // time and the order of use could not be told apart: t-1 is stored at 0 s, t-2 at 1 s, and t-1
  // is played at 2 s.
  loop.advance(std::chrono::seconds(1));
  ASSERT_EQ(promote(kOther, 3), "none");
  loop.advance(std::chrono::seconds(1));

  const LeasePtr lease = prepared();
  ASSERT_NE(lease, nullptr);
  auto* source = dynamic_cast<EncryptedFileAudioSource*>(lease->source().get());
  ASSERT_NE(source, nullptr);
  EXPECT_TRUE(repository->calls.empty()) << "asked the service for a cached track";
  EXPECT_EQ(source->file(), manager->fileFor(kTrack));
  EXPECT_EQ(source->contentType(), "audio/flac");
  EXPECT_EQ(std::any_cast<std::string>(source->tag), kItem);
  EXPECT_EQ(lease->trackId(), kTrack);
  // The very same binding object, not an equal one: what the source records has to be visible
  // through the lease.
  EXPECT_EQ(lease->binding(), source->binding());
  EXPECT_EQ(lease->binding()->trackId(), kTrack);
  EXPECT_EQ(lease->binding()->sourceType(), PlaybackSourceType::cacheHit);
  // No start and no end asks for the whole track, so the comparison below covers every byte of the
  // three units.
  const auto answer = testing::ask(loop, *source, std::nullopt, std::nullopt);
  EXPECT_EQ(errorText(answer.failure), "none");
  EXPECT_EQ(answer.body.bytes, cache::testing::patternBytes(cache::testing::plainForUnits(3), 1));

  // Only the leased track counts, 3000 of the 6000 bytes cached.
  EXPECT_EQ(manager->protectedBytes(), 3000);
  dispose(lease);
  EXPECT_EQ(manager->protectedBytes(), 0);
  // t-1 was promoted first, but played last: t-2 is the one to go.
  ASSERT_EQ(settle(manager->resizeMaxBytes(3000)), "none");
  EXPECT_TRUE(manager->has(kTrack));
  EXPECT_FALSE(manager->has(kOther));
}

// A missing key proves the entry useless only if the vault's contents are complete. In a degraded
// vault the key may merely be unavailable, so the entry has to survive although it cannot be
// played now.
TEST_F(AudioSourceResolverTest, AnEntryWithoutKeyIsRemovedOnlyWhileTheVaultIsNotDegraded) {
  struct Case {
    bool degraded;
    bool stays;
  };
  // The degraded round runs first and leaves its entry behind; cacheWithoutKey() promotes over it
  // for the second.
  for (const Case c : {Case{true, true}, Case{false, false}}) {
    SCOPED_TRACE(c.degraded ? "degraded" : "complete");
    cacheWithoutKey();
    ASSERT_EQ(settle(c.degraded ? vault->markDegraded() : vault->markComplete()), "none");
    repository->ready.push_back(plainStream());

    const LeasePtr lease = prepared();
    ASSERT_NE(lease, nullptr);
    EXPECT_NE(dynamic_cast<HttpAudioSource*>(lease->source().get()), nullptr) << "not played from the network";
    // Index and disk must agree: an entry without a file, or a file without an entry, would fail
    // one of these two checks.
    EXPECT_EQ(manager->has(kTrack), c.stays);
    EXPECT_EQ(fs::exists(manager->fileFor(kTrack)), c.stays);
    dispose(lease);
  }
}

TEST_F(AudioSourceResolverTest, AContainerOneByteShortIsRemovedAndTheTrackPreparedFromTheNetwork) {
  ASSERT_EQ(promote(kTrack, 2), "none");
  const fs::path file = manager->fileFor(kTrack);
  // Only the file changes. The cache still lists the entry and the vault still has its key, so the
  // damage can be found only by looking at the file itself.
  fs::resize_file(file, fs::file_size(file) - 1);
  repository->ready.push_back(encryptedStream());

  const LeasePtr lease = prepared();
  ASSERT_NE(lease, nullptr);
  EXPECT_NE(dynamic_cast<DownloadingAudioSource*>(lease->source().get()), nullptr);
  EXPECT_EQ(lease->binding()->sourceType(), PlaybackSourceType::downloadThrough);
  // Entry, file and key go together; a key left behind would belong to nothing.
  EXPECT_FALSE(manager->has(kTrack));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(vault->lookup(kTrack).key.has_value());
}

TEST_F(AudioSourceResolverTest, AFileThatCannotBeReadNowStaysAndTheTrackPlaysFromTheNetwork) {
  ASSERT_EQ(promote(kTrack, 2), "none");
  repository->ready.push_back(plainStream());

  // Started without running the loop. The loop runs only inside the block below, so the
  // preparation's pending steps meet the held lease.
  auto preparing = prepare();
  {
    WriteLeaseHeld lease(manager->fileFor(kTrack));
    ASSERT_TRUE(lease.held()) << std::strerror(errno);
    loop.runUntilIdle();
  }
  ASSERT_TRUE(preparing.isCompleted());
  ASSERT_EQ(errorText(preparing.errorPtr()), "none");
  leases.push_back(preparing.get());
  EXPECT_NE(dynamic_cast<HttpAudioSource*>(preparing.get()->source().get()), nullptr);
  // Unlike the shortened container above, a file that merely could not be opened says nothing
  // about its contents, so neither the entry nor the key may be thrown away.
  EXPECT_TRUE(manager->has(kTrack));
  EXPECT_TRUE(vault->lookup(kTrack).key.has_value());

  // Readable again: the same entry plays from the cache.
  const LeasePtr again = prepared();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(dynamic_cast<EncryptedFileAudioSource*>(again->source().get()), nullptr);
}

// Download-through needs both the AES-256-GCM scheme and a 32-byte key; anything else in the table
// streams directly. The purpose changes nothing about the kind of source, only the purpose its
// transfer carries.
TEST_F(AudioSourceResolverTest, TheAuthorizationDecidesTheRemoteSourceAndThePurposeItsTransfer) {
  struct Case {
    const char* name;
    std::string scheme;
    std::size_t keySize;
    PreparedSourcePurpose purpose;
    PlaybackSourceType want;
    // Read only for download-through cases; the direct ones leave it empty.
    cache::TransferPurpose transfer;
  };
  const std::vector<Case> cases = {
      {"encrypted, active", "AES-256-GCM", 32, PreparedSourcePurpose::active, PlaybackSourceType::downloadThrough,
       cache::TransferPurpose::activePlayback},
      {"encrypted, standby", "AES-256-GCM", 32, PreparedSourcePurpose::standby, PlaybackSourceType::downloadThrough,
       cache::TransferPurpose::standbyPreparation},
      {"a 16-byte key", "AES-256-GCM", 16, PreparedSourcePurpose::active, PlaybackSourceType::direct, {}},
      {"another scheme", "AES-128-CTR", 32, PreparedSourcePurpose::active, PlaybackSourceType::direct, {}},
      {"plain", "", 0, PreparedSourcePurpose::standby, PlaybackSourceType::direct, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exchanges of the previous round would otherwise break the check that preparing fetches
    // nothing.
    http->exchanges.clear();
    repository->ready.push_back(authorizationOf(c.scheme, c.keySize));

    const LeasePtr lease = prepared(c.purpose);
    ASSERT_NE(lease, nullptr);
    EXPECT_EQ(lease->binding()->sourceType(), c.want);
    EXPECT_EQ(lease->binding()->trackId(), kTrack);
    EXPECT_EQ(std::any_cast<std::string>(lease->source()->tag), kItem);
    EXPECT_TRUE(http->exchanges.empty()) << "fetched before the deck asked";
    if (c.want == PlaybackSourceType::downloadThrough) {
      auto* source = dynamic_cast<DownloadingAudioSource*>(lease->source().get());
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->binding(), lease->binding());
      EXPECT_EQ(source->session()->contentType(), "audio/flac");
      // The transfer starts with the first request, so its purpose and its URL can be checked only
      // from here on.
      auto requesting = source->request(0, std::nullopt);
      loop.runUntilIdle();
      EXPECT_EQ(coordinator->effectivePurposeOf(kTrack), c.transfer);
      ASSERT_EQ(http->exchanges.size(), 1u);
      EXPECT_EQ(http->last().request.url, kAudioUrl);

      dispose(lease);
      EXPECT_TRUE(source->session()->isCancelRequested()) << "the release did not cancel the session";
      // The fake client was given no reply, so it is the release that ends this request. Its
      // outcome is then ignored, since how it ends is not the point here.
      EXPECT_TRUE(requesting.isCompleted());
      requesting.ignore();
    } else {
      auto* source = dynamic_cast<HttpAudioSource*>(lease->source().get());
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->binding(), lease->binding());
      EXPECT_EQ(source->contentType(), "audio/flac");

      dispose(lease);
      // A direct source has no session to inspect, so a new request after the release shows
      // whether it was cancelled.
      const auto afterRelease = testing::ask(loop, *source, 0, 100);
      EXPECT_EQ(errorText(afterRelease.failure), "AudioFetchAborted") << "the release did not cancel the source";
    }
  }
}

// The limit counts bytes and is inclusive: an id of exactly kMaxTrackIdBytes is still cached, one
// more byte is not. Such a track must still play, so the resolver falls back to a direct source
// instead of failing.
TEST_F(AudioSourceResolverTest, AnEncryptedTrackWhoseIdTheCacheCannotHoldPlaysWithoutCaching) {
  const struct {
    const char* name;
    std::string id;
    PlaybackSourceType want;
  } cases[] = {
      {"as long as the cache takes", std::string(cache::TrackCacheNames::kMaxTrackIdBytes, 'a'),
       PlaybackSourceType::downloadThrough},
      {"a byte longer", std::string(cache::TrackCacheNames::kMaxTrackIdBytes + 1, 'a'), PlaybackSourceType::direct},
      {"not UTF-8", std::string("t-\xff\xfe"), PlaybackSourceType::direct},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Encrypted with a full-size key each time, so only the id can turn the source into a direct
    // one. The authorisation itself goes on naming t-1.
    repository->ready.push_back(authorizationOf("AES-256-GCM", 32));
    const LeasePtr lease = prepared(PreparedSourcePurpose::active, false, c.id);
    ASSERT_NE(lease, nullptr);
    EXPECT_EQ(lease->binding()->sourceType(), c.want);
    if (c.want == PlaybackSourceType::direct) {
      EXPECT_NE(dynamic_cast<HttpAudioSource*>(lease->source().get()), nullptr);
    }
    dispose(lease);
  }
}

// Each preparation asks at the setting of that moment, but a source keeps the quality it began
// with: a refresh in the middle of a track must not go on with bytes of another encoding.
TEST_F(AudioSourceResolverTest, QualityIsReadForEveryPreparationAndRefreshedUrlsKeepItsValue) {
  for (const bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "download-through" : "plain");
    repository->calls.clear();
    http->exchanges.clear();
    // The previous round left the setting at lossless.
    quality = AudioQuality::mp3320;
    repository->ready.push_back(encrypted ? encryptedStream() : plainStream());
    const LeasePtr lease = prepared();
    ASSERT_NE(lease, nullptr);
    ASSERT_EQ(repository->calls.size(), 1u);
    EXPECT_EQ(repository->calls[0]->quality, AudioQuality::mp3320);

    // The setting changes while the track plays; its URL expires.
    quality = AudioQuality::lossless;
    auto requesting = lease->source()->request(0, std::nullopt);
    loop.runUntilIdle();
    ASSERT_EQ(http->exchanges.size(), 1u);
    // Queued before the 401 goes out, so that the renewed authorisation finds its answer waiting.
    repository->ready.push_back(authorizationOf(encrypted ? "AES-256-GCM" : "", encrypted ? 32 : 0, kFreshAudioUrl));
    http->last().reply(401, {}, "");
    loop.runUntilIdle();
    ASSERT_EQ(repository->calls.size(), 2u);
    EXPECT_EQ(repository->calls[1]->kind, "authorize");
    EXPECT_EQ(repository->calls[1]->quality, AudioQuality::mp3320) << "refreshed at the new setting";
    // The request is repeated with the new URL by itself; the reader of the source does not have
    // to ask again.
    ASSERT_EQ(http->exchanges.size(), 2u);
    EXPECT_EQ(http->last().request.url, kFreshAudioUrl);

    repository->ready.push_back(plainStream());
    // The first lease is still alive here, so its pinned quality must not leak into the next
    // preparation.
    const LeasePtr next = prepared();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(repository->calls.size(), 3u);
    EXPECT_EQ(repository->calls[2]->quality, AudioQuality::lossless);

    dispose(lease);
    dispose(next);
    // The repeated exchange was never answered, so it is ended here before the next round clears
    // the list.
    http->settleAll();
    loop.runUntilIdle();
    requesting.ignore();
  }
}

TEST_F(AudioSourceResolverTest, BypassingTheCacheBuildsTheRemoteSourceAndStillProtectsTheTrack) {
  ASSERT_EQ(promote(kTrack, 2), "none");

  auto preparing = prepare(nullptr, PreparedSourcePurpose::active, true);
  loop.runUntilIdle();
  ASSERT_EQ(repository->calls.size(), 1u) << "the usable file was played";
  // The entry has 2000 bytes, so a protection kept from the cache attempt would show up as 2000.
  // The service may take long to answer, and the track must stay evictable meanwhile.
  EXPECT_EQ(manager->protectedBytes(), 0) << "the cache attempt's protection is held while the service is asked";
  repository->calls[0]->answer.complete(plainStream());
  loop.runUntilIdle();
  ASSERT_TRUE(preparing.isCompleted());
  ASSERT_EQ(errorText(preparing.errorPtr()), "none");
  const LeasePtr lease = preparing.get();
  EXPECT_NE(dynamic_cast<HttpAudioSource*>(lease->source().get()), nullptr);
  EXPECT_EQ(lease->binding()->sourceType(), PlaybackSourceType::direct);

  // Taken again for the remote source: the old entry counts its 2000 bytes although it is not what
  // plays.
  EXPECT_EQ(manager->protectedBytes(), 2000);
  // The limit is now below the entry's size, so it has to go as soon as it may. That makes the
  // release visible below without another resize.
  ASSERT_EQ(settle(manager->resizeMaxBytes(1000)), "none");
  EXPECT_TRUE(manager->has(kTrack)) << "evicted under the lease";
  dispose(lease);
  EXPECT_FALSE(manager->has(kTrack)) << "still protected after the lease";
}

TEST_F(AudioSourceResolverTest, EveryPreparationTakesTheNextGeneration) {
  ASSERT_EQ(promote(kTrack, 2), "none");
  const LeasePtr first = prepared();
  const LeasePtr second = prepared();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->binding()->sourceGeneration(), 0);
  EXPECT_EQ(second->binding()->sourceGeneration(), 1);

  // A failed preparation used its generation up; a remote one counts the same.
  repository->ready.push_back(authorizationOf("", 0, ""));
  // The cache is bypassed because t-1 is cached and would otherwise play from there. The empty URL
  // then makes this preparation fail, which takes generation 2 and leaves 3 for the next.
  ASSERT_NE(async::testing::settleError(loop, prepare(nullptr, PreparedSourcePurpose::active, true)), nullptr);
  repository->ready.push_back(plainStream());
  const LeasePtr fourth = prepared(PreparedSourcePurpose::standby, true);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(fourth->binding()->sourceType(), PlaybackSourceType::direct);
  EXPECT_EQ(fourth->binding()->sourceGeneration(), 3);
}

// Each case stops the preparation at one step between its start and the building of the remote
// source. Whatever the step, the caller gets the same exception, no transfer is left and no
// protection stays counted.
TEST_F(AudioSourceResolverTest, CancellationAtEveryCheckpointRaisesAndLeavesNoProtection) {
  enum class Cached { withoutKey, no };
  struct Case {
    const char* name;
    Cached cached;
    // Starts the preparation, cancels it on the way and answers its future.
    std::function<async::Future<LeasePtr>(std::shared_ptr<PreparationCancellation>)> run;
    // Whether the service is asked at all: a cancellation seen by the end of the cache attempt has
    // to prevent the call.
    bool asked;
    // Cancelled before the cache attempt, a keyless entry is left alone.
    bool cachedAfter;
  };
  const std::vector<Case> cases = {
      {"before it starts", Cached::withoutKey,
       [&](auto cancellation) {
         cancellation->cancel();
         return prepare(cancellation);
       },
       false, true},
      {"while the protection is awaited", Cached::withoutKey,
       [&](auto cancellation) {
         // Taken before the preparation starts, so its request for protection is the step that
         // waits.
         auto gate = holdCacheLock();
         auto preparing = prepare(cancellation);
         loop.runUntilIdle();
         cancellation->cancel();
         gate.complete();
         return preparing;
       },
       false, true},
      {"after the cache attempt found nothing", Cached::withoutKey,
       [&](auto cancellation) {
         // Started before the lock is taken: holdCacheLock() runs the loop, which lets the
         // preparation get its protection and find the key missing before it is stopped.
         auto preparing = prepare(cancellation);
         // The keyless entry's removal waits behind the lock.
         auto gate = holdCacheLock();
         // The removal is already queued and still goes through, so this case ends without the
         // entry, unlike the two before it.
         cancellation->cancel();
         gate.complete();
         return preparing;
       },
       false, false},
      {"while authorising", Cached::no,
       [&](auto cancellation) {
         auto preparing = prepare(cancellation);
         loop.runUntilIdle();
         // The service has not answered and does not until the error has arrived, so the
         // cancellation must not wait for it.
         cancellation->cancel();
         return preparing;
       },
       true, false},
      {"after authorising", Cached::no,
       [&](auto cancellation) {
         auto preparing = prepare(cancellation);
         loop.runUntilIdle();
         // Taken only once the service has been asked, so what waits behind it is the protection
         // for the remote source.
         auto gate = holdCacheLock();
         repository->calls.at(0)->answer.complete(encryptedStream());
         loop.runUntilIdle();
         cancellation->cancel();
         gate.complete();
         return preparing;
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repository->calls.clear();
    // protectionHeld() left the track cached in the previous round; the cases that start with
    // nothing cached need it gone.
    ASSERT_EQ(settle(manager->remove(kTrack)), "none");
    if (c.cached == Cached::withoutKey) {
      cacheWithoutKey();
    }

    const std::exception_ptr error =
        async::testing::settleError(loop, c.run(std::make_shared<PreparationCancellation>()));
    EXPECT_TRUE(async::isError<PreparationCancelledException>(error)) << errorText(error);
    EXPECT_EQ(errorText(error), "PreparationCancelledException: t-1");
    ASSERT_EQ(repository->calls.size(), c.asked ? 1u : 0u);
    EXPECT_EQ(manager->has(kTrack), c.cachedAfter);
    // An answer after the cancellation builds nothing.
    if (c.asked && !repository->calls[0]->answer.isCompleted()) {
      repository->calls[0]->answer.complete(encryptedStream());
      loop.runUntilIdle();
    }
    EXPECT_EQ(coordinator->snapshot().activeTransfers, 0u);
    EXPECT_FALSE(protectionHeld());
  }
  for (const auto& blocker : blockers) EXPECT_EQ(settle(blocker), "none");
}

// Four steps queue for the cache's lock: the t-2 promotion, the grant, the t-3 promotion and the
// release. Opening the first gate lets the grant through but keeps the release waiting, so a
// failure delivered too early shows up in between.
TEST_F(AudioSourceResolverTest, AFailureReachesTheCallerOnlyOnceItsProtectionIsReleased) {
  // The keyless entry stays (the vault is degraded), so the cache shows the
  // protections counted for it throughout.
  cacheWithoutKey();
  ASSERT_EQ(settle(vault->markDegraded()), "none");
  struct Started {
    async::Future<LeasePtr> preparing;
    async::Promise<void> gate;
  };
  struct Case {
    const char* name;
    // Runs the preparation until its protection waits behind a blocked change.
    std::function<Started(std::shared_ptr<PreparationCancellation>)> start;
  };
  const std::vector<Case> cases = {
      {"cancelled as the cache attempt starts",
       [&](auto cancellation) {
         auto gate = holdCacheLock("t-2");
         // The gate comes first, so the preparation's very first protection is what waits behind
         // it.
         return Started{prepare(cancellation), gate};
       }},
      {"cancelled as the remote source is built",
       [&](auto cancellation) {
         auto preparing = prepare(cancellation);
         loop.runUntilIdle();
         auto gate = holdCacheLock("t-2");
         repository->calls.at(0)->answer.complete(plainStream());
         loop.runUntilIdle();
         return Started{preparing, gate};
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repository->calls.clear();
    auto cancellation = std::make_shared<PreparationCancellation>();
    // The protection is granted behind one blocked change and given back
    // behind another.
    auto [preparing, first] = c.start(cancellation);
    // Queued after the grant and before the cancellation, so that the release can only line up
    // behind it.
    auto second = holdCacheLock("t-3");
    cancellation->cancel();
    // Empty means the failure has not arrived, which is different from arriving with 0 bytes
    // protected.
    std::optional<std::int64_t> protectedOnArrival;
    // Read at the moment of delivery: a later look would show 0 even if the release had come after
    // the failure. The entry has 2000 bytes, so an early delivery would record 2000.
    preparing.onComplete([&](const auto&) { protectedOnArrival = manager->protectedBytes(); });
    first.complete();
    loop.runUntilIdle();
    EXPECT_FALSE(protectedOnArrival.has_value()) << "the failure did not wait for the release";
    second.complete();
    loop.runUntilIdle();
    EXPECT_EQ(errorText(async::testing::settleError(loop, preparing)), "PreparationCancelledException: t-1");
    EXPECT_EQ(protectedOnArrival, 0);
  }
  for (const auto& blocker : blockers) EXPECT_EQ(settle(blocker), "none");
}

TEST_F(AudioSourceResolverTest, AParticipantNoLongerCurrentCancelsThePreparation) {
  auto preparing = prepare();
  loop.runUntilIdle();
  ASSERT_EQ(repository->calls.size(), 1u);
  // Nobody cancels the preparation's own cancellation here. The participant stops being current
  // while the service is asked, and the caller must see the same exception as for a cancellation.
  port->invalidate();
  repository->calls[0]->answer.complete(encryptedStream());

  const std::exception_ptr error = async::testing::settleError(loop, preparing);
  EXPECT_EQ(errorText(error), "PreparationCancelledException: t-1");
  EXPECT_FALSE(protectionHeld());
}

// Both errors are matched on their whole text, so no piece of the URL can slip into it; the
// fixture's destructor looks for the same in the log.
TEST_F(AudioSourceResolverTest, AnAuthorizationWithoutUsableUrlFailsWithoutProtectionOrUrlInItsText) {
  struct Case {
    const char* name;
    std::string url;
    std::string want;
    bool stateError;
  };
  const std::vector<Case> cases = {
      {"no url", "", "no stream url for t-1", true},
      {"not https", "http://audio.example/audio/t1/a.mp3?expires=1767603600&sig=0a1b2c3d", "invalid audio url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repository->ready.push_back(authorizationOf("AES-256-GCM", 32, c.url));
    const std::exception_ptr error = async::testing::settleError(loop, prepare());
    EXPECT_EQ(urlFreeText(error), c.want);
    EXPECT_EQ(async::isError<StateError>(error), c.stateError);
    EXPECT_FALSE(protectionHeld());
    // protectionHeld() cached the track. Left there, the next round would play it from its file
    // and never look at the URL.
    ASSERT_EQ(settle(manager->remove(kTrack)), "none");
  }
}

}  // namespace
}  // namespace yosk::player
