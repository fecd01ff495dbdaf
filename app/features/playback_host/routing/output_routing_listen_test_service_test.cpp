/*
 * Drives the listen test with a real store and inventory, a fake player and a manual clock. The
 * player writes its calls into a journal, which shows both what was played and in which order. The
 * service keeps its default wait, so the two seconds pass only when a test advances the loop.
 */
#include "features/playback_host/routing/output_routing_listen_test_service.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/testing/fake_endpoint_channel.h"

namespace yosk::playback_host {
namespace {

using namespace std::chrono_literals;
using async::testing::settleError;
using testing::endpoint;

// A future without an error gives "", so the tests can compare and print the result without asking
// first.
std::string errorText(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Stands in for the sound: records what it was asked, fails where told.
class FakeDiagnosticPlayer : public QuenzaWindowsDiagnosticPlayer {
 public:
  explicit FakeDiagnosticPlayer(std::vector<std::string>& journal)
      : QuenzaWindowsDiagnosticPlayer(quenza_mpvlink::WindowsRouteRegistry::instance(), nullptr), journal_(journal) {}
  // The journal entry is written before the failure is returned, so a refused activation still
  // shows up as "play".
  async::Future<void> activateAndPlay(WindowsEndpointId endpointId, RoutingGeneration generation) override {
    journal_.push_back("play " + endpointId.value() + " @" + std::to_string(generation.value));
    if (activateError) return async::Future<void>::error(StateError(activateError));
    return async::Future<void>::value();
  }
  async::Future<void> dispose() override {
    journal_.push_back("dispose");
    if (disposeError) return async::Future<void>::error(StateError(disposeError));
    return async::Future<void>::value();
  }
  const char* activateError = nullptr;
  const char* disposeError = nullptr;

 private:
  std::vector<std::string>& journal_;
};

class ListenTestServiceTest : public ::testing::Test {
 protected:
  // The channel's list is filled before the inventory starts, so that "a" and "b" are current
  // selections once start has settled.
  ListenTestServiceTest() {
    channel->list = {endpoint("a", "A"), endpoint("b", "B")};
    async::testing::settle(loop, inventory.start());
  }
  WindowsEndpointOption option(const std::string& sink) {
    return {WindowsEndpointId::parse("pulse/" + sink), sink, false};
  }
  // Whether the endpoint is free for a test of its own right now.
  bool reservable(const std::string& sink) {
    // Takes the reservation and gives it back at once, so asking leaves the endpoint as it was.
    try {
      store.releaseDiagnostic(store.reserveDiagnostic(WindowsEndpointId::parse("pulse/" + sink)));
      return true;
    } catch (const StateError&) {
      return false;
    }
  }

  // The inventory and the service refer to the store, so it must be declared before them and
  // outlive them.
  async::ManualEventLoop loop;
  OutputRoutingStore store;
  std::shared_ptr<testing::FakeEndpointChannel> channel = std::make_shared<testing::FakeEndpointChannel>();
  WindowsEndpointInventory inventory{store, channel};
  std::vector<std::string> journal;
  std::function<void(FakeDiagnosticPlayer&)> script = [](FakeDiagnosticPlayer&) {};
  // The factory reads `script` when a player is made, so a test may replace it after the service
  // was built.
  OutputRoutingListenTestService service{store, inventory, [this] {
                                           auto p = std::make_shared<FakeDiagnosticPlayer>(journal);
                                           script(*p);
                                           return p;
                                         }};
};

TEST_F(ListenTestServiceTest, PlaysTwoSecondsOnTheFreshGenerationThenDisposesAndReleases) {
  auto test = service.listen(option("a"));
  loop.runUntilIdle();
  // The store's counter is still 0, and a diagnostic then plays as generation 1.
  EXPECT_EQ(journal, std::vector<std::string>{"play pulse/a @1"});
  EXPECT_FALSE(reservable("a"));
  // One millisecond short of the 2000 the test must still be running; the next one completes it.
  loop.advance(1999ms);
  EXPECT_FALSE(test.isCompleted());
  loop.advance(1ms);
  loop.runUntilIdle();
  ASSERT_TRUE(test.isCompleted());
  EXPECT_FALSE(test.hasError()) << errorText(test.errorPtr());
  EXPECT_EQ(journal, (std::vector<std::string>{"play pulse/a @1", "dispose"}));
  EXPECT_TRUE(reservable("a"));
}

TEST_F(ListenTestServiceTest, RefusesBoundStaleAndBusyOutputsBeforePlayingAnything) {
  const auto bound = PlaybackHostDeviceId::parse("p1");
  // Binds p1 to "a", which takes the counter from 0 to 1.
  store.reserve({bound, WindowsEndpointId::parse("pulse/a")},
                {WindowsEndpointId::parse("pulse/a"), WindowsEndpointPresence::present});
  EXPECT_EQ(errorText(settleError(loop, service.listen(option("a")))), "Windows endpoint is already reserved");
  // A refused option must not use up a routing generation.
  const auto counter = store.counter();
  EXPECT_EQ(errorText(settleError(loop, service.listen(option("gone")))), "diagnostic endpoint is unavailable");
  EXPECT_EQ(store.counter(), counter);
  EXPECT_TRUE(journal.empty());

  // Two tests on one output at once: the second is refused while the first holds it.
  auto first = service.listen(option("b"));
  EXPECT_EQ(errorText(settleError(loop, service.listen(option("b")))), "Windows endpoint is already reserved");
  loop.advance(2s);
  loop.runUntilIdle();
  EXPECT_FALSE(first.hasError());
  // The journal holds a single pair, so the refused second test never made a sound; @1 is now the
  // generation of p1's route.
  EXPECT_EQ(journal, (std::vector<std::string>{"play pulse/b @1", "dispose"}));
}

TEST_F(ListenTestServiceTest, TheFirstErrorWinsAfterDisposalAndRelease) {
  struct Case {
    const char* activate;
    const char* dispose;
    std::string error;
    std::vector<std::string> journal;
  };
  // When both steps fail, the activation error is reported; a disposal error counts only if
  // nothing failed before it.
  const std::vector<Case> cases = {
      {"refused", nullptr, "refused", {"play pulse/a @1", "dispose"}},
      {"refused", "stop failed", "refused", {"play pulse/a @1", "dispose"}},
      {nullptr, "playback failed", "playback failed", {"play pulse/a @1", "dispose"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    journal.clear();
    // `c` is captured by reference, which works because the player is made within the same pass of
    // the loop.
    script = [&](FakeDiagnosticPlayer& p) {
      p.activateError = c.activate;
      p.disposeError = c.dispose;
    };
    auto test = service.listen(option("a"));
    // After a refused activation the service skips its wait, so this step matters only to the case
    // that plays.
    loop.advance(2s);
    loop.runUntilIdle();
    EXPECT_EQ(errorText(test.errorPtr()), c.error);
    EXPECT_EQ(journal, c.journal);
    EXPECT_TRUE(reservable("a"));
  }
}

}  // namespace
}  // namespace yosk::playback_host
