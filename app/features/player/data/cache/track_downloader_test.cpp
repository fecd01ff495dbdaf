/*
 * Drives TrackDownloaderImpl through whole fetches and checks what they leave in the cache, the
 * vault, the folder and the coordinator. Two players share one cache manager and one coordinator
 * but have their own port, HTTP client and authorisations, so a test can tell whose request went
 * out. A fetch moves as the test moves it: fetch starts it, running the loop brings it to its
 * authorisation, authorize answers that and lets the request out, and serve delivers the body.
 * settle then gives the outcome as an error text, or "none" for success.
 */
#include "features/player/data/cache/track_downloader_impl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "core/async/testing/recorder.h"
#include "core/network/testing/fake_http_client.h"
#include "core/storage/file_system_error.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/testing/fetch_policy_fixture.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_names.h"

namespace yosk::player::cache {
namespace {

using network::testing::FakeExchange;
using network::testing::FakeHttpClient;
using testing::errorText;
using testing::FakeStreamAuthorizationRepository;
using testing::patternBytes;

constexpr auto q1 = AudioQuality::mp3128;
constexpr auto q3 = AudioQuality::lossless;
constexpr auto kExplicit = EncryptedFetchPurpose::explicitDownload;
constexpr auto kPrefetch = EncryptedFetchPurpose::prefetch;
// Two chunks and a bit.
constexpr std::size_t kPlainBytes = 140'000;

// The text of an EncryptedFetchCanceled for this id; tests that must tell it from another error
// with the same text also check the type.
std::string cancelText(const std::string& id) { return "encrypted fetch for " + id + " was canceled"; }

// The text of a TrackDownloadException's cause, or "no cause".
std::string causeText(const std::exception_ptr& error) {
  // Rethrowing is the way to get at the typed exception behind an exception_ptr. A null pointer
  // throws nothing and falls through to the last return, so a fetch that succeeded is not mistaken
  // for one that failed without a cause.
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TrackDownloadException& e) {
    return e.cause() ? errorText(e.cause()) : "no cause";
  } catch (...) {
  }
  return "not a TrackDownloadException";
}

// Gives the cause itself, for checks of its type where causeText gives its text. Null stands for
// no error, for another type of error and for a missing cause alike.
std::exception_ptr causeOf(const std::exception_ptr& error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TrackDownloadException& e) {
    return e.cause();
  } catch (...) {
  }
  return nullptr;
}

// A file whose writes fail as a full device's do, once `room` bytes are in.
class FullDiskFile : public DownloadFile {
 public:
  FullDiskFile(std::shared_ptr<DownloadFile> real, std::size_t room) : real_(std::move(real)), room_(room) {}
  void write(std::span<const std::uint8_t> bytes) override {
    // A write that does not fit is refused whole, before a byte reaches the real file, and leaves
    // room_ as it was. With room for 100,000 bytes, the 54-byte header leaves 99,946 and the first
    // sealed chunk of 65,552 leaves 34,394; the second chunk then throws.
    if (bytes.size() > room_) throw CacheStorageExhaustedException();
    room_ -= bytes.size();
    real_->write(bytes);
  }
  void flush() override { real_->flush(); }
  void sync() override { real_->sync(); }
  void close() override { real_->close(); }

 private:
  std::shared_ptr<DownloadFile> real_;
  std::size_t room_;
};

// Records what the downloader asked of its file.
class RecordingFile : public DownloadFile {
 public:
  RecordingFile(std::shared_ptr<DownloadFile> real, std::shared_ptr<std::vector<std::string>> events)
      : real_(std::move(real)), events_(std::move(events)) {}
  // The event is added after the real call has returned, so a call that throws leaves no trace in
  // the list. The same holds for flush, sync and close.
  void write(std::span<const std::uint8_t> bytes) override {
    real_->write(bytes);
    events_->push_back("write " + std::to_string(bytes.size()));
  }
  void flush() override {
    real_->flush();
    events_->push_back("flush");
  }
  void sync() override {
    real_->sync();
    events_->push_back("sync");
  }
  void close() override {
    real_->close();
    events_->push_back("close");
  }

 private:
  std::shared_ptr<DownloadFile> real_;
  // Shared with the fixture, so the events can still be read after the downloader has let go of
  // the file.
  std::shared_ptr<std::vector<std::string>> events_;
};

// One player: its participant port, authorisations, audio client and downloader.
struct Player {
  std::shared_ptr<TransferParticipantPort> port;
  std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
  std::shared_ptr<FakeStreamAuthorizationRepository> repository =
      std::make_shared<FakeStreamAuthorizationRepository>();
  std::shared_ptr<TrackDownloaderImpl> downloader;

