// The start-up reconciliation over this player's registry and controller and
// the stream authorisation repository's offline lease.
#include "features/player/data/downloads/downloads_reconciliation_ports.h"

#include "core/async/testing/settle.h"
#include "core/network/http/transport_errors.h"
#include "features/player/data/cache/cache_providers.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/downloads/testing/downloads_fixture.h"

namespace yosk::player::downloads {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using testing::downloadTrack;
using Repository = cache::testing::FakeStreamAuthorizationRepository;

// Makes a lease answer for one track. The scheme and origin are the same for every lease built
// here, so tests vary just the id and the key bytes.
cache::StreamAuthorization leased(const std::string& id, std::span<const std::uint8_t> key) {
  cache::StreamAuthorization a;
  a.trackId = id;
  a.contentKey = cache::AuthorizationKey(key);
  a.keyScheme = std::string(cache::kEncryptedKeyScheme);
  a.origin = cache::StreamAuthorizationOrigin::offlineLease;
  return a;
}

class DownloadsReconciliationTest : public testing::DownloadsFixture {
 protected:
  std::shared_ptr<Repository> repository = std::make_shared<Repository>();
};

// Four ids stand for four states. kept is cached and recorded but not pinned; stale is cached and
// pinned but has no record; keyless is cached, pinned and recorded but its key is gone; gone has a
// record and nothing in the cache.
TEST_F(DownloadsReconciliationTest, RecordsArePinnedOrFetchedAgainStalePinsGoAndLostKeysAreLeased) {
  for (const char* id : {"kept", "stale", "keyless"}) ASSERT_EQ(promote(id, 1), "none");
  ASSERT_EQ(settle(manager->pin("dev-1", "stale")), "none");
  ASSERT_EQ(settle(manager->pin("dev-1", "keyless")), "none");
  ASSERT_EQ(settle(vault->remove("keyless")), "none");
  {
    // The records are written through a registry of the test's own before the container starts, so
    // the controller finds them as an earlier run would have left them.
    auto opened = DownloadsRegistry::open(
        storage::deviceRuntimeStorageDirectoryForNamespace(std::string("dev-1"), "downloads"));
    loop.runUntilIdle();
    const auto registry = opened.get();
    for (const char* id : {"kept", "gone", "keyless"}) {
      ASSERT_EQ(settle(registry->put({downloadTrack(id), AudioQuality::mp3128, 1000, {}})), "none");
    }
  }

  // The container gets the same vault object the test holds, so a key leased during reconciliation
  // is the one decryptsWithVaultKey looks for below.
  start({cache::contentKeyVaultProvider.overrideWithValue(vault),
         cache::streamAuthorizationRepositoryProvider.overrideWithValue(
             std::static_pointer_cast<cache::StreamAuthorizationRepository>(repository)),
         downloadsCacheReconciliationPortsOverride()});
  const auto readiness = container->read(cache::cacheReconciliationReadinessProvider);
  loop.runUntilIdle();
  // Reconciliation waits here for the lease answer. kept still has its key, so it is not part of
  // the request.
  ASSERT_EQ(repository->calls.size(), 1u);
  EXPECT_THAT(repository->calls[0]->trackIds, ElementsAre("keyless"));
  repository->calls[0]->leaseAnswer.complete(
      std::vector<cache::StreamAuthorization>{leased("keyless", keyFor("keyless"))});
  // Readiness completes while the fetch of gone is still unanswered, so it does not depend on
  // downloads finishing.
  EXPECT_EQ(settle(readiness->future()), "none");

  EXPECT_THAT(manager->pinnedTrackIdsOf("dev-1"), ElementsAre("kept", "keyless"));
  EXPECT_TRUE(decryptsWithVaultKey("keyless"));
  EXPECT_THAT(downloader->fetchedIds(), ElementsAre("gone")) << "the missing record is fetched again";
  EXPECT_THAT(listed(), ElementsAre("kept", "keyless"));
  downloader->succeed(0);
  loop.runUntilIdle();
  // gone was recorded second and comes back between the other two: the list follows the order of
  // the records, not the order in which fetches end.
  EXPECT_THAT(listed(), ElementsAre("kept", "gone", "keyless"));
}

class OfflineLeasesTest : public testing::DownloadsFixture {
 protected:
  std::shared_ptr<Repository> repository = std::make_shared<Repository>();
  RepositoryOfflineLeases leases{repository};

