/*
 * Tests the decoder, the channel client, the inventory and the output identity.
 * EndpointChannelTest runs the inventory over the real method and event channels against a
 * scripted host, which shows that decoding and error delivery work end to end. InventoryTest
 * replaces the channel with the fake, whose pushes are applied at once, to look at labels, stale
 * options and the order of store update and change event. Both drive a virtual loop by hand, so a
 * queued event stays undelivered until the test runs the loop.
 */
#include "features/playback_host/routing/windows_endpoint_inventory.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/platform/channels/event_channel.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/channels/method_channel.h"
#include "core/platform/platform_channels.h"
#include "core/utils/errors.h"
#include "features/playback_host/routing/testing/fake_endpoint_channel.h"

namespace yosk::playback_host {
namespace {

using async::testing::settle;
using async::testing::settleError;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using testing::endpoint;

// Rethrowing is the way to reach the exception behind the pointer; it must not be null and must
// hold a std::exception.
std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// A valid entry by default; the malformed cases are made from it by changing one thing.
EncodableMap entry(const std::string& id, const std::string& label, const std::string& parent = "", bool isDefault = false) {
  return {{"id", id}, {"label", label}, {"hardwareParent", parent}, {"isDefault", isDefault}};
}

// Replaces the value where the key exists and appends a new pair where it does not, so the same
// helper makes both a field of the wrong type and a fifth field.
EncodableMap with(EncodableMap map, const std::string& key, EncodableValue value) {
  for (auto& [k, v] : map) {
    if (k == EncodableValue(key)) {
      v = std::move(value);
      return map;
    }
  }
  map.emplace_back(key, std::move(value));
  return map;
}

EncodableMap without(EncodableMap map, const std::string& key) {
  std::erase_if(map, [&](const auto& kv) { return kv.first == EncodableValue(key); });
  return map;
}

// The app on the virtual loop, over the real channels and codec, against a
// host side the test scripts.
class EndpointChannelTest : public ::testing::Test {
 protected:
  EndpointChannelTest() {
    // The messenger is set for the whole process, so the destructor has to take it out again
    // before this fixture's own messenger is gone. Calls into the app are run as entries of the
    // current loop.
    platform::setPlatformMessenger(&messenger.appEnd(),
                                   [](const std::function<void()>& fn) { async::EventLoop::current().runEntry(fn); });
    // The handler reads hostError and reply when a call arrives, so a test can change them between
    // two refreshes.
    methods.setMethodCallHandler([this](const channels::MethodCall&, channels::MethodResult result) {
      if (hostError) return result.error("endpoint_inventory_failed", "Unable to enumerate Windows audio outputs.");
      result.success(reply);
    });
    // The current reply goes out as soon as the app listens, so a start brings the list twice:
    // once as the method reply and once as the first event. The sink is kept for the test to send
    // more, and is gone after a cancel.
    events.setStreamHandler({[this](const EncodableValue&, std::unique_ptr<channels::EventSink> s) {
                               ++listens;
                               sink = std::move(s);
                               sink->success(reply);
                             },
                             [this](const EncodableValue&) { sink.reset(); }});
  }
  ~EndpointChannelTest() override { platform::setPlatformMessenger(nullptr, {}); }

