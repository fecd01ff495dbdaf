/*
 * Checks the rules that turn PulseAudio sinks into endpoint entries, then the channel against a
 * running server. The rule tests pass records straight to buildRenderEndpoints and need no server.
 * The channel tests change the real server with pactl and expect it to offer the sinks
 * yosk_test_a, as the default, and yosk_test_b. Server notices and messenger tasks both land in
 * one UiQueue, which the test's thread drains while it waits, so replies and events arrive only
 * during such a wait.
 */
#include "host/audio_endpoint_channel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "core/platform/channels/in_process_messenger.h"
#include "host/pulse_endpoint_inventory.h"
#include "testing/time_scale.h"

namespace yosk::host {
namespace {

using channels::ByteList;
using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;

// The hardware parent is the card's name when the card index is known: card 0 wins over the first
// sink's bus path. UINT32_MAX matches no card here, so the second sink falls back to its bus path.
// The label falls back to the sink name when the description is empty or nothing of it survives,
// as with the last sink.
TEST(BuildRenderEndpoints, AppliesTheInventoryRules) {
  std::vector<PulseSinkRecord> sinks = {
      {"alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo", 0, "pci-0000:00:1f.3"},
      {"bluez_sink.00_11", "", UINT32_MAX, "/org/bluez/hci0"},
      {"plain", "Loa \xc3\xa2m thanh", 9, ""},
      {"bad_label", "\xff\xfe", UINT32_MAX, ""},
  };
  auto endpoints = buildRenderEndpoints(sinks, "bluez_sink.00_11", {{0, "alsa_card.pci-0000_00_1f.3"}});
  std::vector<RenderEndpoint> expected = {
      {"pulse/alsa_output.pci-0000_00_1f.3.analog-stereo", "Built-in Audio Analog Stereo",
       "alsa_card.pci-0000_00_1f.3", false},
      {"pulse/bluez_sink.00_11", "bluez_sink.00_11", "/org/bluez/hci0", true},
      {"pulse/plain", "Loa \xc3\xa2m thanh", "", false},  // card 9 unknown, no bus path
      {"pulse/bad_label", "bad_label", "", false},
  };
  EXPECT_EQ(endpoints, expected);

  EXPECT_EQ(buildRenderEndpoints({}, "", {}), std::vector<RenderEndpoint>{}) << "no outputs is an empty list";
}

// Whatever a server describes a sink as, the label keeps to the app's rule
// (1 to 256 UTF-16 units, trimmed, no control characters): the app refuses
// the whole list for one label that does not.
TEST(BuildRenderEndpoints, MakesAValidLabelFromAnyDescription) {
  const std::string emoji = "\xf0\x9f\x94\x8a";  // two UTF-16 units
  struct Case {
    const char* name;
    std::string description;
    std::string label;
  };
  // Control characters are removed, not replaced, so "Bar", a tab and "speakers" become one word.
  // Trimming also happens after the cut: 255 letters and a blank make 256 units, and the blank
  // then goes. A surrogate pair is never split: 255 letters plus the emoji would be 257 units, so
  // the emoji is dropped whole, while 254 plus 2 just fits and only the "z" is lost.
  const std::vector<Case> cases = {
      {"a trailing blank", "JBL Flip 5 ", "JBL Flip 5"},
      {"blanks around", " \t Odd speaker \xc2\xa0", "Odd speaker"},
      {"control characters", "Bar\tspeakers\n\x7f\xc2\x85 left", "Barspeakers left"},
      {"ill-formed UTF-8", "Loa\xff \xc3\xa2m", "Loa \xc3\xa2m"},
      {"only blanks", "   ", "sink_name"},
      {"only control characters", "\x01\x02", "sink_name"},
      {"longer than 256 units", std::string(300, 'x'), std::string(256, 'x')},
      {"blank at the cut", std::string(255, 'x') + " y", std::string(255, 'x')},
      {"a pair across the cut", std::string(255, 'x') + emoji, std::string(255, 'x')},
      {"a pair before the cut", std::string(254, 'x') + emoji + "z", std::string(254, 'x') + emoji},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same text serves as description and as bus path, with no card, so one record tests the
    // label and the hardware parent together.
    const auto endpoints = buildRenderEndpoints({{"sink_name", c.description, UINT32_MAX, c.description}}, "", {});
    ASSERT_EQ(endpoints.size(), 1u);
    EXPECT_EQ(endpoints[0].label, c.label);
    // The hardware parent keeps to the same rule, up to 512 units.
    if (c.description.size() < 256) {
      // The parent has no fallback: where the label becomes the sink name, the parent stays empty.
      // Longer descriptions are left out because the two limits, 256 and 512, would cut them
      // differently.
      EXPECT_EQ(endpoints[0].hardwareParent, c.label == "sink_name" ? "" : c.label);
    }
  }
  const auto longParent = buildRenderEndpoints({{"s", "S", UINT32_MAX, std::string(600, 'p')}}, "", {});
  ASSERT_EQ(longParent.size(), 1u);
  EXPECT_EQ(longParent[0].hardwareParent, std::string(512, 'p'));
}

// A sink the app could never open is left out; the others stay listed.
TEST(BuildRenderEndpoints, SkipsSinksTheAppWouldRefuse) {
  // 255 characters is the longest name accepted; the list below also holds one of 256, which is
  // refused.
  const std::string longest(255, 'n');
  const std::vector<PulseSinkRecord> sinks = {
      {"kept.first", "First", UINT32_MAX, ""},
      {"", "no name", UINT32_MAX, ""},
      {"\xc0\xaf", "not UTF-8", UINT32_MAX, ""},
      {"with space", "blank", UINT32_MAX, ""},
      {"loa_\xc3\xa2m", "non-ASCII", UINT32_MAX, ""},
      {"a/b", "slash", UINT32_MAX, ""},
      {"quote\"", "quote", UINT32_MAX, ""},
      {std::string(256, 'n'), "too long", UINT32_MAX, ""},
      {"auto_null", "Dummy Output", UINT32_MAX, ""},
      {longest, "Longest", UINT32_MAX, ""},
      {"Kept-2:x_y.z", "Second", UINT32_MAX, ""},
  };
  std::vector<std::string> skipped;
  // The default named here is itself a refused sink. No other entry may take over the flag, so the
  // list ends up without a default.
  auto endpoints = buildRenderEndpoints(sinks, "with space", {}, [&](const std::string& name) {
    skipped.push_back(name);
  });
  std::vector<std::string> ids;
  for (const auto& e : endpoints) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"pulse/kept.first", "pulse/" + longest, "pulse/Kept-2:x_y.z"}));
  for (const auto& e : endpoints) EXPECT_FALSE(e.isDefault) << "the default was a skipped sink";
  // Each refused name is reported; the stand-in sink is no output, not a fault.
  EXPECT_EQ(skipped, (std::vector<std::string>{"", "\xc0\xaf", "with space", "loa_\xc3\xa2m", "a/b", "quote\"",
                                               std::string(256, 'n')}));

  EXPECT_EQ(buildRenderEndpoints({{"auto_null", "Dummy Output", UINT32_MAX, ""}}, "auto_null", {}),
            std::vector<RenderEndpoint>{})
      << "a server with only its stand-in sink has no output";
}