  // at() makes a test that expects a request which was never sent fail with an exception instead
  // of reading past the end.
  FakeExchange& exchange(std::size_t i) { return *http->exchanges.at(i); }
};

class TrackDownloaderTest : public testing::TrackCacheFixture {
 protected:
  // The cache is loaded before the players are made, as their downloaders are built over its
  // manager. "none" means that loading gave no error.
  TrackDownloaderTest() {
    EXPECT_EQ(load(), "none");
    one = makePlayer("player-1");
    two = makePlayer("player-2");
  }
  // Answers requests that a test left open and runs the loop, so that leftover work ends while the
  // players still exist. Errors nobody observed would show up in the trap by then. Only the
  // current one and two are settled, not a player that a test has replaced.
  ~TrackDownloaderTest() override {
    for (auto* p : {&one, &two}) p->http->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // Everything made here is the player's own except the manager and the coordinator, which are
  // what players compete and cooperate over. Calling it again with the same id gives a new port, a
  // new client with no exchanges and a downloader that is not disposed.
  Player makePlayer(const std::string& id) {
    Player p;
    p.port = std::make_shared<TransferParticipantPort>(TransferParticipant{"host-1", id, 1, 1});
    p.downloader = TrackDownloaderImpl::create(TrackDownloaderCollaborators{
        .cache = manager,
        .transfers = coordinator,
        .port = p.port,
        .fetchPolicy = std::make_shared<TrackFetchPolicy>(p.http, p.repository),
        .openFile = [this](const std::filesystem::path& file) -> std::shared_ptr<DownloadFile> {
          std::shared_ptr<DownloadFile> real =
              std::make_shared<RecordingFile>(openContainerDownloadFile(file), fileEvents);
          // diskRoom is read when a file is opened, not when the player is made, and each file
          // gets the full amount for itself. The recorder sits inside the full-disk wrapper, so a
          // refused write is not recorded.
          if (!diskRoom) return real;
          return std::make_shared<FullDiskFile>(real, *diskRoom);
        },
    });
    return p;
  }

  // With encrypted false the answer has neither a content key nor a key scheme, and the downloader
  // has to find a key of its own. The quality is q1 whatever the fetch asked for.
  static StreamAuthorization authorizationOf(const std::string& id, bool encrypted = true) {
    StreamAuthorization a;
    a.trackId = id;
    a.quality = q1;
    a.url = testing::kAudioUrl;
    a.contentType = "audio/mpeg";
    if (encrypted) {
      const auto key = keyFor(id);
      a.contentKey = AuthorizationKey(std::span<const std::uint8_t>(key));
      a.keyScheme = std::string(kEncryptedKeyScheme);
    }
    return a;
  }

  async::Future<void> fetch(Player& p, const std::string& id, EncryptedFetchPurpose purpose = kExplicit,
                            BeforePromotion before = {}, AudioQuality quality = q1) {
    // Takes the fixture's current token, so fetches started without replacing it are cancelled
    // together. The loop is not run here: the caller does that, or settles the future, before it
    // looks at the authorisation calls.
    return p.downloader->fetch(id, token, purpose, quality, std::move(before));
  }

  // Answers the authorisation the player asked for last.
  void authorize(Player& p, StreamAuthorization a) {
    // Needs a recorded call, so the loop must have run since the fetch began. Once the answer is
    // in, the loop runs until the request has reached the fake client.
    p.repository->calls.back()->answer.complete(std::move(a));
    loop.runUntilIdle();
  }

  // Headers with the body's length, then the body, then its end.
  void serve(FakeExchange& e, const ByteChunk& plain, bool end = true) {
    // The announced length is taken from the body itself, so the two agree. Tests of missing
    // lengths or partial bodies answer the exchange by hand instead.
    e.respond(200, {{"Content-Length", std::to_string(plain.size())}});
    e.push(std::string(plain.begin(), plain.end()));
    if (end) e.end();
    loop.runUntilIdle();
  }

  // The track's plaintext as its cached file gives it under the vault's key.
  ByteChunk cachedPlaintext(const std::string& id) {
    const auto found = vault->lookup(id);
    // No key gives empty bytes, so a comparison with plain fails as a normal expectation rather
    // than by an exception.
    if (!found.key) return {};
    auto reader = ContainerFileReader::open(manager->fileFor(id));
    auto head = reader->read(0, ChunkContainerHeader::kSize);
    // The read completes on the loop, so its result may be taken only after this. The header is
    // needed first: it gives the plaintext length to decrypt and lets the file's physical length
    // be checked against it.
    loop.runUntilIdle();
    const auto header = ChunkContainerHeader::parse(head.get());
    header.validatePhysicalLength(reader->length());
    auto plain = EncryptedChunkCodec().decryptRange(header, found.key->bytes(), header.plaintextLength, 0,
                                                    reader->reader());
    loop.runUntilIdle();
    return plain.get();
  }

  // Names of files still being written. An empty list after a fetch has ended shows that it
  // cleaned up after itself.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> out;
    for (const auto& name : folderNames()) {
      if (name.ends_with(".tmp")) out.push_back(name);
    }
    return out;
  }