  // Answers the request with that index, then runs the loop so that follow-up requests exist
  // before the test goes on. at() throws when no such request was made, which catches a wrong
  // order of steps.
  void answer(std::size_t call, const std::vector<std::string>& ids) {
    std::vector<cache::StreamAuthorization> out;
    for (const auto& id : ids) out.push_back(leased(id, keyFor(id)));
    repository->calls.at(call)->leaseAnswer.complete(std::move(out));
    loop.runUntilIdle();
  }
  void refuse(std::size_t call, ConnectCode code) {
    repository->calls.at(call)->leaseAnswer.completeError(ConnectError(code, "refused"));
    loop.runUntilIdle();
  }
  std::vector<std::vector<std::string>> asked() const {
    std::vector<std::vector<std::string>> out;
    for (const auto& c : repository->calls) out.push_back(c->trackIds);
    return out;
  }
};

// Call 0 is the whole batch; calls 1 to 3 are x, y and z on their own. x gets a key, y is refused
// and z is in neither result.
TEST_F(OfflineLeasesTest, ABatchRefusedAsAWholeIsAskedIdByIdAndOnlyTheRefusedIdsCount) {
  auto result = leases.leaseOffline({"x", "y", "z"});
  loop.runUntilIdle();
  refuse(0, ConnectCode::notFound);
  answer(1, {"x"});
  refuse(2, ConnectCode::permissionDenied);
  answer(3, {});  // left out of the answer: neither keyed nor refused
  EXPECT_THAT(asked(), ElementsAre(ElementsAre("x", "y", "z"), ElementsAre("x"), ElementsAre("y"), ElementsAre("z")));
  ASSERT_TRUE(result.isCompleted());
  // Refused ids are part of a normal result, so the future completes without an error.
  ASSERT_FALSE(result.hasError());
  EXPECT_THAT(result.get().refused, ElementsAre("y"));
  ASSERT_EQ(result.get().keys.size(), 1u);
  EXPECT_EQ(result.get().keys.begin()->first, "x");
  EXPECT_TRUE(std::ranges::equal(result.get().keys.begin()->second.bytes(), keyFor("x")));
}

TEST_F(OfflineLeasesTest, OtherFailuresReachTheCallerAndLongListsGoInHundreds) {
  auto failing = leases.leaseOffline({"x", "y"});
  loop.runUntilIdle();
  // A transport error says nothing about the ids, so it is passed on and no request per id
  // follows: the count of calls stays at 1.
  repository->calls[0]->leaseAnswer.completeError(network::SocketError("offline"));
  EXPECT_NE(async::testing::settleError(loop, failing), nullptr);
  EXPECT_EQ(repository->calls.size(), 1u);

  // Clearing the calls makes the indexes below begin at 0 again.
  repository->calls.clear();
  std::vector<std::string> ids;
  // 150 ids make two requests, t0 to t99 and t100 to t149.
  for (int i = 0; i < 150; ++i) ids.push_back("t" + std::to_string(i));
  auto many = leases.leaseOffline(ids);
  loop.runUntilIdle();
  // Three keys are answered in all, two of them for ids in the request, so two are kept. The 148
  // unanswered ids do not count as refused.
  answer(0, {"t0", "not-asked"});
  answer(1, {"t149"});
  ASSERT_EQ(repository->calls.size(), 2u);
  EXPECT_EQ(repository->calls[0]->trackIds.size(), 100u);
  EXPECT_EQ(repository->calls[1]->trackIds.size(), 50u);
  ASSERT_TRUE(many.isCompleted());
  EXPECT_EQ(many.get().keys.size(), 2u) << "ids not asked for are dropped";
  EXPECT_THAT(many.get().refused, IsEmpty());
}

}  // namespace
}  // namespace yosk::player::downloads