  // Declared before the messenger, which posts its tasks to it, and so destroyed after it.
  async::ManualEventLoop loop;
  channels::InProcessMessenger messenger{[this](channels::InProcessMessenger::Task t) { loop.post(std::move(t)); }};
  channels::MethodChannel methods{messenger.hostEnd(), kWindowsRenderEndpointsChannel};
  channels::EventChannel events{messenger.hostEnd(), kWindowsRenderEndpointsEventsChannel};
  std::unique_ptr<channels::EventSink> sink;
  EncodableValue reply = EncodableList{EncodableValue(entry("pulse/a", "Speakers", "card-1", true))};
  bool hostError = false;
  int listens = 0;
  OutputRoutingStore store;
};

TEST(WindowsEndpointDecoderTest, RefusesEveryMalformedListWithItsRule) {
  const std::string label256(256, 'x');
  const std::string parent512(512, 'p');
  struct Case {
    const char* name;
    EncodableValue value;
    std::string error;  // empty: accepted
  };
  // The size limits are tested from both sides: a label of 256 and a parent of 512 pass, one
  // character more is refused. The reserved ids are spelled in mixed case to show that case does
  // not matter.
  const std::vector<Case> cases = {
      {"not a list", EncodableMap{}, "Windows endpoint inventory must be a list"},
      {"entry not a map", EncodableList{EncodableValue("x")}, "Windows endpoint entry must be an object"},
      {"integer key", EncodableList{EncodableValue(EncodableMap{{1, "x"}})}, "Windows endpoint field names must be strings"},
      {"fifth key", EncodableList{EncodableValue(with(entry("pulse/a", "A"), "extra", 1))},
       "windows_endpoint has unexpected or missing fields"},
      {"no isDefault", EncodableList{EncodableValue(without(entry("pulse/a", "A"), "isDefault"))},
       "windows_endpoint has unexpected or missing fields"},
      {"isDefault 1", EncodableList{EncodableValue(with(entry("pulse/a", "A"), "isDefault", 1))},
       "Windows endpoint fields are invalid"},
      {"null parent", EncodableList{EncodableValue(with(entry("pulse/a", "A"), "hardwareParent", nullptr))},
       "Windows endpoint fields are invalid"},
      {"default id", EncodableList{EncodableValue(entry("DeFault", "A"))}, "default or automatic endpoint is not allowed"},
      {"auto id", EncodableList{EncodableValue(entry("AUTO", "A"))}, "default or automatic endpoint is not allowed"},
      {"default-device id", EncodableList{EncodableValue(entry("Default-Device", "A"))},
       "default or automatic endpoint is not allowed"},
      {"system-default id", EncodableList{EncodableValue(entry("system-DEFAULT", "A"))},
       "default or automatic endpoint is not allowed"},
      {"id with a trailing blank", EncodableList{EncodableValue(entry("pulse/a ", "A"))},
       "invalid Windows endpoint identifier"},
      {"label of 256", EncodableList{EncodableValue(entry("pulse/a", label256))}, ""},
      {"label of 257", EncodableList{EncodableValue(entry("pulse/a", label256 + "x"))}, "invalid Windows endpoint label"},
      {"empty label", EncodableList{EncodableValue(entry("pulse/a", ""))}, "invalid Windows endpoint label"},
      {"label with a tab", EncodableList{EncodableValue(entry("pulse/a", "A\tB"))}, "invalid Windows endpoint label"},
      {"untrimmed label", EncodableList{EncodableValue(entry("pulse/a", " A"))}, "invalid Windows endpoint label"},
      {"parent of 512", EncodableList{EncodableValue(entry("pulse/a", "A", parent512))}, ""},
      {"parent of 513", EncodableList{EncodableValue(entry("pulse/a", "A", parent512 + "p"))},
       "invalid Windows hardware instance id"},
      {"parent with DEL", EncodableList{EncodableValue(entry("pulse/a", "A", "card\x7f"))},
       "invalid Windows hardware instance id"},
      {"duplicate ids", EncodableList{EncodableValue(entry("pulse/a", "A")), EncodableValue(entry("pulse/a", "B"))},
       "Windows endpoint inventory has duplicate identities"},
      {"one bad among good", EncodableList{EncodableValue(entry("pulse/a", "A")), EncodableValue(entry("auto", "B"))},
       "default or automatic endpoint is not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.error.empty()) {
      // Keeps the limits honest: a decoder that refused too much would fail here.
      EXPECT_NO_THROW(decodeWindowsRenderEndpoints(c.value));
      continue;
    }
    // Caught by hand because the text tells which rule refused the list; a check of the type alone
    // would pass for the wrong rule.
    try {
      decodeWindowsRenderEndpoints(c.value);
      // Without this a list that was accepted by mistake would go unnoticed, as nothing would be
      // thrown.
      ADD_FAILURE() << "accepted";
    } catch (const FormatError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
  // The result keeps the order of the list, b before a, and the empty parent of the first entry
  // comes out as no parent.
  const auto decoded = decodeWindowsRenderEndpoints(
      EncodableList{EncodableValue(entry("pulse/b", "B", "", true)), EncodableValue(entry("pulse/a", "A", "card"))});
  ASSERT_EQ(decoded.size(), 2u);
  EXPECT_EQ(decoded[0], endpoint("b", "B", true));
  EXPECT_EQ(decoded[1], endpoint("a", "A", false, "card"));
}

TEST_F(EndpointChannelTest, ListsAndFollowsTheHostOverTheChannels) {
  auto channel = std::make_shared<WindowsMethodChannelEndpointInventory>();
  WindowsEndpointInventory inventory(store, channel);
  int changes = 0;
  std::vector<std::string> errors;
  auto c = inventory.changes().listen([&](const std::monostate&) { ++changes; });
  auto e = inventory.errors().listen([](const std::monostate&) {}, [&](std::exception_ptr x) { errors.push_back(errorText(x)); });
  settle(loop, inventory.start());
  // The second start gets the finished first run back, so the host still sees one listen.
  settle(loop, inventory.start());
  EXPECT_EQ(listens, 1);
  ASSERT_EQ(inventory.endpoints().size(), 1u);
  EXPECT_EQ(inventory.endpoints()[0], endpoint("a", "Speakers", true, "card-1"));

  // A bad event and a host error go to the error stream; the list stays and
  // the subscription lives on.
  const int before = changes;
  // The first entry is good and the second is not; pulse/b must not show up in the list, since an
  // event is applied whole or not at all.
  sink->success(EncodableList{EncodableValue(entry("pulse/b", "B")), EncodableValue(entry("default", "C"))});
  sink->error("endpoint_inventory_failed", "Unable to enumerate Windows audio outputs.");
  loop.runUntilIdle();
  EXPECT_EQ(errors, (std::vector<std::string>{"default or automatic endpoint is not allowed",
                                              "Unable to enumerate Windows audio outputs."}));
  // Still the list from the start, after two errors in a row.
  EXPECT_EQ(inventory.endpoints().size(), 1u);
  // A good list after the errors proves that the subscription is still open.
  sink->success(EncodableList{EncodableValue(entry("pulse/b", "B"))});
  loop.runUntilIdle();
  // Counted from `before` because the start has changes of its own, from the refresh and from the
  // list sent on listen.
  EXPECT_EQ(changes, before + 1);
  ASSERT_EQ(inventory.endpoints().size(), 1u);
  EXPECT_EQ(inventory.endpoints()[0].id.value(), "pulse/b");
}

TEST_F(EndpointChannelTest, AFailedOrInvalidReplyFailsTheRefreshAndChangesNothing) {
  auto channel = std::make_shared<WindowsMethodChannelEndpointInventory>();
  WindowsEndpointInventory inventory(store, channel);
  // Puts the "Speakers" list in place, which the failures below must leave alone.
  settle(loop, inventory.refresh());
  hostError = true;
  const auto failed = settleError(loop, inventory.refresh());
  ASSERT_TRUE(async::isError<PlatformError>(failed));
  hostError = false;
  // A good entry followed by an integer: the failure comes after the first entry was decoded, and
  // still nothing of this list may be kept.
  reply = EncodableList{EncodableValue(entry("pulse/a", "A", "", 1 == 1)), EncodableValue(7)};
  EXPECT_EQ(errorText(settleError(loop, inventory.refresh())), "Windows endpoint entry must be an object");
  // The start fails in its own refresh and so never gets to the event channel, which the listen
  // count of 0 confirms.
  EXPECT_EQ(errorText(settleError(loop, inventory.start())), "Windows endpoint entry must be an object");
  EXPECT_EQ(listens, 0);
  ASSERT_EQ(inventory.endpoints().size(), 1u);
  EXPECT_EQ(inventory.endpoints()[0].label, "Speakers");
}

class InventoryTest : public ::testing::Test {
 protected:
  // Takes a device through both steps, reserving the endpoint as present and then verifying it, so
  // that the store has a binding whose presence the inventory can change.
  void bind(const std::string& device, const std::string& sink) {
    auto id = PlaybackHostDeviceId::parse(device);
    auto e = WindowsEndpointId::parse("pulse/" + sink);
    store.reserve({id, e}, {e, WindowsEndpointPresence::present});
    store.verifyAndContinue(id, {e});
  }

  async::ManualEventLoop loop;
  OutputRoutingStore store;
  std::shared_ptr<testing::FakeEndpointChannel> channel = std::make_shared<testing::FakeEndpointChannel>();
  // Comes last because it keeps a reference to the store and shares the channel above.
  WindowsEndpointInventory inventory{store, channel};
};

TEST_F(InventoryTest, OptionsAreSortedByLabelAndSharedLabelsAreNumberedInIdOrder) {
  // Given out of order on purpose: b stands before a, yet a gets number 1 because its id sorts
  // first.
  channel->list = {endpoint("usb", "USB Audio"), endpoint("b", "Speakers", true), endpoint("head", "Headphones"),
                   endpoint("a", "Speakers")};
  const auto options = settle(loop, inventory.refresh());
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& o : options) seen.emplace_back(o.endpointId.value(), o.label);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"pulse/head", "Headphones"},
                                                                     {"pulse/a", "Speakers (1)"},
                                                                     {"pulse/b", "Speakers (2)"},
                                                                     {"pulse/usb", "USB Audio"}}));
  // The default flag stays with pulse/b although sorting moved it from second to third place.
  EXPECT_TRUE(options[2].isDefault);
  // optionFor() finds the same numbered option, "Speakers (2)", and not one with the plain label.
  EXPECT_EQ(inventory.optionFor(WindowsEndpointId::parse("pulse/b")), options[2]);
  EXPECT_EQ(inventory.optionFor(WindowsEndpointId::parse("pulse/zz")), std::nullopt);
}