  // Holds `id` in a transfer of another player (its ownership is returned).
  std::shared_ptr<TransferOwnership> holdTransfer(const std::string& id, TransferPurpose purpose,
                                                  AudioQuality quality = q1) {
    // Claims straight from the coordinator through player two's port, without a downloader. The
    // claim must be granted as an ownership by the time the loop is idle: a joined result would
    // make std::get throw. The caller has to release what it gets, or later claims stay queued
    // behind it.
    auto request = coordinator->claim({id, quality}, two.port, purpose);
    loop.runUntilIdle();
    return std::get<std::shared_ptr<TransferOwnership>>(request->result().get());
  }

  // Declared first, so it is in place before the players are made and outlives them.
  async::testing::UncaughtTrap uncaught;
  std::shared_ptr<TrackTransferCoordinator> coordinator = std::make_shared<TrackTransferCoordinator>();
  // Tests that cancel and go on put a new token here, since a cancelled one would fail the next
  // fetch at once.
  std::shared_ptr<EncryptedFetchCancellation> token = std::make_shared<EncryptedFetchCancellation>();
  // Set: each download file takes this many bytes, then the device is full.
  std::optional<std::size_t> diskRoom;
  // Collects the events of all files of both players in order and is not cleared between fetches.
  std::shared_ptr<std::vector<std::string>> fileEvents = std::make_shared<std::vector<std::string>>();
  Player one;
  Player two;
  // 140,000 bytes make two full chunks of 65,536 and a last one of 8,928. Tests that stop mid-body
  // push the first 70,000, which is one full chunk and 4,464 bytes of the next.
  const ByteChunk plain = patternBytes(kPlainBytes, 7);
};

// --- Success ----------------------------------------------------------------------------

TEST_F(TrackDownloaderTest, AnExplicitDownloadCachesTheTrackUnderItsAuthorisationKey) {
  int checks = 0;
  auto done = fetch(one, "t1", kExplicit, [&checks, this](std::int64_t bytes, const CacheInstallationView& view) {
    // The finished container's length and the cache as it stands.
    EXPECT_GT(bytes, static_cast<std::int64_t>(kPlainBytes));
    EXPECT_EQ(view.maxBytes, manager->maxBytes());
    ++checks;
    return async::Future<void>::value();
  });
  loop.runUntilIdle();
  ASSERT_EQ(one.repository->calls.size(), 1u);
  EXPECT_EQ(one.repository->calls[0]->kind, "authorizeDownload");
  EXPECT_EQ(one.repository->calls[0]->quality, q1);
  authorize(one, authorizationOf("t1"));
  ASSERT_EQ(one.http->exchanges.size(), 1u);
  EXPECT_EQ(one.exchange(0).request.url, testing::kAudioUrl);
  EXPECT_FALSE(one.exchange(0).request.headers.get("range")) << "the whole file";
  serve(one.exchange(0), plain);

  EXPECT_EQ(settle(done), "none");
  EXPECT_EQ(checks, 1);
  // The header, then three sealed chunks (65,536 + 65,536 + 8,928 bytes and
  // their tags), no flush per chunk, synced before the install.
  std::vector<std::string> events;
  // close is left out, so the test fixes the order of writes and sync without fixing when or how
  // often the file is closed.
  std::copy_if(fileEvents->begin(), fileEvents->end(), std::back_inserter(events),
               [](const std::string& e) { return e != "close"; });
  // The container comes to 54 + 65,552 + 65,552 + 8,944 = 140,102 bytes, which is why the length
  // given to the check is above the plaintext's 140,000. Each chunk grows by a tag of 16 bytes.
  EXPECT_THAT(events, ::testing::ElementsAre("write 54", "write 65552", "write 65552", "write 8944", "sync"));
  EXPECT_TRUE(manager->has("t1"));
  const auto expected = keyFor("t1");
  const auto stored = vault->lookup("t1").key;
  ASSERT_TRUE(stored);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), stored->bytes().begin())) << "the authorisation's key";
  EXPECT_EQ(cachedPlaintext("t1"), plain);
  EXPECT_EQ(storedIndex().entries.at(0).quality, "mp3_128");
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(coordinator->snapshot().activeTransfers, 0u);

  // Cached: done at once, without asking anyone.
  EXPECT_EQ(settle(fetch(one, "t1")), "none");
  EXPECT_EQ(one.repository->calls.size(), 1u);
}

