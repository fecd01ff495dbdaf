/*
 * Exercises the activation rules, the registry's key life cycle and the JSON form of a trace. The
 * fixture subscribes to the registry before a test body runs, so its list receives all the traces,
 * but only once the manual loop is run. Tests that check traces therefore act first, call
 * runUntilIdle, and then read the list by position. The two helpers build an activation and the
 * request that matches it, and tests alter one of them to provoke a refusal.
 */
#include "quenza_mpvlink/windows_route_registry.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"

namespace yosk::quenza_mpvlink {
namespace {

// The values are given in the field order of the struct, so reordering its fields would break
// this. The defaults form a valid activation, and tests vary the key, player and generation.
WindowsRouteActivation activation(const std::string& key, const std::string& player = "p1",
                                  std::int64_t generation = 3) {
  return {"dev-1", player, key, "pulse/yosk_test_a", generation, "YOSK ZUV — Bar"};
}

// Copies just the four values that consume looks at. The owner and the session name are not part
// of the match.
quenza::InitRequest requestFor(const WindowsRouteActivation& a) {
  quenza::InitRequest r;
  r.id = a.playerId;
  r.windowsActivationKey = a.activationKey;
  r.windowsOutputEndpointId = a.outputEndpointId;
  r.windowsRoutingGeneration = a.routingGeneration;
  return r;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Only the subscription needs an initializer, because it uses the registry and the trace list,
  // both declared above it and so already built.
  RegistryTest()
      : sub(registry.traces().listen([this](const WindowsRouteTrace& t) { traces.push_back(t); })) {}

  // Refuses the request, returning the platform error's code.
  std::string refusalOf(const quenza::InitRequest& r) {
    try {
      registry.consume(r);
    } catch (const PlatformError& e) {
      return e.code();
    }
    // Reached only when consume did not throw. The word differs from the registry's codes, so a
    // comparison with an expected code fails clearly.
    return "accepted";
  }

  // The order of these members matters: the loop is built first and destroyed last, and the
  // subscription goes away before the list its callback writes to.
  async::ManualEventLoop loop;
  WindowsRouteRegistry registry;
  std::vector<WindowsRouteTrace> traces;
  async::Subscription sub;
};

TEST(RouteActivationTest, ValidationTable) {
  struct Case { WindowsRouteActivation a; std::string message; std::string name; };
  auto base = activation("k");
  auto with = [&](auto f) {
    auto a = base;
    f(a);
    return a;
  };
  // An empty message means the activation must be accepted. The row with both an empty key and
  // generation 0 expects the key message, which pins the order of the rules.
  const std::vector<Case> cases = {
      {base, "", ""},
      {with([](auto& a) { a.outputEndpointId = "pulse/Alsa_Output.PCI-0000:00.analog-stereo"; }), "", ""},
      {with([](auto& a) { a.owner = ""; }), "owner, playerId and key must not be empty", ""},
      {with([](auto& a) { a.playerId = ""; }), "owner, playerId and key must not be empty", ""},
      {with([](auto& a) { a.activationKey = ""; a.routingGeneration = 0; }),
       "owner, playerId and key must not be empty", ""},
      {with([](auto& a) { a.audioSessionName = "   "; }), "audioSessionName must not be blank", ""},
      {with([](auto& a) { a.outputEndpointId = "Pulse/yosk_test_a"; }),
       "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {with([](auto& a) { a.outputEndpointId = "yosk_test_a"; }),
       "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {with([](auto& a) { a.outputEndpointId = "pulse/"; }),
       "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {with([](auto& a) { a.outputEndpointId = "pulse/a b"; }),
       "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {with([](auto& a) { a.outputEndpointId = "auto"; }),
       "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {with([](auto& a) { a.outputEndpointId = "pulse/a\n"; }),
       "outputEndpointId must be an exact WASAPI endpoint ID", ""},
      {with([](auto& a) { a.routingGeneration = 0; }), "must be positive", "routingGeneration"},
      {with([](auto& a) { a.routingGeneration = -5; }), "must be positive", "routingGeneration"},
      {with([](auto& a) { a.routingGeneration = 1; }), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a.outputEndpointId + " " + c.message);
    try {
      c.a.validate();
      // Also catches a missing refusal: if validate returns for a row that expects an error, the
      // message is not empty and this fails.
      EXPECT_EQ(c.message, "");
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.name(), c.name);
    }
  }
}

TEST_F(RegistryTest, IssueAndConsumeOnce) {
  auto a = activation("k1");
  registry.issue(a);
  EXPECT_TRUE(traces.empty());  // delivered asynchronously, never inside the call
  EXPECT_EQ(registry.consume(requestFor(a)), a);
  // The same request that was just accepted is now refused by its key alone.
  EXPECT_EQ(refusalOf(requestFor(a)), "windows_route_consumed");
  loop.runUntilIdle();
  // One trace each for the issue, the accepted request and the refused one.
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[0].stage, "issued");
  EXPECT_FALSE(traces[0].playerId);
  EXPECT_EQ(traces[1].stage, "init_request");
  EXPECT_EQ(traces[1].playerId, "p1");
  EXPECT_EQ(traces[2].stage, "rejected");
  EXPECT_EQ(traces[2].owner, "dev-1");  // a consumed key still names its owner
  EXPECT_EQ(traces[2].detail, "windows_route_consumed");
}

