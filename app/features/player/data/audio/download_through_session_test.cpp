// The download-through session and its source over a fake HTTP client, the
// real transfer coordinator and a real track cache in a temporary folder, on
// the virtual clock: readers wait for the chunk they need, a body without a
// length goes straight through, a joined session serves the committed file,
// and every end of the owner (failure, cancellation, a promotion under way)
// reaches every reader.
#include "features/player/data/audio/download_through_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/http/transport_errors.h"
#include "core/network/testing/fake_http_client.h"
#include "core/storage/testing/temp_dir.h"
#include "features/player/data/audio/downloading_audio_source.h"
#include "features/player/data/audio/encrypted_file_audio_source.h"
#include "features/player/data/audio/prepared_source_lease.h"
#include "features/player/data/audio/remote_source_errors.h"
#include "features/player/data/audio/testing/source_test_support.h"
#include "features/player/data/cache/cache_errors.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"

namespace yosk::player {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using async::testing::settle;
using cache::TransferParticipant;
using cache::TransferParticipantPort;
using network::testing::FakeExchange;
using network::testing::FakeHttpClient;

// Sources made by the fixture share this one id, so two of them in a test compete for the same
// transfer and the same cache entry.
constexpr const char* kTrack = "t-1";
constexpr const char* kUrl = "https://audio.example/audio/t-1/a.mp3?sig=0a1b";
constexpr std::int64_t kChunk = 65'536;
// The sum is 132,072 bytes: chunks start at 0, 65,536 and 131,072, and the last holds 1,000 bytes,
// so one body covers both full and short chunks.
constexpr std::int64_t kLength = 2 * kChunk + 1'000;  // three chunks, the last one short

// A stream being listened to, and what it gave so far.
struct Reading {
  // Shared with the stream's callbacks, so a Reading can be returned by value while they go on
  // writing to the same Collected.
  std::shared_ptr<Collected> got = std::make_shared<Collected>();
  async::Subscription subscription;
};

// Only subscribes and never runs the loop: the caller decides when bytes can arrive, and so can
// check that a reader is still waiting. Where the whole stream is already available the tests use
// collect, which takes the loop.
Reading listenTo(const ByteStream& stream) {
  Reading reading;
  // The callbacks capture this copy of the pointer and not the local Reading, which is gone once
  // the function returns.
  auto got = reading.got;
  reading.subscription = stream.listen([got](const Bytes& b) { got->bytes.insert(got->bytes.end(), b.begin(), b.end()); },
                                       [got](std::exception_ptr e) { got->error = e; }, [got] { got->done = true; });
  return reading;
}

// Writes past `bytes` fail (EFBIG) while it lives, as a full disk would.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // By default a write past the limit raises SIGXFSZ, which ends the process. With the signal
    // ignored the write returns an error instead, so this must come before the limit is lowered.
    previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    // Only the soft limit changes. The hard limit stays as it was, because an unprivileged process
    // could not raise it again in the destructor.
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the handler: the other way round, a write in between could still
  // raise the signal with its default action.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    ::signal(SIGXFSZ, previousHandler_);
  }

 private:
  rlimit previous_{};
  sighandler_t previousHandler_;
};