TEST_F(InventoryTest, AStaleSelectionIsRefusedAndIdentitiesFollowTheList) {
  channel->list = {endpoint("a", "Speakers", false, "card-1"), endpoint("b", "Line")};
  settle(loop, inventory.start());
  // Taken while pulse/a is listed and kept beyond the push below, which makes it stale.
  const auto option = *inventory.optionFor(WindowsEndpointId::parse("pulse/a"));
  EXPECT_EQ(inventory.identityFor(option), WindowsOutputIdentity(option.endpointId, "Speakers", "card-1"));
  EXPECT_EQ(inventory.identities().size(), 2u);
  EXPECT_EQ(inventory.identities()[1], WindowsOutputIdentity(WindowsEndpointId::parse("pulse/b"), "Line"));
  channel->push({endpoint("b", "Line")});
  // No loop run is needed before this: the fake hands the list over inside push().
  EXPECT_FALSE(inventory.isCurrentSelection(option));
  // Both calls have to refuse the option with the same text, so they share one check.
  for (const auto& call : std::vector<std::function<void()>>{[&] { inventory.identityFor(option); },
                                                             [&] { inventory.endpointIdFor(option); }}) {
    try {
      call();
      ADD_FAILURE() << "a stale option was accepted";
    } catch (const StateError& e) {
      EXPECT_STREQ(e.what(), "Windows endpoint selection is no longer present");
    }
  }
}