// Each row changes one field of a request that would otherwise be accepted, so the code it gets
// can come only from that field.
TEST_F(RegistryTest, RefusalsTable) {
  auto a = activation("k1");
  registry.issue(a);
  struct Case { std::string name; std::function<void(quenza::InitRequest&)> change; std::string code; std::string message; };
  const std::vector<Case> cases = {
      {"no key", [](auto& r) { r.windowsActivationKey.reset(); }, "windows_route_missing",
       "InitRequest omitted a required Windows route activation."},
      {"no endpoint", [](auto& r) { r.windowsOutputEndpointId.reset(); }, "windows_route_missing",
       "InitRequest omitted a required Windows route activation."},
      {"no generation", [](auto& r) { r.windowsRoutingGeneration.reset(); },
       "windows_route_missing", "InitRequest omitted a required Windows route activation."},
      {"other player", [](auto& r) { r.id = "p2"; }, "windows_route_mismatch",
       "InitRequest did not match its Windows route activation."},
      {"other endpoint", [](auto& r) { r.windowsOutputEndpointId = "pulse/yosk_test_b"; },
       "windows_route_mismatch", "InitRequest did not match its Windows route activation."},
      {"endpoint case", [](auto& r) { r.windowsOutputEndpointId = "pulse/YOSK_TEST_A"; },
       "windows_route_mismatch", "InitRequest did not match its Windows route activation."},
      {"other generation", [](auto& r) { r.windowsRoutingGeneration = 4; },
       "windows_route_mismatch", "InitRequest did not match its Windows route activation."},
      {"unknown key", [](auto& r) { r.windowsActivationKey = "zz"; }, "windows_route_mismatch",
       "InitRequest did not match its Windows route activation."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = requestFor(a);
    // The request is built afresh for each row, so changes do not add up.
    c.change(r);
    try {
      registry.consume(r);
      ADD_FAILURE() << "accepted";
    } catch (const PlatformError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_STREQ(e.what(), c.message.c_str());
    }
  }
  // None of the refusals used the activation up.
  EXPECT_EQ(registry.pendingCount(), 1u);
  // The unchanged request still succeeds after eight refusals, so a wrong request cannot spoil the
  // activation for the right player.
  EXPECT_NO_THROW(registry.consume(requestFor(a)));
  loop.runUntilIdle();
  // One issued trace, eight refusals and one accepted request make ten. The refusal of the row at
  // index n is therefore at traces[n + 1], which the positions below rely on.
  ASSERT_EQ(traces.size(), 1 + cases.size() + 1);
  // Without a key there is nothing to look the owner up by, yet the generation the request did
  // carry is still reported.
  auto& missing = traces[1];
  EXPECT_EQ(missing.owner, "unknown");
  EXPECT_EQ(missing.activationKey, "");
  EXPECT_EQ(missing.generation, 3);
  // Here the key is present and was issued, so the owner is found even though the generation is
  // missing and shows as -1.
  auto& noGeneration = traces[3];
  EXPECT_EQ(noGeneration.generation, -1);
  EXPECT_EQ(noGeneration.owner, "dev-1");
  // The last row. A key that was never issued is reported as it came, with no known owner.
  auto& unknownKey = traces[8];
  EXPECT_EQ(unknownKey.owner, "unknown");
  EXPECT_EQ(unknownKey.activationKey, "zz");
}

TEST_F(RegistryTest, IssueLimits) {
  // Fills all the places with k0 to k255, so the next issue has to fail on the limit although its
  // key is new.
  for (int i = 0; i < 256; ++i) registry.issue(activation("k" + std::to_string(i)));
  try {
    registry.issue(activation("fresh"));
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Too many pending Windows route activations.");
  }
  // An abandoned load gives its place back.
  registry.withdraw(activation("k0"));
  // Withdrawing k0 left 255 pending, so this takes the last place again and the count returns to
  // 256.
  EXPECT_NO_THROW(registry.issue(activation("fresh")));
  registry.withdraw(activation("k1", "another-player"));  // not the same activation
  EXPECT_EQ(registry.pendingCount(), 256u);
}

TEST_F(RegistryTest, KeyReuseAndForgetting) {
  auto first = activation("first");
  registry.issue(first);
  // The key is still pending here. The second attempt below comes after it was consumed, and both
  // have to fail.
  EXPECT_THROW(registry.issue(first), StateError);
  registry.consume(requestFor(first));
  try {
    registry.issue(first);
    FAIL();
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "Activation key already exists.");
  }
  registry.withdraw(first);  // consumed: nothing to withdraw
  EXPECT_TRUE(registry.isConsumed("first"));
  // Together with "first" this makes 513 consumed keys, one more than are remembered. Only "first"
  // is dropped, and c0 becomes the oldest one kept. Each key is consumed at once, so the limit on
  // pending activations is not reached.
  for (int i = 0; i < 512; ++i) {
    auto a = activation("c" + std::to_string(i));
    registry.issue(a);
    registry.consume(requestFor(a));
  }
  EXPECT_FALSE(registry.isConsumed("first"));
  EXPECT_TRUE(registry.isConsumed("c0"));
  // Once forgotten, a used key looks like one that was never issued, so the code changes from
  // consumed to mismatch.
  EXPECT_EQ(refusalOf(requestFor(first)), "windows_route_mismatch");
  EXPECT_NO_THROW(registry.issue(first));  // forgotten keys may be issued again
}