// Each test drives one manual loop: it makes sources over the shared cache, coordinator and port,
// answers their HTTP exchanges by hand, and looks at the state once the loop is idle. Nothing
// moves between two runs of the loop, so the order of steps in a test is the order the session
// sees.
class DownloadThroughTest : public ::testing::Test {
 protected:
  DownloadThroughTest() {
    logger->addSink(sink);
    // The vault has to be open first, because the cache is loaded with it. Both are asynchronous,
    // so settle runs the loop until each has its result.
    vault = settle(loop, cache::openContentKeyVault(storage));
    cache = settle(loop, cache::TrackCacheManager::load(dir / "audio_cache", vault, 1LL << 30));
  }
  // Ends whatever a test left open, also after a failed assertion. The sources are cancelled
  // first, then the held vault writes are released, since a promotion waiting on one would keep
  // its session's drain from completing. Once the exchanges are settled and the loop is idle, no
  // error may have gone unhandled.
  ~DownloadThroughTest() override {
    for (auto& s : sources) s->cancelAndDrain();
    storage->holdWrites = false;
    for (auto& held : storage->held) held.complete();
    client->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // Makes a new session and source on each call, while cache, fetch policy, coordinator and
  // content key are the fixture's. That is how a second call in a test yields a joiner. A null
  // onPort stands for the fixture's port.
  std::shared_ptr<DownloadingAudioSource> source(std::shared_ptr<TransferParticipantPort> onPort = nullptr,
                                                 std::string contentType = "audio/mpeg") {
    DownloadThroughTrack track;
    track.trackId = kTrack;
    track.quality = AudioQuality::mp3320;
    track.purpose = cache::TransferPurpose::activePlayback;
    track.url = kUrl;
    track.contentType = std::move(contentType);
    track.refreshUrl = [] { return async::Future<std::string>::value(kUrl); };
    // Initialised by position, so the order must follow the members of
    // DownloadThroughCollaborators; the closing braces are the codec.
    DownloadThroughCollaborators with{cache, policy, coordinator, onPort ? onPort : port,
                                      logger->scoped(logging::LogProvenance::device("host-1", "dev-1")), {}};
    auto session = DownloadThroughSession::create(std::move(track), key, std::move(with));
    // The number is taken before the source is added to the list, so the first source of a test
    // gets 1 and the second 2.
    auto binding = std::make_shared<AudioSourceBinding>(kTrack, static_cast<std::int64_t>(sources.size() + 1),
                                                        PlaybackSourceType::downloadThrough);
    sources.push_back(std::make_shared<DownloadingAudioSource>(session, binding, std::string("item")));
    return sources.back();
  }

  // The answer of a request that the session can give now.
  quenza::StreamAudioResponse answered(DownloadingAudioSource& src, std::optional<std::int64_t> start,
                                       std::optional<std::int64_t> end) {
    auto requested = src.request(start, end);
    loop.runUntilIdle();
    EXPECT_TRUE(requested.isCompleted());
    if (!requested.isCompleted() || requested.hasError()) {
      ADD_FAILURE() << errorText(requested.isCompleted() ? requested.errorPtr() : nullptr);
      return {};
    }
    return requested.get();
  }

  // Uses at(), so a request that never went out ends the test with an exception instead of reading
  // past the end of the list.
  FakeExchange& audio(std::size_t i = 0) { return *client->exchanges.at(i); }
  // Sends the status and headers without any body. An absent length leaves the content-length
  // header out, while a length of 0 sends the header with the value 0; the session goes into
  // direct mode for both.
  void head(FakeExchange& e, std::optional<std::int64_t> length = kLength) {
    network::HttpHeaders headers{{"content-type", "audio/mpeg"}};
    if (length) headers.set("content-length", std::to_string(*length));
    e.respond(200, headers);
    loop.runUntilIdle();
  }
  // Sends the bytes from `from` up to but not including `to`, then lets the session handle them.
  // slice takes a length, hence the subtraction: send(e, 65,535, 65,536) pushes exactly one byte.
  void send(FakeExchange& e, std::int64_t from, std::int64_t to) {
    const auto bytes = cache::testing::slice(plaintext, from, to - from);
    e.push(std::string(bytes.begin(), bytes.end()));
    loop.runUntilIdle();
  }
  fs::path cacheFile() const { return cache->fileFor(kTrack); }
  fs::path temporaryFile() const { return cache->temporaryFileFor(kTrack); }
  std::vector<std::string> warnings() const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start, so this keeps summaries of level W
    // whatever their tag.
    for (const auto& s : sink->summaries())
      if (s.rfind("W ", 0) == 0) out.push_back(s);
    return out;
  }

  // Declared first, so it is built before the members below and destroyed after them.
  async::ManualEventLoop loop;
  async::testing::UncaughtTrap uncaught;
  storage::testing::TempDir dir;
  // While holdWrites is set, vault writes wait in `held` until a test completes them, which lets a
  // test stop a promotion halfway.
  std::shared_ptr<cache::testing::GatedSecureStorage> storage =
      std::make_shared<cache::testing::GatedSecureStorage>(std::make_shared<cache::testing::StoredSecrets>());
  std::shared_ptr<cache::ContentKeyVault> vault;
  std::shared_ptr<cache::TrackCacheManager> cache;
  std::shared_ptr<FakeHttpClient> client = std::make_shared<FakeHttpClient>();
  std::shared_ptr<cache::TrackFetchPolicy> policy = std::make_shared<cache::TrackFetchPolicy>(client, nullptr);
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator = std::make_shared<cache::TrackTransferCoordinator>();
  // One participant shared by the sources made without a port of their own; invalidating it makes
  // that participant no longer current.
  std::shared_ptr<TransferParticipantPort> port =
      std::make_shared<TransferParticipantPort>(TransferParticipant{"host-1", "dev-1", 1, 1});
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<logging::AppLogger> logger =
      std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"));
  cache::ContentKey key = contentKeyOf(5);
  // The body the fake server sends and the bytes readers are compared with. A test that needs
  // another length must replace it before its first send.
  cache::ByteChunk plaintext = patternBytes(kLength, 11);
  // Keeps each source alive to the end of the test, so that the destructor can cancel and drain
  // it.
  std::vector<std::shared_ptr<DownloadingAudioSource>> sources;
};