TEST_F(TrackDownloaderTest, APrefetchOfUnencryptedAudioIsKeptUnderAFreshKeyOfItsOwn) {
  auto first = fetch(one, "t1", kPrefetch);
  loop.runUntilIdle();
  ASSERT_EQ(one.repository->calls.size(), 1u);
  EXPECT_EQ(one.repository->calls[0]->kind, "authorize") << "a stream handle";
  // Without a content key in the answer, the file is still encrypted on disk, and cachedPlaintext
  // below can read it only with the key the vault holds.
  authorize(one, authorizationOf("t1", false));
  serve(one.exchange(0), plain);
  ASSERT_EQ(settle(first), "none");

  auto second = fetch(one, "t2", kPrefetch);
  loop.runUntilIdle();
  authorize(one, authorizationOf("t2", false));
  // Index 1, because both fetches go through the same client and its exchanges add up.
  serve(one.exchange(1), plain);
  ASSERT_EQ(settle(second), "none");

  EXPECT_EQ(cachedPlaintext("t1"), plain);
  EXPECT_EQ(cachedPlaintext("t2"), plain);
  EXPECT_FALSE(*vault->lookup("t1").key == *vault->lookup("t2").key) << "each track its own random key";
}

TEST_F(TrackDownloaderTest, ClosedAdmissionRefusesExplicitDownloadsOnly) {
  one.downloader->closeAdmission();
  EXPECT_FALSE(one.downloader->admissionOpen());
  auto refused = fetch(one, "t1", kExplicit);
  // The refusal comes before any authorisation. The same id is then prefetched with success while
  // admission is still closed, so the refused fetch left nothing behind that blocks the track.
  EXPECT_EQ(settle(refused), "track downloads are closed for maintenance");
  EXPECT_TRUE(async::isError<TrackDownloadException>(refused.errorPtr()));
  EXPECT_EQ(one.repository->calls.size(), 0u);

  auto prefetched = fetch(one, "t1", kPrefetch);
  loop.runUntilIdle();
  authorize(one, authorizationOf("t1"));
  serve(one.exchange(0), plain);
  EXPECT_EQ(settle(prefetched), "none");

  one.downloader->reopenAdmission();
  EXPECT_TRUE(one.downloader->admissionOpen());
  auto reopened = fetch(one, "t2", kExplicit);
  loop.runUntilIdle();
  EXPECT_EQ(one.repository->calls.size(), 2u);
  authorize(one, authorizationOf("t2"));
  serve(one.exchange(1), plain);
  EXPECT_EQ(settle(reopened), "none");
}

TEST_F(TrackDownloaderTest, ARefusedUrlIsReplacedThroughTheSameKindOfHandle) {
  for (const auto purpose : {kExplicit, kPrefetch}) {
    const std::string id = purpose == kExplicit ? "explicit" : "prefetch";
    SCOPED_TRACE(id);
    auto done = fetch(one, id, purpose);
    loop.runUntilIdle();
    authorize(one, authorizationOf(id));
    // A 403 to the first URL makes the downloader ask for a second authorisation within the same
    // fetch. The kinds are compared because an explicit download and a prefetch ask in different
    // ways, and the retry must not switch from one to the other.
    one.http->last().reply(403, {}, "");
    loop.runUntilIdle();
    ASSERT_EQ(one.repository->calls.size(), 2u);
    EXPECT_EQ(one.repository->calls[0]->kind, one.repository->calls[1]->kind);
    auto fresh = authorizationOf(id);
    fresh.url = testing::kFreshAudioUrl;
    authorize(one, fresh);
    EXPECT_EQ(one.http->last().request.url, testing::kFreshAudioUrl);
    serve(one.http->last(), plain);
    EXPECT_EQ(settle(done), "none");
    EXPECT_EQ(cachedPlaintext(id), plain);
    // Cleared so that indices 0 and 1 mean this pass's calls again. The exchanges are not cleared,
    // which is why this test goes through last().
    one.repository->calls.clear();
  }
}

// --- Cancellation -------------------------------------------------------------------------