TEST_F(RegistryTest, ReportsAndLateListeners) {
  auto a = activation("k");
  registry.issue(a);
  std::vector<std::string> late;
  // Subscribes after the issue but before the loop has run. The issued trace is still undelivered
  // then, and this listener must not get it.
  auto lateSub = registry.traces().listen([&](const WindowsRouteTrace& t) { late.push_back(t.stage); });
  // The activation is never consumed in this test; the reports are emitted all the same.
  registry.acknowledged(a, "p1");
  registry.rejected(a, "p1", std::make_exception_ptr(TimeoutError()));
  registry.rejected(a, "p1", std::make_exception_ptr(StateError("x")));
  registry.rejected(a, "p1", std::make_exception_ptr(PlatformError("error", "x")));
  registry.invalidated(a, "p1", "native output changed");
  loop.runUntilIdle();
  EXPECT_EQ(late, (std::vector<std::string>{"endpoint_acknowledged", "rejected", "rejected",
                                            "rejected", "route_invalidated"}));
  // The fixture's list has the issued trace in front, so the five reports start at index 1 and the
  // first rejection is at 2.
  ASSERT_EQ(traces.size(), 6u);
  EXPECT_EQ(traces[2].detail, "TimeoutError");
  EXPECT_EQ(traces[3].detail, "StateError");
  EXPECT_EQ(traces[4].detail, "PlatformError");
  EXPECT_EQ(traces[5].detail, "native output changed");
  EXPECT_EQ(traces[5].generation, 3);
  EXPECT_EQ(traces[5].owner, "dev-1");
}

TEST(RouteTraceTest, JsonForm) {
  using namespace std::chrono;
  // The owner "dev" is set but must not appear in the text expected below.
  WindowsRouteTrace t{system_clock::time_point(milliseconds(1'700'000'000'123)), "issued", "dev",
                      "key", 9, std::nullopt, std::nullopt};
  EXPECT_EQ(t.toJson().dump(),
            R"({"at":"2023-11-14T22:13:20.123Z","stage":"issued","activationKey":"key",)"
            R"("generation":9,"playerId":null,"detail":null})");
  // Adds 45 microseconds to the 123 milliseconds, which must show as "045" with its leading zero.
  t.at += microseconds(45);
  t.playerId = "p";
  t.detail = "d";
  EXPECT_EQ(t.toJson().dump(),
            R"({"at":"2023-11-14T22:13:20.123045Z","stage":"issued","activationKey":"key",)"
            R"("generation":9,"playerId":"p","detail":"d"})");
  // A whole second still prints three zeros for the milliseconds.
  t.at = system_clock::time_point(seconds(0));
  EXPECT_EQ(t.toJson()["at"], "1970-01-01T00:00:00.000Z");
}

}  // namespace
}  // namespace yosk::quenza_mpvlink