TEST_F(InventoryTest, PresenceReachesTheStoreBeforeTheChangeEvent) {
  bind("p1", "a");
  channel->list = {endpoint("a", "A"), endpoint("b", "B")};
  settle(loop, inventory.start());
  // Changes nothing: the counts below stay at one listing and one subscription.
  settle(loop, inventory.start());
  EXPECT_EQ(channel->subscriptions, 1);
  EXPECT_EQ(channel->calls, 1);
  const auto generation = store.stateFor(PlaybackHostDeviceId::parse("p1"))->generation;

  std::vector<WindowsEndpointPresence> seenAtEvent;
  // Reads the store at the moment the event arrives, which records whether the new presence was
  // already there.
  auto sub = inventory.changes().listen([&](const std::monostate&) {
    seenAtEvent.push_back(store.stateFor(PlaybackHostDeviceId::parse("p1"))->availability.presence);
  });
  channel->push({endpoint("b", "B")});
  // Read before the loop has run: the store already has the new presence while the event is still
  // queued.
  const auto missing = store.stateFor(PlaybackHostDeviceId::parse("p1"));
  EXPECT_EQ(missing->availability.presence, WindowsEndpointPresence::missing);
  // Losing the endpoint raises the generation of the binding as well as changing its presence.
  EXPECT_GT(missing->generation, generation);
  EXPECT_TRUE(seenAtEvent.empty()) << "the change event is delivered later";
  loop.runUntilIdle();
  EXPECT_EQ(seenAtEvent, std::vector{WindowsEndpointPresence::missing});

  // The binding outlives the absence: when the endpoint returns it is present again without a
  // second bind().
  channel->push({endpoint("a", "A")});
  loop.runUntilIdle();
  EXPECT_EQ(store.stateFor(PlaybackHostDeviceId::parse("p1"))->availability.presence, WindowsEndpointPresence::present);
  EXPECT_EQ(seenAtEvent.back(), WindowsEndpointPresence::present);
}

TEST(WindowsOutputIdentityTest, ValidatesAndCompletesOnlyFromTheSameEndpoint) {
  const auto a = WindowsEndpointId::parse("pulse/a");
  const WindowsOutputIdentity bare(a);
  const WindowsOutputIdentity full(a, "Speakers", "card-1");
  // An empty parent counts as none, whereas the empty label further down is refused.
  EXPECT_EQ(WindowsOutputIdentity(a, std::nullopt, "").hardwareParent(), std::nullopt);
  EXPECT_EQ(bare.completedBy(full), full);
  // Only gaps are filled: the identity's own label "Other" stays and just the parent is taken
  // over.
  EXPECT_EQ(WindowsOutputIdentity(a, "Other").completedBy(full), WindowsOutputIdentity(a, "Other", "card-1"));
  EXPECT_EQ(full.completedBy(bare), full);
  // The other identity belongs to pulse/b, so neither its label nor its parent is taken.
  EXPECT_EQ(bare.completedBy(WindowsOutputIdentity(WindowsEndpointId::parse("pulse/b"), "B", "x")), bare);
  EXPECT_EQ(bare.completedBy(std::nullopt), bare);
  EXPECT_THROW(WindowsOutputIdentity(a, ""), FormatError);
  // One character over the limit of 512.
  EXPECT_THROW(WindowsOutputIdentity(a, "A", std::string(513, 'p')), FormatError);
}

}  // namespace
}  // namespace yosk::playback_host