// Follows two readers through one transfer: one from byte 0 and one from the start of chunk 1.
// Each must get nothing until the last byte of its chunk has arrived, and both must end with the
// complete rest of the track.
TEST_F(DownloadThroughTest, ARangeWaitsForTheHeaderAndThenForTheChunkItStartsIn) {
  auto src = source();
  auto whole = src->request(std::nullopt, std::nullopt);
  loop.runUntilIdle();
  ASSERT_EQ(client->exchanges.size(), 1u);
  EXPECT_EQ(audio().request.headers.get("range"), std::nullopt) << "the owner fetches the whole file";
  EXPECT_FALSE(whole.isCompleted()) << "answered before the length was known";

  // The headers alone answer the request, because the response needs only the length; the body is
  // waited for later, by the stream.
  head(audio());
  ASSERT_TRUE(whole.isCompleted());
  EXPECT_TRUE(whole.get().rangesSupported);
  EXPECT_EQ(whole.get().sourceLength, kLength);
  EXPECT_EQ(whole.get().contentLength, kLength);
  EXPECT_EQ(whole.get().offset, 0);
  EXPECT_EQ(whole.get().contentType, "audio/mpeg");
  EXPECT_EQ(src->session()->lifecycle(), DownloadThroughLifecycle::transferring);
  EXPECT_TRUE(fs::exists(temporaryFile()));
  Reading fromStart = listenTo(whole.get().stream);

  // 65,535 bytes are one short of chunk 0, so nothing can be committed yet. The single byte sent
  // next completes the chunk and releases all 65,536 bytes at once.
  send(audio(), 0, kChunk - 1);
  EXPECT_TRUE(fromStart.got->bytes.empty()) << "a chunk was read before it was committed";
  send(audio(), kChunk - 1, kChunk);
  EXPECT_EQ(fromStart.got->bytes, cache::testing::slice(plaintext, 0, kChunk));

  // From byte 65,536: chunk 1, which chunk 0 does not release.
  const auto second = answered(*src, kChunk, std::nullopt);
  EXPECT_EQ(second.offset, kChunk);
  EXPECT_EQ(second.contentLength, kLength - kChunk);
  Reading fromChunk1 = listenTo(second.stream);
  loop.runUntilIdle();
  EXPECT_TRUE(fromChunk1.got->bytes.empty());
  // Chunk 1 covers bytes 65,536 to 131,071, and this stops just before its last byte.
  send(audio(), kChunk, 2 * kChunk - 1);
  EXPECT_TRUE(fromChunk1.got->bytes.empty());
  send(audio(), 2 * kChunk - 1, 2 * kChunk);
  EXPECT_EQ(fromChunk1.got->bytes, cache::testing::slice(plaintext, kChunk, kChunk));

  send(audio(), 2 * kChunk, kLength);
  audio().end();
  loop.runUntilIdle();
  EXPECT_TRUE(fromStart.got->done);
  EXPECT_EQ(fromStart.got->error, nullptr) << errorText(fromStart.got->error);
  EXPECT_EQ(fromStart.got->bytes, plaintext);
  EXPECT_TRUE(fromChunk1.got->done);
  EXPECT_EQ(fromChunk1.got->bytes, cache::testing::slice(plaintext, kChunk, kLength - kChunk));

  // Promoted: a cache entry, no temporary file, the same bytes from the cache.
  EXPECT_EQ(src->session()->lifecycle(), DownloadThroughLifecycle::committed);
  EXPECT_TRUE(cache->has(kTrack));
  EXPECT_FALSE(fs::exists(temporaryFile()));
  EXPECT_FALSE(coordinator->isTransferActive(kTrack));
  // The end of a range is exclusive: 10 to 20 means ten bytes. By now they come from the promoted
  // file.
  const auto after = answered(*src, 10, 20);
  EXPECT_EQ(collect(loop, after.stream).bytes, cache::testing::slice(plaintext, 10, 10));
  // Reads the cache file without the session, using the key found in the vault. This shows that
  // the promotion stored a complete container together with the key that fits it.
  EncryptedFileAudioSource cached(cacheFile(), *cache->lookupContentKey(kTrack).key, "audio/mpeg", nullptr, {});
  EXPECT_EQ(ask(loop, cached, std::nullopt, std::nullopt).body.bytes, plaintext);
  EXPECT_EQ(client->exchanges.size(), 1u);
  EXPECT_EQ(src->binding()->evidence(), std::nullopt);
  EXPECT_EQ(warnings(), std::vector<std::string>{});
}

