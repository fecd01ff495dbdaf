/*
 * Exercises the ordering rules of saves, clears and hydrations against a store slow enough for
 * them to overlap. Each test starts operations, moves virtual time forward, then compares the
 * futures, the stored value and the list of published values.
 */
#include "core/network/identity/persisted_value.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"

namespace yosk::network {
namespace {

using namespace std::chrono_literals;

// An entry whose every operation takes one virtual second.
class SlowStore : public ValueStore<std::string> {
 public:
  std::optional<std::string> value;
  // How many of the next writes fail; each failure uses one up.
  int failWrites = 0;
  int writes = 0;

  async::Future<std::optional<std::string>> read() override {
    co_await async::delay(1s);
    co_return value;
  }
  async::Future<void> write(std::string v) override {
    co_await async::delay(1s);
    // Counted before the failure check, so failed writes are included; clears are not.
    ++writes;
    if (failWrites > 0) {
      --failWrites;
      throw StateError("secure storage unavailable");
    }
    value = std::move(v);
  }
  async::Future<void> clear() override {
    co_await async::delay(1s);
    value.reset();
  }
};

class PersistedValueTest : public ::testing::Test {
 protected:
  async::ManualEventLoop loop;
  std::shared_ptr<SlowStore> store = std::make_shared<SlowStore>();
  std::vector<std::optional<std::string>> published;
  std::shared_ptr<PersistedValue<std::string>> value = PersistedValue<std::string>::create(
      [this] { return store; }, [this](const std::optional<std::string>& v) { published.push_back(v); });
};

// The save runs in the first second and the clear in the next. When the save ends, the generation
// is already 2 and not its own 1, so it publishes nothing.
TEST_F(PersistedValueTest, ASaveFollowedAtOnceByAClearPublishesNoneOnce) {
  auto save = value->save("ydt_a");
  auto clear = value->clear();
  EXPECT_TRUE(value->writeInFlight());
  loop.advance(10s);
  EXPECT_FALSE(save.hasError());
  EXPECT_FALSE(clear.hasError());
  EXPECT_EQ(published, (std::vector<std::optional<std::string>>{std::nullopt}));
  EXPECT_EQ(store->value, std::nullopt);
  EXPECT_FALSE(value->writeInFlight());
}

TEST_F(PersistedValueTest, AHydrationDuringASaveReturnsTheSavedValue) {
  store->value = "ydt_old";
  auto save = value->save("ydt_new");
  // Read and write take equally long. Should the write still be in flight when the read ends,
  // hydrate waits for it and returns the written value.
  auto hydrated = value->hydrate();
  loop.advance(10s);
  ASSERT_TRUE(hydrated.isCompleted());
  EXPECT_EQ(hydrated.get(), "ydt_new");
  // Without a write in flight the read stands.
  store->value = "ydt_elsewhere";
  // The last written value is still "ydt_new", but it does not override a read that met no write.
  auto later = value->hydrate();
  loop.advance(10s);
  EXPECT_EQ(later.get(), "ydt_elsewhere");
}

TEST_F(PersistedValueTest, AFailedSaveRepublishesTheLastGoodValueAndRethrows) {
  auto first = value->save("ydt_a");
  loop.advance(5s);
  store->failWrites = 1;
  auto second = value->save("ydt_b");
  loop.advance(5s);
  EXPECT_EQ(first.errorPtr(), nullptr);
  EXPECT_TRUE(async::isError<StateError>(second.errorPtr()));
  // The second "ydt_a" comes from the failed save, which publishes the last written value again.
  EXPECT_EQ(published, (std::vector<std::optional<std::string>>{"ydt_a", "ydt_a"}));
  EXPECT_EQ(store->value, "ydt_a");
}

TEST_F(PersistedValueTest, AFailedFirstSavePublishesNothing) {
  store->failWrites = 1;
  auto save = value->save("ydt_a");
  loop.advance(5s);
  EXPECT_NE(save.errorPtr(), nullptr);
  // No write has succeeded yet, so there is no known value to fall back on; the in-flight flag is
  // still reset.
  EXPECT_TRUE(published.empty());
  EXPECT_FALSE(value->writeInFlight());
}

}  // namespace
}  // namespace yosk::network