TEST(EncodeRenderEndpoints, EachEntryHasExactlyTheFourKeys) {
  // The comparison covers the whole map, so an extra key fails the test just as a missing one
  // does.
  EncodableValue v = encodeRenderEndpoints({{"pulse/a", "A", "card", true}});
  EXPECT_EQ(v, EncodableValue(EncodableList{EncodableMap{
                   {"id", "pulse/a"}, {"label", "A"}, {"hardwareParent", "card"}, {"isDefault", true}}}));
}

// A UI thread of our own: posts from the inventory's thread land in a queue
// that the test drains while it waits.
class UiQueue {
 public:
  // Called from the inventory's thread as well as the test's. The inner block releases the mutex
  // before the notification, so the woken thread does not have to wait for it.
  void post(std::function<void()> f) {
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(f));
    }
    cv_.notify_all();
  }
  // Runs tasks one at a time on the calling thread and asks done() before each. The deadline is
  // fixed once for the whole wait, not renewed per task. A condition that is never true turns this
  // into "keep handling tasks for that long", which the tests use to show that nothing arrives.
  bool runUntil(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + yosk::testing::scaled(timeout);
    while (!done()) {
      std::unique_lock lock(mutex_);
      if (!cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return done();
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      // The task runs without the lock because it may post again, and locking a std::mutex twice
      // on one thread would deadlock.
      lock.unlock();
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// The trailing newline is cut off because callers put the module index printed by load-module
// straight into a later unload-module command.
std::string pactl(const std::string& args) {
  std::string out;
  FILE* p = popen(("pactl " + args + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The result points into the given list and is valid only as long as that list lives. It is null
// when the value is not a list, as well as when no entry has the id.
const EncodableMap* entryFor(const EncodableValue& list, const std::string& id) {
  const auto* entries = list.getIf<EncodableList>();
  if (!entries) return nullptr;
  for (const auto& e : *entries) {
    const auto* idValue = e.find("id");
    const auto* text = idValue ? idValue->getIf<std::string>() : nullptr;
    if (text && *text == id) return e.getIf<EncodableMap>();
  }
  return nullptr;
}

// A missing key and a value that is not a bool both count as not default.
bool isDefault(const EncodableMap& entry) {
  for (const auto& [k, v] : entry) {
    const auto* key = k.getIf<std::string>();
    const bool* flag = v.getIf<bool>();
    if (key && *key == "isDefault") return flag && *flag;
  }
  return false;
}

// Runs the real channel and inventory with a messenger between them and the test. ui_ is declared
// first and so destroyed last, because the messenger and the channel both post into it.
class EndpointChannelTest : public ::testing::Test {
 protected:
  void start(std::string server = {}) {
    channel_ = std::make_unique<AudioEndpointChannel>(messenger_.hostEnd(),
                                                      std::make_unique<PulseEndpointInventory>(std::move(server)),
                                                      [this](std::function<void()> f) { ui_.post(std::move(f)); });
    // Takes the app's side of the event channel and keeps every envelope, errors included. It is
    // installed before a test can send "listen", so the first list is not missed.
    messenger_.appEnd().setMessageHandler(kEndpointsEventsChannel, [this](ByteList bytes, channels::BinaryReply) {
      events_.push_back(channels::StandardMethodCodec::decodeEnvelope(bytes));
    });
  }
  void TearDown() override {
    // Stops the server's notices while the queue they post to still exists. The channel's
    // destructor then calls Dispose a second time, which does nothing.
    if (channel_) channel_->Dispose();
  }
  MethodReply call(const std::string& channel, const std::string& method, EncodableValue args = {}) {
    // The optional tells "no reply yet" from a reply. After a timeout the expectation fails and
    // the caller gets a default MethodReply.
    std::optional<MethodReply> reply;
    channels::MethodChannel(messenger_.appEnd(), channel)
        .invokeMethod(method, std::move(args), [&](MethodReply r) { reply = std::move(r); });
    EXPECT_TRUE(ui_.runUntil([&] { return reply.has_value(); }));
    return reply.value_or(MethodReply{});
  }
  bool waitForEvent(const std::function<bool(const channels::Envelope&)>& matches) {
    // Each wait starts at the first event of the test, so one that came in during an earlier
    // call() still counts. Between polls the index is kept, so no event is tested twice in one
    // wait.
    std::size_t seen = 0;
    return ui_.runUntil([&] {
      for (; seen < events_.size(); ++seen) {
        if (matches(events_[seen])) return true;
      }
      return false;
    });
  }

  UiQueue ui_;
  channels::InProcessMessenger messenger_{[this](channels::InProcessMessenger::Task t) { ui_.post(std::move(t)); }};
  std::unique_ptr<AudioEndpointChannel> channel_;
  std::vector<channels::Envelope> events_;
};

TEST_F(EndpointChannelTest, ListsTheServersSinks) {
  start();
  // The argument map is there to show that the method ignores what it is given.
  MethodReply reply = call(kEndpointsChannel, "listRenderEndpoints", EncodableMap{{"ignored", true}});
  ASSERT_EQ(reply.kind, MethodReply::Kind::success);
  const EncodableMap* a = entryFor(reply.value, "pulse/yosk_test_a");
  const EncodableMap* b = entryFor(reply.value, "pulse/yosk_test_b");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, (EncodableMap{{"id", "pulse/yosk_test_a"},
                              {"label", "Test output A"},
                              {"hardwareParent", ""},
                              {"isDefault", true}}));
  EXPECT_FALSE(isDefault(*b));
  EXPECT_EQ(call(kEndpointsChannel, "other").kind, MethodReply::Kind::notImplemented);
}

TEST_F(EndpointChannelTest, AddRemoveAndDefaultChangesReachTheListener) {
  start();
  ASSERT_EQ(call(kEndpointsEventsChannel, "listen").kind, MethodReply::Kind::success);
  ASSERT_TRUE(waitForEvent([](const auto& e) { return e.success && entryFor(e.value, "pulse/yosk_test_a"); }));

  const std::string sink = "host_endpoint_tests_c";
  std::string module = pactl("load-module module-null-sink sink_name=" + sink);
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(waitForEvent([&](const auto& e) { return e.success && entryFor(e.value, "pulse/" + sink); }));

  // No sink comes or goes here; only the isDefault flags move. The check for repeated lists must
  // therefore treat a changed flag as a change.
  pactl("set-default-sink " + sink);
  EXPECT_TRUE(waitForEvent([&](const auto& e) {
    const EncodableMap* c = e.success ? entryFor(e.value, "pulse/" + sink) : nullptr;
    const EncodableMap* a = e.success ? entryFor(e.value, "pulse/yosk_test_a") : nullptr;
    return c && a && isDefault(*c) && !isDefault(*a);
  }));
  // Later tests expect yosk_test_a to be the default again.
  pactl("set-default-sink yosk_test_a");

  pactl("unload-module " + module);
  EXPECT_TRUE(waitForEvent([&](const auto& e) {
    return e.success && !entryFor(e.value, "pulse/" + sink) && entryFor(e.value, "pulse/yosk_test_a");
  }));

  // After cancel, changes reach nobody.
  ASSERT_EQ(call(kEndpointsEventsChannel, "cancel").kind, MethodReply::Kind::success);
  std::size_t before = events_.size();
  module = pactl("load-module module-null-sink sink_name=" + sink);
  // One second of handling tasks gives a stray event the time to arrive and be counted.
  ui_.runUntil([] { return false; }, std::chrono::seconds(1));
  pactl("unload-module " + module);
  EXPECT_EQ(events_.size(), before);
}

TEST_F(EndpointChannelTest, ASinkThatStartsPlayingSendsTheListenerNothing) {
  start();
  const std::string sink = "host_endpoint_tests_playing";
  // The sink is loaded before listening, so the listener's first list already holds it and its
  // arrival is not a change to report.
  std::string module = pactl("load-module module-null-sink sink_name=" + sink);
  ASSERT_FALSE(module.empty());
  ASSERT_EQ(call(kEndpointsEventsChannel, "listen").kind, MethodReply::Kind::success);
  ASSERT_TRUE(waitForEvent([&](const auto& e) { return e.success && entryFor(e.value, "pulse/" + sink); }));
  // Lets late notices about the new sink settle before the count is taken; otherwise they would
  // look like events caused by playing. The shell command below ends in "true" because timeout
  // reports a failure whenever it has to stop pacat.
  ui_.runUntil([] { return false; }, std::chrono::seconds(1));
  const std::size_t before = events_.size();

  // A stream runs on the sink and ends: the server reports the sink's state, not a new list.
  EXPECT_EQ(std::system(("timeout 1 pacat --device=" + sink + " /dev/zero >/dev/null 2>&1; true").c_str()), 0);
  ui_.runUntil([] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(events_.size(), before);
  pactl("unload-module " + module);
  // Every earlier event lists this sink, since it was there before the listener, so only a new
  // event can match.
  EXPECT_TRUE(waitForEvent([&](const auto& e) { return e.success && !entryFor(e.value, "pulse/" + sink); }))
      << "a real change still reaches the listener";
}

// The server's stand-in sink ("auto_null", loaded when nothing else plays)
// is neither listed nor counted for the audio output status.
TEST(PulseEndpointInventoryOnServer, TheStandInSinkIsNoOutput) {
  PulseEndpointInventory inventory;
  // Counting first makes the test independent of how many real outputs the server has.
  const auto before = inventory.countOutputs();
  ASSERT_TRUE(before);
  const std::string module = pactl("load-module module-null-sink sink_name=auto_null");
  ASSERT_FALSE(module.empty());
  // Makes sure the server really has a sink of that name; without it the checks below would prove
  // nothing.
  ASSERT_NE(pactl("list short sinks").find("auto_null"), std::string::npos);
  const auto listed = inventory.collect();
  const auto counted = inventory.countOutputs();
  // Unloaded before the checks, because a failing ASSERT leaves the test at once and the module
  // would stay on the server.
  pactl("unload-module " + module);
  ASSERT_TRUE(listed);
  for (const auto& e : *listed) EXPECT_NE(e.id, "pulse/auto_null");
  EXPECT_EQ(counted, before);
  // The count and the list must leave out the same sinks, or the output status would disagree with
  // what the app can choose from.
  EXPECT_EQ(counted, listed->size());
}

TEST_F(EndpointChannelTest, AServerThatIsNotThereFailsEveryCallAndListen) {
  // No socket exists at this path. Creating the channel still works; the failure shows up only
  // when the list is asked for.
  start("unix:/nonexistent/yosk/native");
  MethodReply reply = call(kEndpointsChannel, "listRenderEndpoints");
  ASSERT_EQ(reply.kind, MethodReply::Kind::error);
  EXPECT_EQ(reply.error.code, "endpoint_inventory_failed");
  EXPECT_EQ(reply.error.message, "Unable to enumerate Windows audio outputs.");
  EXPECT_TRUE(reply.error.details.isNull());
  // The failure reaches a listener as an error event on the stream, with the same code as the
  // method reply above.
  call(kEndpointsEventsChannel, "listen");
  ASSERT_TRUE(waitForEvent([](const auto& e) { return !e.success; }));
  EXPECT_EQ(events_.back().error.code, "endpoint_inventory_failed");
}

}  // namespace
}  // namespace yosk::host