TEST_F(DownloadThroughTest, ARangeEndingPastTheDataDeclaresAndSendsOnlyWhatExists) {
  // A length of whole chunks: there is no chunk after the last byte to wait for.
  const std::int64_t length = 3 * kChunk;
  plaintext = patternBytes(length, 12);
  auto src = source();
  // A one-byte request is enough to start the session, which then fetches the whole track.
  auto started = src->request(0, 1);
  loop.runUntilIdle();
  head(audio(), length);
  send(audio(), 0, length);
  ASSERT_EQ(src->session()->readHead().committedChunks(), 3u);

  // The range asks for 100 to 196,708, but the data ends at 196,608. Declared length and sent
  // bytes must both be 196,508, or a player would wait for bytes that never come.
  const auto past = answered(*src, 100, length + 100);
  EXPECT_EQ(past.contentLength, length - 100);
  const Collected got = collect(loop, past.stream);
  EXPECT_TRUE(got.done);
  EXPECT_EQ(static_cast<std::int64_t>(got.bytes.size()), length - 100) << "declared and sent differ";
  EXPECT_EQ(got.bytes, cache::testing::slice(plaintext, 100, length - 100));
  // A start past the end is answered with an empty body, not with an error, and the stream has to
  // finish without waiting for a chunk.
  const auto beyond = answered(*src, length + 5, std::nullopt);
  EXPECT_EQ(beyond.contentLength, 0);
  EXPECT_TRUE(collect(loop, beyond.stream).done);
}

// A missing length and a length of zero both lead to direct mode. The answer then names no offset,
// no length and no range support, because the body starts at byte 0 whatever range was asked for.
TEST_F(DownloadThroughTest, WithoutAContentLengthEveryRequestGetsTheWholeBodyAndTheSecondFetchesItAnew) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> length;
    std::int64_t sent;
  };
  for (const auto& c : std::vector<Case>{{"no length", std::nullopt, 5000}, {"a length of zero", 0, 0}}) {
    SCOPED_TRACE(c.name);
    // Exchanges are found by index, so each case must start from an empty list for audio(0) to be
    // its own.
    client->exchanges.clear();
    auto src = source();
    // Asks from byte 1,000, yet the body expected below begins at 0: in direct mode the range is
    // ignored.
    auto first = src->request(1000, std::nullopt);
    loop.runUntilIdle();
    head(audio(0), c.length);
    ASSERT_TRUE(first.isCompleted());
    ASSERT_EQ(first.errorPtr(), nullptr) << errorText(first.errorPtr());
    EXPECT_FALSE(first.get().rangesSupported);
    EXPECT_EQ(first.get().sourceLength, std::nullopt);
    EXPECT_EQ(first.get().contentLength, std::nullopt);
    EXPECT_EQ(first.get().offset, std::nullopt);
    EXPECT_EQ(src->session()->lifecycle(), DownloadThroughLifecycle::direct);
    EXPECT_FALSE(coordinator->isTransferActive(kTrack)) << "a direct body keeps no ownership";
    Reading body = listenTo(first.get().stream);
    if (c.sent > 0) send(audio(0), 0, c.sent);
    audio(0).end();
    loop.runUntilIdle();
    EXPECT_TRUE(body.got->done);
    EXPECT_EQ(body.got->bytes, cache::testing::slice(plaintext, 0, c.sent));

    auto second = src->request(0, std::nullopt);
    loop.runUntilIdle();
    ASSERT_EQ(client->exchanges.size(), 2u) << "the second request did not fetch the body anew";
    EXPECT_EQ(audio(1).request.headers.get("range"), std::nullopt);
    head(audio(1), c.length);
    // The second body is made shorter, 2,500 bytes against 5,000, so that a replay of the first
    // one could not pass for a new fetch.
    if (c.sent > 0) send(audio(1), 0, c.sent / 2);
    audio(1).end();
    loop.runUntilIdle();
    ASSERT_TRUE(second.isCompleted());
    EXPECT_EQ(collect(loop, second.get().stream).bytes, cache::testing::slice(plaintext, 0, c.sent / 2));
    EXPECT_FALSE(cache->has(kTrack));
    EXPECT_FALSE(fs::exists(temporaryFile()));
    // The case drains its session before the next one makes another for the same track.
    auto drained = src->cancelAndDrain();
    loop.runUntilIdle();
    EXPECT_TRUE(drained.isCompleted());
  }
}

