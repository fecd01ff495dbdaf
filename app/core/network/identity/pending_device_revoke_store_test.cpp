/*
 * Checks the stored queue of revokes and the sender that delivers one of them. The store tests run
 * on in-memory secure storage and look both at what readAll returns and at the raw JSON entry. The
 * sender tests answer requests through a fake HTTP client. Both use a manual event loop, so a
 * started operation is finished by running the loop, and timeouts pass in virtual time.
 */
#include "core/network/identity/pending_device_revoke_store.h"

#include <gtest/gtest.h>

#include <date/date.h>
#include <nlohmann/json.hpp>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/network/rpc/service_providers.h"
#include "core/network/testing/fake_http_client.h"
#include "core/network/testing/memory_secure_storage.h"
#include "gen/service_descriptors.h"

namespace yosk::network {
namespace {

using async::testing::settle;

using namespace std::chrono_literals;
using namespace date::literals;

// Midnight UTC with no microseconds, so the stored text ends in ".000Z".
const UtcTime kAt = std::chrono::time_point_cast<std::chrono::microseconds>(date::sys_days(2026_y / 1 / 5));

// The token is derived from the id, so each record's token can be told apart: "a" gets
// "ydt_tok_a".
PendingDeviceRevoke revoke(const std::string& id, int attempts = 0) {
  return PendingDeviceRevoke(id, "ydt_tok_" + id, kAt, attempts);
}

class PendingRevokeStoreTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  testing::ScopedMemorySecureStorage secure;
  SecurePendingDeviceRevokeStore store;

  // Gives "id/attempts" in stored order, so one comparison covers order, count and which version
  // of a record was kept.
  std::vector<std::string> ids() {
    auto all = store.readAll();
    loop.runUntilIdle();
    std::vector<std::string> out;
    for (const auto& r : all.get()) out.push_back(r.deviceId() + "/" + std::to_string(r.attempts()));
    return out;
  }
  // Indexing creates an absent entry, so tests for absence use count() instead.
  std::string& entry() { return secure.storage->entries[kPendingRevokesKey]; }
};

TEST_F(PendingRevokeStoreTest, PutReplacesMovesToTheEndAndKeepsTheLastFive) {
  settle(loop, store.put(revoke("a")));
  settle(loop, store.put(revoke("b")));
  settle(loop, store.put(revoke("a", 1)));
  EXPECT_EQ(ids(), (std::vector<std::string>{"b/0", "a/1"}));
  // The list is b, a before this. After c, d and e it holds five; f makes six, and the oldest, b,
  // is dropped.
  for (const char* id : {"c", "d", "e", "f"}) settle(loop, store.put(revoke(id)));
  EXPECT_EQ(ids(), (std::vector<std::string>{"a/1", "c/0", "d/0", "e/0", "f/0"}));
  auto stored = nlohmann::ordered_json::parse(entry());
  // Parsed as ordered JSON, so the comparison also pins the order of the keys.
  EXPECT_EQ(stored[0].dump(),
            R"({"deviceId":"a","token":"ydt_tok_a","signedOutAt":"2026-01-05T00:00:00.000Z","attempts":1})");
}

TEST_F(PendingRevokeStoreTest, RemoveWritesOnlyWhenSomethingWentAndTheLastOneDeletesTheEntry) {
  settle(loop, store.put(revoke("a")));
  // Taken after the first put, so only writes made by the removals could change it.
  const int writes = secure.storage->writes;
  settle(loop, store.remove("nobody"));
  EXPECT_EQ(secure.storage->writes, writes);
  EXPECT_EQ(secure.storage->deletes, 0);
  // The list is now empty, and the store deletes the key instead of writing "[]".
  settle(loop, store.remove("a"));
  EXPECT_FALSE(secure.storage->entries.count(kPendingRevokesKey));
}

// All four changes start before the loop runs. Run one after another on the shared chain they give
// [a], [a, b], [a, b, c] and [b, c]; if two had read the same starting list, the later write would
// have undone the earlier one.
TEST_F(PendingRevokeStoreTest, ChangesFromSeveralInstancesAtOnceLoseNothing) {
  SecurePendingDeviceRevokeStore other;
  auto a = store.put(revoke("a"));
  auto b = other.put(revoke("b"));
  auto c = store.put(revoke("c"));
  auto gone = other.remove("a");
  loop.runUntilIdle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"b/0", "c/0"}));
  EXPECT_EQ(gone.errorPtr(), nullptr);
}

TEST_F(PendingRevokeStoreTest, AStorageErrorReachesTheCallerAndTheChainGoesOn) {
  secure.storage->failWrites = true;
  auto failed = store.put(revoke("a"));
  secure.storage->failWrites = false;
  auto next = store.put(revoke("b"));
  secure.storage->failWrites = true;  // the first one is still queued: make it fail
  loop.runUntilIdle();
  // The flag is true again by the time the loop runs, so both puts fail, although it was false
  // when the second was started.
  EXPECT_TRUE(async::isError<StateError>(failed.errorPtr()));
  EXPECT_TRUE(async::isError<StateError>(next.errorPtr()));
  secure.storage->failWrites = false;
  // A put after two failures still goes through, and neither failed record shows up beside it.
  settle(loop, store.put(revoke("c")));
  EXPECT_EQ(ids(), std::vector<std::string>{"c/0"});
}

