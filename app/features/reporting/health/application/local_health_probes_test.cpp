/*
 * Drives the cache, decoder and gateway probes through tables of cases and compares the status and
 * reason of each result. Cache cases work on a real temporary folder through an adapter that adds
 * faults, so the sweep, write and read-back code runs against actual files. Decoder cases use a
 * fake adapter and move a manual event loop forward to reach the time limit without waiting. The
 * gateway cases need only a connection snapshot and a fixed clock.
 */
#include "features/reporting/health/application/local_health_probes.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "features/reporting/health/application/network_health_probes.h"
#include "features/reporting/health/application/testing/health_fakes.h"

namespace yosk::health {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace testing;
using async::testing::settle;
using S = HealthProbeStatus;
using R = HealthReasonCode;

// The real files, with faults where a case asks for them.
class FaultyCacheAdapter final : public DiagnosticsCacheAdapter {
 public:
  void createDirectory(const fs::path& d) override { io.createDirectory(d); }
  std::vector<std::string> listFiles(const fs::path& d) override { return io.listFiles(d); }
  void writeNonce(const fs::path& f, const std::vector<std::uint8_t>& b) override {
    // Thrown before the file is written, so the probe's final removal also meets a file that does
    // not exist.
    if (flushFails) throw DiagnosticsCacheFlushException();
    io.writeNonce(f, b);
    // The damage is done on disk after a proper write, so the ordinary readNonce returns it. A
    // value of 1 flips one bit of the sixth byte; any other nonzero value drops the last byte,
    // leaving 31 of 32.
    if (corrupt) {
      auto bytes = b;
      if (corrupt == 1) bytes[5] ^= 1;
      else bytes.pop_back();
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the probe reads the file.
      std::ofstream(f, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
    }
  }
  std::vector<std::uint8_t> readNonce(const fs::path& f) override { return io.readNonce(f); }
  void remove(const fs::path& f) override {
    // With the empty default no file name matches, and removals go to the real adapter.
    if (f.filename().string() == undeletable) throw std::runtime_error("busy");
    io.remove(f);
  }
  std::optional<std::uint64_t> availableBytes(const fs::path&) override { return available; }

  IoDiagnosticsCacheAdapter io;
  bool flushFails = false;
  int corrupt = 0;
  std::string undeletable;
  std::optional<std::uint64_t> available;
};

class LocalProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders. remove_all clears what an earlier process with the same id may have left.
    cache = fs::temp_directory_path() / ("health-cache-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(cache);
    fs::create_directories(cache);
    context.trackCacheFolder = cache;
  }
  void TearDown() override {
    // One test takes the write permission away; without it an ordinary user could not delete the
    // folder's entries.
    fs::permissions(cache, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(cache);
  }
  HealthProbeResult runCache(std::shared_ptr<FaultyCacheAdapter> adapter) {
    CacheDiskHealthProbe probe(std::make_shared<IoDiagnosticsCacheFilesystem>(adapter), random);
    // settle hands back the finished result while the local probe still exists, which the probe's
    // coroutine relies on.
    return settle(loop, probe.run(context, std::make_shared<HealthCancellationToken>()));
  }
  std::vector<std::string> diagnosticsFiles() {
    std::vector<std::string> out;
    // directory_iterator throws for a missing folder, so that case is answered with an empty list.
    if (!fs::exists(cache / "diagnostics")) return out;
    for (auto& e : fs::directory_iterator(cache / "diagnostics")) out.push_back(e.path().filename().string());
    return out;
  }

  async::ManualEventLoop loop;
  FixedHealthRandom random{0.25};
  fs::path cache;
  HealthProbeContext context;
};

TEST_F(LocalProbeTest, CacheProbeOutcomes) {
  struct Case {
    const char* what;
    std::function<void(FaultyCacheAdapter&)> setUp;
    S status;
    R reason;
  };
  // The limits sit next to the probe's own numbers: 31 free bytes is one less than the 32-byte
  // nonce. In the last case the check itself passes, and only the leftover that cannot be removed
  // lowers it to degraded.
  const std::vector<Case> cases = {
      {"good disk", [](FaultyCacheAdapter&) {}, S::pass, R::ok},
      {"no value for free space", [](FaultyCacheAdapter& a) { a.available = std::nullopt; }, S::pass, R::ok},
      {"31 free bytes", [](FaultyCacheAdapter& a) { a.available = 31; }, S::fail, R::cacheInsufficientSpace},
      {"flush fails", [](FaultyCacheAdapter& a) { a.flushFails = true; }, S::fail, R::cacheFlushFailed},
      {"one byte changed", [](FaultyCacheAdapter& a) { a.corrupt = 1; }, S::fail, R::cacheContentMismatch},
      {"one byte short", [](FaultyCacheAdapter& a) { a.corrupt = 2; }, S::fail, R::cacheContentMismatch},
      {"leftover cannot be deleted",
       [this](FaultyCacheAdapter& a) {
         fs::create_directories(cache / "diagnostics");
         std::ofstream(cache / "diagnostics" / "yosk-health-diagnostic-7.tmp") << "old";
         a.undeletable = "yosk-health-diagnostic-7.tmp";
       },
       S::degraded, R::cacheCleanupFailed},
  };
  for (const auto& c : cases) {
    // Each case starts without the folder. This has to come before setUp, which in the last case
    // creates the folder again and plants a leftover in it.
    fs::remove_all(cache / "diagnostics");
    auto adapter = std::make_shared<FaultyCacheAdapter>();
    c.setUp(*adapter);
    const auto r = runCache(adapter);
    EXPECT_EQ(r.status(), c.status) << c.what;
    EXPECT_EQ(r.reason(), c.reason) << c.what;
    EXPECT_EQ(r.kind(), HealthProbeKind::cacheReadWrite);
    // Holds for the failing cases too: the nonce file has to be gone whatever the outcome, and
    // only the leftover that refuses deletion may remain.
    for (const auto& name : diagnosticsFiles()) {
      EXPECT_TRUE(!adapter->undeletable.empty() && name == adapter->undeletable) << c.what << " left " << name;
    }
  }
}

TEST_F(LocalProbeTest, ALeftoverIsRemovedAndAReadOnlyCacheIsUnavailable) {
  fs::create_directories(cache / "diagnostics");
  std::ofstream(cache / "diagnostics" / "yosk-health-diagnostic-1.tmp") << "old";
  // Lacks the nonce prefix, so the sweep has to leave it in place while the file beside it goes.
  std::ofstream(cache / "diagnostics" / "keep.bin") << "other";
  EXPECT_EQ(runCache(std::make_shared<FaultyCacheAdapter>()).reason(), R::ok);
  EXPECT_EQ(diagnosticsFiles(), (std::vector<std::string>{"keep.bin"}));

  fs::remove_all(cache / "diagnostics");
  // Without write permission on the parent, the diagnostics folder cannot be created, and the
  // probe stops at its first stage.
  fs::permissions(cache, fs::perms::owner_read | fs::perms::owner_exec);
  // Root is not bound by the permission bits, so the folder would be created and the expectation
  // would not hold.
  if (::geteuid() != 0) {
    const auto r = runCache(std::make_shared<FaultyCacheAdapter>());
    EXPECT_EQ(r.status(), S::fail);
    EXPECT_EQ(r.reason(), R::cachePathUnavailable);
  }
  // Only the context's path changes. The new one lies under the fixture's folder, so TearDown
  // still removes it; write permission has to return before the run, or the parents could not be
  // created.
  context.trackCacheFolder = cache / "missing" / "deeper";
  fs::permissions(cache, fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(runCache(std::make_shared<FaultyCacheAdapter>()).reason(), R::ok);  // created with its parents
}

class FakeDecoderAdapter final : public HealthDecoderSmokeAdapter {
 public:
  async::Future<void> loadMutedAsset() override { return load; }
  async::Future<void> dispose() override {
    ++disposals;
    return disposeFails ? async::Future<void>::error(std::runtime_error("dispose")) : async::Future<void>::value();
  }
  async::Future<void> load = async::Future<void>::value();
  bool disposeFails = false;
  // Counted to show that the probe disposes of an adapter exactly once.
  int disposals = 0;
};

TEST(DecoderProbe, Outcomes) {
  async::ManualEventLoop loop;
  struct Case {
    const char* what;
    std::function<async::Future<void>()> load;
    bool intendsToPlay;
    bool disposeFails;
    S status;
    R reason;
  };
  // Never completed, so the load that waits on it can end only through the time limit.
  async::Promise<void> never;
  // The two message cases pin the wording rule: "Asset unable to load" holds both "asset" and a
  // known phrase, while "codec not found" holds only the phrase and stays a plain load failure.
  const std::vector<Case> cases = {
      {"loads", [] { return async::Future<void>::value(); }, false, false, S::pass, R::ok},
      {"busy player", [] { return async::Future<void>::value(); }, true, false, S::skipped, R::decoderBusy},
      {"asset unable to load", [] { return async::Future<void>::error(std::runtime_error("Asset unable to load")); },
       false, false, S::fail, R::decoderAssetMissing},
      {"decoder error", [] { return async::Future<void>::error(std::runtime_error("codec not found")); }, false, false,
       S::fail, R::decoderLoadFailed},
      {"never loads", [&] { return never.future(); }, false, false, S::fail, R::decoderTimedOut},
      {"dispose fails", [] { return async::Future<void>::value(); }, false, true, S::degraded, R::decoderLoadFailed},
  };
  for (const auto& c : cases) {
    auto adapter = std::make_shared<FakeDecoderAdapter>();
    adapter->load = c.load();
    adapter->disposeFails = c.disposeFails;
    int created = 0;
    HealthProbeContext context;
    context.playerIntendsToPlay = c.intendsToPlay;
    context.decoderSmokeAdapterFactory = [&] {
      ++created;
      return adapter;
    };
    DecoderHealthProbe probe;
    auto f = probe.run(context, std::make_shared<HealthCancellationToken>());
    // The default stepBound is 4 s, so moving 5 s ahead passes it and the pending load times out.
    loop.advance(seconds(5));
    // An ASSERT and not an EXPECT, because the lines below read the result out of the future.
    ASSERT_TRUE(f.isCompleted()) << c.what;
    EXPECT_EQ(f.get().status(), c.status) << c.what;
    EXPECT_EQ(f.get().reason(), c.reason) << c.what;
    // A busy player must not even cause an adapter to be created. In the other cases one is
    // created and disposed of once, also when the load fails or times out.
    EXPECT_EQ(created, c.intendsToPlay ? 0 : 1) << c.what;
    EXPECT_EQ(adapter->disposals, c.intendsToPlay ? 0 : 1) << c.what;
  }
}

TEST(GatewayProbe, JudgesTheSnapshotOfTheRun) {
  async::ManualEventLoop loop;
  // One fixed instant serves both the clock and the frame times, so the ages are exact and 30 s
  // and 31 s fall on different sides of the limit.
  const HealthTime now = kHealthTestNow;
  using St = gateway::GatewayConnectionState;
  using Cat = gateway::GatewayDisconnectCategory;
  struct Case {
    St state;
    Cat category;
    std::optional<seconds> frameAge;
    S status;
    R reason;
  };
  // The table pins these rules: a rejected login outweighs the reconnecting state, and a
  // connection without any frame counts as not connected. Frame ages of 0 and 30 s pass, 31 s is
  // stale, and so is -1 s, a frame dated after the clock.
  const Case cases[] = {
      {St::connecting, Cat::none, std::nullopt, S::fail, R::gatewayNotConnected},
      {St::reconnecting, Cat::authRejected, seconds(1), S::fail, R::gatewayAuthRejected},
      {St::reconnecting, Cat::network, seconds(1), S::fail, R::gatewayReconnecting},
      {St::connected, Cat::none, std::nullopt, S::fail, R::gatewayNotConnected},
      {St::connected, Cat::none, seconds(30), S::pass, R::ok},
      {St::connected, Cat::none, seconds(0), S::pass, R::ok},
      {St::connected, Cat::none, seconds(31), S::fail, R::gatewayStreamStale},
      {St::connected, Cat::none, seconds(-1), S::fail, R::gatewayStreamStale},
  };
  for (const auto& c : cases) {
    HealthProbeContext context;
    context.clock = [now] { return now; };
    context.gatewaySnapshot.state = c.state;
    context.gatewaySnapshot.lastDisconnectCategory = c.category;
    // Without an age the snapshot keeps its default, which stands for no frame received.
    if (c.frameAge) context.gatewaySnapshot.lastFrameAt = now - *c.frameAge;
    GatewayStreamHealthProbe probe;
    const auto r = settle(loop, probe.run(context, std::make_shared<HealthCancellationToken>()));
    EXPECT_EQ(r.status(), c.status);
    EXPECT_EQ(r.reason(), c.reason);
    // The verdict comes from the snapshot, so the result is expected to carry neither a host name
    // nor an HTTP status.
    EXPECT_EQ(r.endpointHostname(), "");
    EXPECT_FALSE(r.httpStatus());
  }
}

}  // namespace
}  // namespace yosk::health