// The reader waits for chunk 1, of which only 10 bytes have arrived, while chunk 0 is already
// committed. Cancelling has to end that wait, close the response and leave neither file nor
// ownership behind.
TEST_F(DownloadThroughTest, CancelAndDrainDeletesTheTemporaryFileAndFailsWaitingReadersAsCancelled) {
  auto src = source();
  auto started = src->request(kChunk, std::nullopt);
  loop.runUntilIdle();
  head(audio());
  send(audio(), 0, kChunk + 10);
  ASSERT_TRUE(started.isCompleted());
  Reading waiting = listenTo(started.get().stream);
  loop.runUntilIdle();
  ASSERT_TRUE(fs::exists(temporaryFile()));
  ASSERT_TRUE(waiting.got->bytes.empty());

  auto drained = src->cancelAndDrain();
  auto again = src->cancelAndDrain();
  EXPECT_TRUE(drained.isSameAs(again)) << "every call answers the same completion";
  EXPECT_FALSE(drained.isCompleted()) << "completed before the session stopped";
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
  EXPECT_EQ(drained.errorPtr(), nullptr);
  // Either way of ending the exchange will do, cancelling the body or aborting the request.
  EXPECT_TRUE(audio().canceled || audio().aborted) << "the response was left open";
  EXPECT_FALSE(fs::exists(temporaryFile()));
  EXPECT_FALSE(cache->has(kTrack));
  EXPECT_FALSE(coordinator->isTransferActive(kTrack));
  EXPECT_EQ(src->session()->lifecycle(), DownloadThroughLifecycle::canceled);

  // The reader sees the general DownloadThroughException; that it was a cancellation is kept in
  // lastReadFailure and in the evidence.
  EXPECT_TRUE(async::isError<DownloadThroughException>(waiting.got->error)) << errorText(waiting.got->error);
  EXPECT_TRUE(async::isError<DownloadThroughCanceled>(src->lastReadFailure()));
  const auto& evidence = src->binding()->evidence();
  ASSERT_TRUE(evidence);
  EXPECT_EQ(evidence->stage, AudioFailureStage::transfer);
  EXPECT_EQ(evidence->cause, AudioFailureCause::cancelled);
  EXPECT_EQ(evidence->byteDomain, AudioByteDomain::plaintextRange);
  // The range starts at 65,536, and 65,536 / 65,536 gives chunk 1. Its open end is recorded as the
  // track's length, 132,072.
  EXPECT_EQ(evidence->failedChunk, 1);
  EXPECT_EQ(evidence->rangeStart, kChunk);
  EXPECT_EQ(evidence->rangeEndExclusive, kLength);

  // Bytes 0 to 10 lie in chunk 0, which had been committed, but after the cancellation the request
  // fails all the same.
  auto later = src->request(0, 10);
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<DownloadThroughException>(later.errorPtr()));
  EXPECT_EQ(warnings(), std::vector<std::string>{}) << "a cancellation is no failure";
}

// With no run to wait for, the drain completes as soon as the loop runs. The later request must
// fail and must not start the session: no exchange may be opened.
TEST_F(DownloadThroughTest, ASessionCancelledBeforeItStartedDrainsAtOnce) {
  auto src = source();
  auto drained = src->cancelAndDrain();
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
  EXPECT_EQ(src->session()->lifecycle(), DownloadThroughLifecycle::canceled);
  auto requested = src->request(std::nullopt, std::nullopt);
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<DownloadThroughException>(requested.errorPtr()));
  EXPECT_TRUE(client->exchanges.empty());
}

// Covers the point after which a cancellation no longer undoes the transfer: the drain waits for
// the promotion, and the session ends as committed instead of canceled.
TEST_F(DownloadThroughTest, APromotionUnderWayWhenCancelledRunsToItsEndAndReadersReadItsFile) {
  auto src = source();
  auto started = src->request(0, std::nullopt);
  loop.runUntilIdle();
  head(audio());
  // The vault's write of the key is held: the promotion waits inside the cache.
  storage->holdWrites = true;
  send(audio(), 0, kLength);
  audio().end();
  loop.runUntilIdle();
  // These checks pin down the moment: the file is completely written, but it is not yet the
  // cache's.
  ASSERT_TRUE(src->session()->readHead().isWritingFinished());
  ASSERT_FALSE(src->session()->readHead().isPromoted());
  ASSERT_FALSE(storage->held.empty()) << "the promotion did not reach the vault";
  Reading reader = listenTo(started.get().stream);

  auto drained = src->cancelAndDrain();
  loop.runUntilIdle();
  EXPECT_FALSE(drained.isCompleted()) << "the drain completed while the promotion was under way";

  // The gate opens before the held writes complete, so that writes following from them are not
  // held in turn.
  storage->holdWrites = false;
  for (auto& held : storage->held) held.complete();
  // Emptied because the destructor completes whatever is still in the list, and these have been
  // completed already.
  storage->held.clear();
  loop.runUntilIdle();
  EXPECT_TRUE(drained.isCompleted());
  // All of it: the entry, its key and its file, and nothing left behind.
  EXPECT_TRUE(cache->has(kTrack));
  EXPECT_TRUE(fs::exists(cacheFile()));
  EXPECT_FALSE(fs::exists(temporaryFile()));
  EXPECT_EQ(src->session()->lifecycle(), DownloadThroughLifecycle::committed);
  EXPECT_TRUE(reader.got->done);
  EXPECT_EQ(reader.got->error, nullptr) << errorText(reader.got->error);
  EXPECT_EQ(reader.got->bytes, plaintext);
  // Unlike after a cancellation in mid-transfer, a new request still succeeds, since the promoted
  // file is there to be read.
  const Answer after = ask(loop, *src, kChunk, 2 * kChunk);
  EXPECT_EQ(after.failure, nullptr) << errorText(after.failure);
  EXPECT_EQ(after.body.bytes, cache::testing::slice(plaintext, kChunk, kChunk));
  EXPECT_EQ(src->binding()->evidence(), std::nullopt);
}