TEST_F(TrackDownloaderTest, ACancelAtAnyStepFailsTheFetchAndLeavesNoFileAndNoEntry) {
  struct Case {
    const char* step;
    // Brings the fetch of "t1" to the step; a transfer it held for that is returned.
    std::function<std::shared_ptr<TransferOwnership>(async::Future<void>&)> reach;
  };
  // The lambdas capture by reference and run inside the loop below, so they see the token made for
  // their own case.
  const std::vector<Case> cases = {
      {"before the fetch",
       [&](async::Future<void>& done) {
         token->cancel();
         done = fetch(one, "t1");
         return nullptr;
       }},
      {"while the claim waits",
       [&](async::Future<void>& done) {
         // Another explicit download already holds a transfer, so the claim for "t1" has to queue
         // although it is for a different track.
         auto held = holdTransfer("other", TransferPurpose::explicitDownload);
         done = fetch(one, "t1", kExplicit);
         loop.runUntilIdle();
         EXPECT_EQ(coordinator->snapshot().queuedClaims, 1u);
         return held;
       }},
      {"while joined to another owner",
       [&](async::Future<void>& done) {
         // The same track and quality are already owned, so this fetch waits for that owner's
         // result instead of queueing for a transfer of its own.
         auto held = holdTransfer("t1", TransferPurpose::explicitDownload);
         done = fetch(one, "t1", kExplicit);
         loop.runUntilIdle();
         return held;
       }},
      {"while authorising",
       [&](async::Future<void>& done) {
         done = fetch(one, "t1");
         loop.runUntilIdle();
         EXPECT_EQ(one.repository->calls.size(), 1u);
         return nullptr;
       }},
      {"while the audio opens",
       [&](async::Future<void>& done) {
         done = fetch(one, "t1");
         loop.runUntilIdle();
         authorize(one, authorizationOf("t1"));
         EXPECT_EQ(one.http->exchanges.size(), 1u);
         return nullptr;
       }},
      {"while the body arrives",
       [&](async::Future<void>& done) {
         done = fetch(one, "t1");
         loop.runUntilIdle();
         authorize(one, authorizationOf("t1"));
         one.exchange(0).respond(200, {{"Content-Length", std::to_string(plain.size())}});
         // 70,000 bytes are more than one full chunk, so the temporary file exists when the cancel
         // comes and has to be removed.
         one.exchange(0).push(std::string(plain.begin(), plain.begin() + 70'000));
         loop.runUntilIdle();
         EXPECT_EQ(temporaries().size(), 1u) << "the container is being written";
         return nullptr;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    token = std::make_shared<EncryptedFetchCancellation>();
    // A completed placeholder, which each reach replaces with the real fetch.
    async::Future<void> done = async::Future<void>::value();
    auto held = c.reach(done);
    token->cancel();
    token->cancel();  // a second time changes nothing
    EXPECT_EQ(settle(done), cancelText("t1"));
    EXPECT_TRUE(async::isError<EncryptedFetchCanceled>(done.errorPtr()));
    EXPECT_FALSE(manager->has("t1"));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    if (held) {
      // Cancelling a waiting or joined fetch must withdraw that fetch alone. The transfer is
      // released only after this check, since releasing it lets the coordinator return to idle.
      EXPECT_FALSE(held->requestedCancellation()) << "another player's transfer goes on";
      held->releaseCanceled();
      loop.runUntilIdle();
    }
    EXPECT_EQ(coordinator->snapshot(), (TransferCoordinatorSnapshot{true, 0, 0}));
    // Steps that end before a request was sent have no exchange, and the loop then checks nothing.
    for (const auto& e : one.http->exchanges) EXPECT_TRUE(e->aborted || e->canceled) << "no request left open";
    one.http->settleAll();
    loop.runUntilIdle();
    // The player is reused for the next case, which expects its request at index 0 and exactly one
    // authorisation call.
    one.http->exchanges.clear();
    one.repository->calls.clear();
  }
}

TEST_F(TrackDownloaderTest, ACancelOnceTheInstallHasStartedComesTooLate) {
  async::Promise<void> check;
  // The check stays pending until the test completes its promise, which holds the fetch between
  // the finished container and its installation. The copy captured here shares its state with the
  // one completed below.
  auto done = fetch(one, "t1", kExplicit, [check](std::int64_t, const CacheInstallationView&) { return check.future(); });
  loop.runUntilIdle();
  authorize(one, authorizationOf("t1"));
  serve(one.exchange(0), plain);
  // By now the check has been called, and from that point on a cancel is ignored: the fetch stays
  // pending and then succeeds with the track in the cache.
  token->cancel();
  loop.runUntilIdle();
  EXPECT_FALSE(done.isCompleted());
  check.complete();
  EXPECT_EQ(settle(done), "none");
  EXPECT_TRUE(manager->has("t1"));
}

TEST_F(TrackDownloaderTest, DisposeCancelsTheFetchesUnderWayAndWaitsForThem) {
  auto done = fetch(one, "t1");
  loop.runUntilIdle();
  authorize(one, authorizationOf("t1"));
  one.exchange(0).respond(200, {{"Content-Length", std::to_string(plain.size())}});
  loop.runUntilIdle();
  auto disposed = one.downloader->dispose();
  // A second dispose() returns the very same future, so callers that dispose twice wait for the
  // same end.
  EXPECT_TRUE(one.downloader->dispose().isSameAs(disposed));
  EXPECT_EQ(settle(done), cancelText("t1"));
  EXPECT_EQ(settle(disposed), "none");
  EXPECT_TRUE(one.exchange(0).aborted || one.exchange(0).canceled);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  // No token was cancelled in this test. A fetch begun after the disposal fails as a cancellation
  // because of the downloader's own state.
  token = std::make_shared<EncryptedFetchCancellation>();
  EXPECT_EQ(settle(fetch(one, "t2")), cancelText("t2"));
}

// --- Sharing one track -------------------------------------------------------------------

TEST_F(TrackDownloaderTest, TwoPlayersFetchingOneTrackHaveOneWriter) {
  struct Case {
    const char* name;
    AudioQuality second;
  };
  for (const auto& c : {Case{"the same quality: joined", q1}, Case{"another quality: queued", q3}}) {
    SCOPED_TRACE(c.name);
    // Each case has its own id; with a shared one, the second case would find the first case's
    // track in the cache and nobody would write.
    const std::string id = std::string("shared-") + c.name;
    auto first = fetch(one, id);
    // Started after player one's fetch, so player one is the owner. A joiner ends with the owner;
    // a fetch of another quality waits for its turn and then finds the track cached, so it ends
    // without a request even though the copy was made for q1.
    auto second = fetch(two, id, kExplicit, {}, c.second);
    loop.runUntilIdle();
    authorize(one, authorizationOf(id));
    serve(one.http->last(), plain);
    EXPECT_EQ(settle(first), "none");
    EXPECT_EQ(settle(second), "none");
    EXPECT_EQ(two.repository->calls.size(), 0u) << "the second never authorised";
    EXPECT_EQ(two.http->exchanges.size(), 0u);
    EXPECT_EQ(cachedPlaintext(id), plain);
  }
}

TEST_F(TrackDownloaderTest, AJoinerSharesTheOwnersFailureAndTakesOverWhenTheOwnerGivesUp) {
  auto first = fetch(one, "t1");
  auto second = fetch(two, "t1");
  loop.runUntilIdle();
  authorize(one, authorizationOf("t1"));
  // An answer of 500 ends the owner's fetch. The joiner does not try for itself: it fails with the
  // same text and the same cause.
  one.exchange(0).reply(500, {}, "");
  loop.runUntilIdle();
  EXPECT_EQ(errorText(first.errorPtr()), "download of t1 failed");
  EXPECT_EQ(causeText(first.errorPtr()), "AudioHttpFailure: HTTP 500");
  EXPECT_EQ(errorText(second.errorPtr()), "download of t1 failed");
  EXPECT_EQ(causeText(second.errorPtr()), "AudioHttpFailure: HTTP 500") << "the owner's own failure";

  // An owner that gives up leaves the track to the joiner.
  auto owner = std::make_shared<EncryptedFetchCancellation>();
  auto abandoned = one.downloader->fetch("t1", owner, kExplicit, q1);
  auto joined = fetch(two, "t1");
  loop.runUntilIdle();
  owner->cancel();
  EXPECT_EQ(settle(abandoned), cancelText("t1"));
  ASSERT_EQ(two.repository->calls.size(), 1u) << "the joiner claimed again and owns it now";
  authorize(two, authorizationOf("t1"));
  // Index 0 of player two's client: while it was joined it sent no request, neither here nor in
  // the failing round before.
  serve(two.exchange(0), plain);
  EXPECT_EQ(settle(joined), "none");
  EXPECT_EQ(cachedPlaintext("t1"), plain);
}

TEST_F(TrackDownloaderTest, APrefetchPreemptedByPlaybackClaimsAgainAndSucceeds) {
  auto done = fetch(one, "t1", kPrefetch);
  loop.runUntilIdle();
  authorize(one, authorizationOf("t1"));
  one.exchange(0).respond(200, {{"Content-Length", std::to_string(plain.size())}});
  one.exchange(0).push(std::string(plain.begin(), plain.begin() + 70'000));
  loop.runUntilIdle();

  // Playback of another track takes the transfer away from the prefetch. The request is ended and
  // its partial file removed, but the fetch itself stays pending and queues a new claim.
  auto playback = holdTransfer("t2", TransferPurpose::activePlayback);
  loop.runUntilIdle();
  EXPECT_TRUE(one.exchange(0).aborted || one.exchange(0).canceled);
  EXPECT_FALSE(done.isCompleted()) << "a preemption is no failure";
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(coordinator->snapshot().queuedClaims, 1u) << "waiting for playback to end";

  playback->releaseCanceled();
  loop.runUntilIdle();
  ASSERT_EQ(one.repository->calls.size(), 2u);
  // The second attempt starts over: it asks for a new authorisation, sends a new request and gets
  // the body from its first byte, as nothing of the first 70,000 bytes was kept.
  authorize(one, authorizationOf("t1"));
  serve(one.exchange(1), plain);
  EXPECT_EQ(settle(done), "none");
  EXPECT_EQ(cachedPlaintext("t1"), plain);
}

TEST_F(TrackDownloaderTest, AnEndedParticipationSupersedesTheFetch) {
  struct Case {
    const char* name;
    // Ends the participation of player one while its fetch of t1 runs.
    std::function<void()> end;
    bool beforeClaim;
  };
  // The ways to end a participation differ, but the outcome must be the same: superseded, not
  // cancelled and not failed. Each lambda reads one when it runs, so it acts on the player made
  // for its case.
  const std::vector<Case> cases = {
      {"port invalid before the claim", [&] { one.port->invalidate(); }, true},
      {"participant cancelled mid-body", [&] { coordinator->cancelParticipant(one.port->participant()); }, false},
      {"port invalidated before the commit", [&] { one.port->invalidate(); }, false},
      {"coordinator closed mid-body", [&] { coordinator->closeAdmission(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new player for each case, because an invalidated port would spoil the next one and the
    // body checks count on the exchange at index 0.
    one = makePlayer("player-1");
    if (c.beforeClaim) c.end();
    auto done = fetch(one, "t1");
    loop.runUntilIdle();
    if (!c.beforeClaim) {
      authorize(one, authorizationOf("t1"));
      one.exchange(0).respond(200, {{"Content-Length", std::to_string(plain.size())}});
      one.exchange(0).push(std::string(plain.begin(), plain.begin() + 70'000));
      loop.runUntilIdle();
      c.end();
      // The rest of the body is offered even though the participation has ended. A fetch that had
      // not noticed would now have a complete container, so this shows that it is not installed.
      one.exchange(0).push(std::string(plain.begin() + 70'000, plain.end()));
      one.exchange(0).end();
      loop.runUntilIdle();
    }
    EXPECT_EQ(settle(done), "transfer of t1 was superseded");
    EXPECT_TRUE(async::isError<TransferSupersededException>(done.errorPtr()));
    EXPECT_FALSE(manager->has("t1"));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(coordinator->snapshot().activeTransfers, 0u);
    // One case closes the coordinator, which the next case's claim could not pass.
    coordinator->openAdmission();
  }
}

TEST_F(TrackDownloaderTest, AClosedCoordinatorFailsTheClaim) {
  // Closed before the claim, the coordinator makes the fetch fail with a cause. Closed while a
  // transfer runs, as in the test above, it supersedes that transfer instead.
  coordinator->closeAdmission();
  auto done = fetch(one, "t1", kPrefetch);
  EXPECT_EQ(settle(done), "download of t1 failed");
  EXPECT_EQ(causeText(done.errorPtr()), "track transfer coordinator is closed");
  EXPECT_EQ(one.repository->calls.size(), 0u);
}

// --- Failures -----------------------------------------------------------------------------

TEST_F(TrackDownloaderTest, AnAnswerWithoutALengthIsRefused) {
  // A missing length and a length of zero are refused alike, right after the headers: the body is
  // neither sent nor ended here. The error is thrown as it is, without the "download of t1 failed"
  // wrapper.
  for (const network::HttpHeaders& headers : {network::HttpHeaders{}, network::HttpHeaders{{"Content-Length", "0"}}}) {
    SCOPED_TRACE(headers.get("Content-Length").value_or("no length"));
    auto done = fetch(one, "t1");
    loop.runUntilIdle();
    authorize(one, authorizationOf("t1"));
    one.http->last().respond(200, headers);
    loop.runUntilIdle();
    EXPECT_EQ(settle(done), "no content length for t1");
    EXPECT_TRUE(async::isError<TrackDownloadException>(done.errorPtr()));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    EXPECT_EQ(coordinator->snapshot().activeTransfers, 0u);
  }
}

TEST_F(TrackDownloaderTest, ABodyThatStallsForTwentySecondsFailsTheDownload) {
  auto done = fetch(one, "t1");
  loop.runUntilIdle();
  authorize(one, authorizationOf("t1"));
  // The whole body is announced; only part of it comes.
  one.exchange(0).respond(200, {{"Content-Length", std::to_string(plain.size())}});
  one.exchange(0).push(std::string(plain.begin(), plain.begin() + 70'000));
  loop.runUntilIdle();
  // The clock is virtual, so the limit can be met exactly: 19,999 ms after the last bytes the
  // fetch still waits, and one more millisecond makes the 20,000 at which it fails.
  loop.advance(std::chrono::milliseconds(19'999));
  EXPECT_FALSE(done.isCompleted());
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(settle(done), "download of t1 failed");
  EXPECT_EQ(causeText(done.errorPtr()), "the audio body stalled");
  EXPECT_TRUE(async::isError<TimeoutError>(causeOf(done.errorPtr())));
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
}

TEST_F(TrackDownloaderTest, AFullDiskIsTheCauseAndMarksTheCacheFull) {
  struct Case {
    const char* name;
    std::function<void()> fillDisk;
  };
  // The error number is what marks this as a full device; the path only fills the message.
  const auto noSpace = std::make_exception_ptr(storage::FileSystemError("write", cacheFolder() / "x", ENOSPC));
  const std::vector<Case> cases = {
      {"while writing the container", [&] { diskRoom = 100'000; }},
      {"while installing it", [&] { storage->failWritesWith = noSpace; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.fillDisk();
    one = makePlayer("player-1");
    auto done = fetch(one, "t1");
    loop.runUntilIdle();
    authorize(one, authorizationOf("t1"));
    serve(one.exchange(0), plain);
    EXPECT_EQ(settle(done), "download of t1 failed");
    // Both kinds of failure reach the caller as the same exception type, wrapped as the cause of
    // the download error.
    EXPECT_TRUE(async::isError<CacheStorageExhaustedException>(causeOf(done.errorPtr())));
    EXPECT_TRUE(manager->storageFull());
    EXPECT_FALSE(manager->has("t1"));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
    // Both faults are lifted before the promotion below, which has to write to succeed.
    diskRoom.reset();
    storage->failWritesWith = nullptr;
    ASSERT_EQ(promote("other", 1), "none");  // clears storageFull for the next case
  }
}

TEST_F(TrackDownloaderTest, ARefusingBeforePromotionCheckFailsTheFetchWithItsOwnError) {
  struct Case {
    const char* name;
    std::exception_ptr refusal;
  };
  // The three refusals are of types the downloader also produces itself or would otherwise wrap.
  // The caller must get each one back unchanged, whatever its type.
  const std::vector<Case> cases = {
      {"a plain error", std::make_exception_ptr(StateError("not wanted any more"))},
      {"a cancellation", std::make_exception_ptr(EncryptedFetchCanceled("t1"))},
      {"a download failure", std::make_exception_ptr(TrackDownloadException("refused by the schedule"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = fetch(one, "t1", kExplicit, [refusal = c.refusal](std::int64_t, const CacheInstallationView&) { return async::Future<void>::error(refusal); });
    auto joiner = fetch(two, "t1");
    loop.runUntilIdle();
    authorize(one, authorizationOf("t1"));
    serve(one.http->last(), plain);
    EXPECT_EQ(settle(refused), errorText(c.refusal));
    // The joiner did not pass this check itself, so it gets the refusal wrapped, as the cause of
    // its own download error.
    EXPECT_EQ(errorText(joiner.errorPtr()), "download of t1 failed");
    EXPECT_EQ(causeText(joiner.errorPtr()), errorText(c.refusal));
    EXPECT_FALSE(manager->has("t1"));
    EXPECT_EQ(temporaries(), std::vector<std::string>{});
  }
}

TEST_F(TrackDownloaderTest, AnIdTooLongForTheCacheIsRefusedWithoutAFile) {
  // One byte over the limit. The id is refused before an authorisation, a request or a file is
  // made, and no transfer is left active.
  const std::string id(TrackCacheNames::kMaxTrackIdBytes + 1, 'x');
  auto done = fetch(one, id);
  EXPECT_EQ(settle(done), "download of " + id + " failed");
  EXPECT_EQ(causeText(done.errorPtr()), "track id too long for the cache");
  EXPECT_EQ(one.repository->calls.size(), 0u);
  EXPECT_EQ(one.http->exchanges.size(), 0u);
  EXPECT_EQ(coordinator->snapshot().activeTransfers, 0u);
  EXPECT_EQ(temporaries(), std::vector<std::string>{});
  EXPECT_EQ(manager->trackIds(), std::vector<std::string>{});

  // Exactly at the limit the id must work through to the end, so that the temporary and final file
  // names are known to fit as well.
  const std::string longest(TrackCacheNames::kMaxTrackIdBytes, 'x');
  auto fits = fetch(one, longest);
  loop.runUntilIdle();
  authorize(one, authorizationOf(longest));
  serve(one.exchange(0), plain);
  EXPECT_EQ(settle(fits), "none");
  EXPECT_TRUE(manager->has(longest));
}

}  // namespace
}  // namespace yosk::player::cache