TEST_F(PendingRevokeStoreTest, UnreadableEntriesReadAsEmptyAndAreDeleted) {
  // Text that does not parse, an object and a number all fail the same is-array test.
  for (const char* text : {"not json", R"({"deviceId":"a"})", "42"}) {
    entry() = text;
    EXPECT_TRUE(ids().empty()) << text;
    EXPECT_FALSE(secure.storage->entries.count(kPendingRevokesKey)) << text;
  }
}

TEST_F(PendingRevokeStoreTest, AMalformedRecordIsDroppedAloneAndTheOthersSurvive) {
  auto good = revoke("a").toJson();
  auto other = revoke("c").toJson();
  // Five elements, two of them good: record b has its attempts as a string, and null and 7 are not
  // objects.
  entry() = "[" + good.dump() +
            R"(,{"deviceId":"b","token":"ydt_b","signedOutAt":"2026-01-05T00:00:00Z","attempts":"2"},null,7,)" +
            other.dump() + "]";
  EXPECT_EQ(ids(), (std::vector<std::string>{"a/0", "c/0"}));
  EXPECT_TRUE(secure.storage->entries.count(kPendingRevokesKey));  // reading writes nothing
  settle(loop, store.put(revoke("d")));
  // a, c and d: the put starts from the filtered list, so the three bad elements disappear with
  // its write.
  EXPECT_EQ(nlohmann::json::parse(entry()).size(), 3u);  // the next change writes it out
}

TEST_F(PendingRevokeStoreTest, ARevokeStampedPastYear9999IsKeptWithTheLastWritableTime) {
  // The time read back is one microsecond before the year 10000, that is
  // 9999-12-31T23:59:59.999999Z. The record keeps its place in the queue at the price of a changed
  // time.
  const UtcTime late = std::chrono::time_point_cast<std::chrono::microseconds>(date::sys_days(10000_y / 1 / 2));
  settle(loop, store.put(PendingDeviceRevoke("a", "ydt_tok_a", late)));
  auto all = store.readAll();
  loop.runUntilIdle();
  ASSERT_EQ(all.get().size(), 1u);
  EXPECT_EQ(all.get()[0].signedOutAt(),
            std::chrono::time_point_cast<std::chrono::microseconds>(date::sys_days(10000_y / 1 / 1)) - 1us);
}

TEST_F(PendingRevokeStoreTest, TheEntryHoldsTheTokensButNoTextFormShowsThem) {
  settle(loop, store.put(revoke("a")));
  // The entry must hold the token, since a later sending authenticates with it.
  EXPECT_NE(entry().find("ydt_tok_a"), std::string::npos);
  EXPECT_EQ(revoke("a").toString().find("ydt_tok_a"), std::string::npos);
}

class RevokeSenderTest : public ::testing::Test {
 protected:
  // Runs while loop, client and container still exist, so work left by an unanswered request can
  // finish before they are destroyed.
  void TearDown() override {
    http->settleAll();
    loop.runUntilIdle();
  }
  async::ManualEventLoop loop;
  std::shared_ptr<testing::FakeHttpClient> http = std::make_shared<testing::FakeHttpClient>();
  di::ProviderContainer container{{connectHttpClientProvider.overrideWithValue(http)}};
};

TEST_F(RevokeSenderTest, RevokesWithTheRecordsOwnTokenAndGivesUpAfterFiveSeconds) {
  auto send = container.read(pendingDeviceRevokeSenderProvider);
  auto ok = send(revoke("dev-9"));
  loop.runUntilIdle();
  const auto& request = http->last().request;
  EXPECT_EQ(request.url, "https://api.yosk.music/yosk.music.v1.DeviceService/RevokeDevice");
  // The credential comes from the record itself; the test sets up no signed-in account or current
  // device token.
  EXPECT_EQ(request.headers.get("authorization"), "Device ydt_tok_dev-9");
  music::v1::RevokeDeviceRequest body;
  ASSERT_TRUE(body.ParseFromString(request.body));
  EXPECT_EQ(body.device_id(), "dev-9");
  http->last().reply(200, {{"content-type", "application/proto"}}, "");
  loop.runUntilIdle();
  EXPECT_TRUE(ok.isCompleted());
  EXPECT_EQ(ok.errorPtr(), nullptr);

  auto rejected = send(revoke("dev-8"));
  loop.runUntilIdle();
  http->last().reply(401, {{"content-type", "application/json"}}, R"({"code":"unauthenticated"})");
  loop.runUntilIdle();
  // A refusal reaches the caller as an error, so it can be told from a delivered revoke.
  EXPECT_TRUE(async::isError<ConnectError>(rejected.errorPtr()));

  auto silent = send(revoke("dev-7"));
  // No reply is given here. At 4999 ms the call is still open, and one more millisecond reaches
  // the five-second limit.
  loop.advance(4999ms);
  EXPECT_FALSE(silent.isCompleted());
  loop.advance(1ms);
  EXPECT_TRUE(async::isError<TimeoutError>(silent.errorPtr()));
}

}  // namespace
}  // namespace yosk::network