TEST_F(DownloadThroughTest, AJoinedSessionServesTheCommittedFileWithEveryChunk) {
  auto owner = source();
  auto owning = owner->request(0, 1);
  // The loop has to run here so that the first session owns the transfer before the second one
  // asks for it.
  loop.runUntilIdle();
  auto joiner = source();
  auto joined = joiner->request(kChunk + 5, std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(joiner->session()->lifecycle(), DownloadThroughLifecycle::joined);
  EXPECT_FALSE(joined.isCompleted()) << "the joiner answered before the owner committed";
  head(audio());
  send(audio(), 0, kLength - 1);
  EXPECT_FALSE(joined.isCompleted()) << "the joiner answered before the owner committed";
  // The body is not ended here: with the last declared byte the owner commits, and the joiner can
  // answer.
  send(audio(), kLength - 1, kLength);

  ASSERT_TRUE(joined.isCompleted());
  ASSERT_EQ(joined.errorPtr(), nullptr) << errorText(joined.errorPtr());
  EXPECT_EQ(joiner->session()->lifecycle(), DownloadThroughLifecycle::committed);
  // 132,072 / 65,536 is a little over 2, rounded up to 3: the short last chunk counts too.
  EXPECT_EQ(joiner->session()->readHead().committedChunks(), 3u) << "⌈L / 65,536⌉ chunks";
  EXPECT_TRUE(joiner->session()->readHead().isPromoted());
  EXPECT_EQ(joined.get().sourceLength, kLength);
  EXPECT_EQ(joined.get().contentLength, kLength - kChunk - 5);
  EXPECT_EQ(collect(loop, joined.get().stream).bytes, cache::testing::slice(plaintext, kChunk + 5, kLength));
  EXPECT_EQ(client->exchanges.size(), 1u) << "the track was fetched twice";
}

// An owner that turns to direct mode leaves no file to share, so the joiner must not fail with it
// or wait on. It claims again, becomes the owner and makes a request of its own.
TEST_F(DownloadThroughTest, AJoinerWhoseOwnerGivesUpClaimsAgainAndTransfersItself) {
  auto owner = source();
  auto owning = owner->request(0, 1);
  loop.runUntilIdle();
  auto joiner = source();
  auto joined = joiner->request(10, 20);
  loop.runUntilIdle();
  ASSERT_EQ(joiner->session()->lifecycle(), DownloadThroughLifecycle::joined);
  // No length: the owner plays the body straight and leaves the transfer.
  head(audio(0), std::nullopt);
  EXPECT_EQ(owner->session()->lifecycle(), DownloadThroughLifecycle::direct);
  ASSERT_EQ(client->exchanges.size(), 2u) << "the joiner did not claim again";
  EXPECT_EQ(joiner->session()->lifecycle(), DownloadThroughLifecycle::transferring);
  head(audio(1));
  send(audio(1), 0, kLength);
  ASSERT_TRUE(joined.isCompleted());
  EXPECT_EQ(collect(loop, joined.get().stream).bytes, cache::testing::slice(plaintext, 10, 10));
  EXPECT_EQ(joiner->session()->lifecycle(), DownloadThroughLifecycle::committed);
  EXPECT_TRUE(cache->has(kTrack));
}

// Three ways for the transfer to break while two readers wait in the owner's session and one
// request waits in a joined session. All three must get the failure, and nothing of the transfer
// may remain.
TEST_F(DownloadThroughTest, AnOwnerFailingWhileReadersWaitFailsEveryOneOfThem) {
  struct Case {
    const char* name;
    std::function<void(FakeExchange&)> fail;
    AudioFailureCause cause;
  };
  const std::vector<Case> cases = {
      {"the connection breaks",
       [](FakeExchange& e) { e.fail(std::make_exception_ptr(network::SocketError("reset by peer"))); },
       AudioFailureCause::truncatedBody},
      // The writer fails while the body's next read is pending and no byte
      // comes: that response cannot be drained until it is cancelled.
      {"the disk refuses the next chunk",
       [this](FakeExchange& e) {
         // The container with chunk 0 fits under 100,000 bytes, but chunk 1 would take it past
         // 131,072, so that write is refused. send runs the loop while the limit is in force, and
         // the limit is lifted when the lambda returns.
         FileSizeLimit limit(100'000);
         send(e, kChunk + 100, 2 * kChunk);
       },
       AudioFailureCause::unknown},
      {"the body stalls", [this](FakeExchange&) { loop.advance(DownloadThroughSession::kIdleDeadline); },
       AudioFailureCause::timeout},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sink->records.clear();
    client->exchanges.clear();
    auto owner = source();
    auto first = owner->request(kChunk, std::nullopt);
    loop.runUntilIdle();
    auto joiner = source();
    auto joined = joiner->request(std::nullopt, std::nullopt);
    loop.runUntilIdle();
    head(audio());
    // Commits chunk 0 and leaves 100 bytes of chunk 1, so the readers below, at chunks 1 and 2,
    // both have to wait.
    send(audio(), 0, kChunk + 100);
    Reading chunk1 = listenTo(first.get().stream);
    Reading chunk2 = listenTo(answered(*owner, 2 * kChunk, std::nullopt).stream);
    loop.runUntilIdle();
    // The joiner's request is not counted here, because it waits on the read head of its own
    // session.
    ASSERT_EQ(owner->session()->readHead().waitingReaders(), 2u);

    c.fail(audio());
    loop.runUntilIdle();
    for (const Reading* r : {&chunk1, &chunk2}) {
      EXPECT_TRUE(r->got->bytes.empty());
      EXPECT_TRUE(async::isError<DownloadThroughException>(r->got->error)) << "a reader was left waiting";
    }
    ASSERT_TRUE(joined.isCompleted()) << "the joined session was left waiting";
    EXPECT_TRUE(async::isError<DownloadThroughException>(joined.errorPtr()));
    const auto& evidence = owner->binding()->evidence();
    ASSERT_TRUE(evidence);
    EXPECT_EQ(evidence->stage, AudioFailureStage::transfer);
    EXPECT_EQ(evidence->cause, c.cause);
    EXPECT_EQ(evidence->failedChunk, 1);
    // Comparing exception pointers tests for the same exception object, not just an equal type.
    // The joiner below must likewise hold the very failure of the owner.
    EXPECT_EQ(evidence->error, owner->lastReadFailure());
    EXPECT_EQ(joiner->lastReadFailure(), owner->lastReadFailure()) << "the joiner got another failure";
    EXPECT_EQ(owner->session()->lifecycle(), DownloadThroughLifecycle::failed);
    EXPECT_FALSE(fs::exists(temporaryFile()));
    EXPECT_FALSE(cache->has(kTrack));
    EXPECT_FALSE(coordinator->isTransferActive(kTrack));
    // One warning comes from each of the two sessions, owner and joiner; the texts are equal
    // because they name only the track.
    EXPECT_EQ(warnings(), (std::vector<std::string>{"W player.cache download-through cache failed for t-1",
                                                    "W player.cache download-through cache failed for t-1"}));
    // Cancel-and-drain still ends everything, the stuck drain included.
    auto drained = owner->cancelAndDrain();
    loop.runUntilIdle();
    EXPECT_TRUE(drained.isCompleted());
    joiner->cancelAndDrain();
    loop.runUntilIdle();
  }
}

// Here the transfer fails before any header has arrived, so the request itself fails instead of a
// stream. The evidence keeps the range as it was asked for and names no chunk, since none was
// being read.
TEST_F(DownloadThroughTest, ASessionThatCannotStartFailsItsRequestsWithItsCause) {
  struct Case {
    const char* name;
    std::function<void(FakeExchange&)> fail;
    AudioFailureCause cause;
  };
  const std::vector<Case> cases = {
      {"a refused status", [](FakeExchange& e) { e.reply(500, {}, "no"); }, AudioFailureCause::httpStatus},
      {"a refused handshake",
       [](FakeExchange& e) { e.fail(std::make_exception_ptr(network::TlsHandshakeError("bad certificate"))); },
       AudioFailureCause::tls},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client->exchanges.clear();
    auto src = source();
    auto requested = src->request(0, 100);
    loop.runUntilIdle();
    c.fail(audio());
    loop.runUntilIdle();
    ASSERT_TRUE(requested.isCompleted());
    EXPECT_TRUE(async::isError<DownloadThroughException>(requested.errorPtr()));
    ASSERT_TRUE(src->binding()->evidence());
    EXPECT_EQ(src->binding()->evidence()->cause, c.cause);
    EXPECT_EQ(src->binding()->evidence()->rangeStart, 0);
    EXPECT_EQ(src->binding()->evidence()->rangeEndExclusive, 100);
    EXPECT_EQ(src->binding()->evidence()->failedChunk, std::nullopt);
    EXPECT_FALSE(coordinator->isTransferActive(kTrack));
  }
}

// The participant stops being current without anyone calling cancelAndDrain. The session has to
// stop by itself and clean up, and the reader still gets its error. Unlike an explicit
// cancellation, this leaves no evidence on the binding.
TEST_F(DownloadThroughTest, ARuntimeThatClosedRecordsNoEvidenceAndLogsNothing) {
  auto src = source();
  auto started = src->request(kChunk, std::nullopt);
  loop.runUntilIdle();
  head(audio());
  send(audio(), 0, 100);
  Reading waiting = listenTo(started.get().stream);
  loop.runUntilIdle();
  port->invalidate();
  loop.runUntilIdle();
  EXPECT_TRUE(async::isError<DownloadThroughException>(waiting.got->error));
  EXPECT_TRUE(async::isError<DownloadThroughCanceled>(src->lastReadFailure()));
  EXPECT_EQ(src->binding()->evidence(), std::nullopt);
  EXPECT_EQ(warnings(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(temporaryFile()));
  EXPECT_FALSE(coordinator->isTransferActive(kTrack));
}

TEST_F(DownloadThroughTest, APromotedFileIsReadWithTheVaultsKeyTakenOnBothSidesOfItsHeader) {
  auto src = source();
  auto started = src->request(0, 1);
  loop.runUntilIdle();
  head(audio());
  send(audio(), 0, kLength);
  audio().end();
  loop.runUntilIdle();
  ASSERT_TRUE(src->session()->readHead().isPromoted());

  // With nothing changing meanwhile, the vault's key equals the one the session encrypted with.
  auto steady = src->session()->openReadGeneration();
  EXPECT_TRUE(settle(loop, steady).key == key);
  // The entry changes while its header is read: the key read after it wins.
  const cache::ContentKey replaced = contentKeyOf(77);
  // Not settled yet on purpose: the key is replaced while this call is under way, so the keys read
  // before and after the header differ and it has to try again. Only the returned key is checked;
  // no chunk is decrypted with it.
  auto opening = src->session()->openReadGeneration();
  vault->put(kTrack, replaced.bytes());
  EXPECT_TRUE(settle(loop, opening).key == replaced);

  // Without a key in the vault nothing is read.
  vault->remove(kTrack);
  auto keyless = src->session()->openReadGeneration();
  EXPECT_TRUE(async::isError<SharedContentKeyUnavailableException>(async::testing::settleError(loop, keyless)));
}

TEST_F(DownloadThroughTest, AnEarlyEndOfTheProxyIsAWarningNamingTheTrack) {
  auto src = source();
  // Called directly on the source without any request, so the warning does not depend on a running
  // transfer. Its tag is player.audioProxy, not the session's player.cache.
  src->onProxyResponseEndedEarly(std::make_exception_ptr(std::runtime_error("short")));
  EXPECT_EQ(warnings(),
            std::vector<std::string>{"W player.audioProxy the local audio proxy ended a response early for t-1"});
}

// Disposing of a lease has two steps in a fixed order: release the source, then drop the cache
// protection. The second step must also happen when the first fails, or the track would stay
// protected.
TEST_F(DownloadThroughTest, ALeaseReleasesItsSourceFirstAndItsProtectionWhateverHappened) {
  // A cached track to protect.
  auto src = source();
  auto started = src->request(0, 1);
  loop.runUntilIdle();
  head(audio());
  send(audio(), 0, kLength);
  audio().end();
  loop.runUntilIdle();
  ASSERT_TRUE(cache->has(kTrack));

  struct Case {
    const char* name;
    std::exception_ptr failure;
  };
  for (const auto& c : std::vector<Case>{{"released", nullptr},
                                         {"the release fails", std::make_exception_ptr(std::runtime_error("no"))}}) {
    SCOPED_TRACE(c.name);
    auto protection = settle(loop, cache->protect(kTrack));
    ASSERT_GT(cache->protectedBytes(), 0);
    // Completed by hand further down, which holds the lease between its two steps. Promise and
    // counter are declared before the lease because its callback refers to both.
    async::Promise<void> release;
    int releases = 0;
    PreparedSourceLease lease(src, kTrack, src->binding(), protection, [&] {
      ++releases;
      return release.future();
    });
    auto disposed = lease.dispose();
    auto again = lease.dispose();
    EXPECT_TRUE(disposed.isSameAs(again));
    loop.runUntilIdle();
    EXPECT_GT(cache->protectedBytes(), 0) << "the protection went before the source was released";
    if (c.failure) {
      release.completeError(c.failure);
    } else {
      release.complete();
    }
    loop.runUntilIdle();
    EXPECT_EQ(cache->protectedBytes(), 0);
    ASSERT_TRUE(disposed.isCompleted());
    // A failed release is passed on to the caller as the same exception, after the protection has
    // gone; in the other case both sides are null.
    EXPECT_EQ(disposed.errorPtr(), c.failure);
    // dispose was called twice, but the source may be released only once.
    EXPECT_EQ(releases, 1);
  }
}

}  // namespace
}  // namespace yosk::player
