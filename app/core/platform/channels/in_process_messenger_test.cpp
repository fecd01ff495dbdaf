/*
 * Drives both ends of the messenger from a queue that the tests empty by hand, so they decide when
 * deliveries happen. The scheduler only stores tasks; a test makes its calls, drains the queue and
 * then checks what its callbacks collected. Covered are round trips, absent handlers, malformed
 * bytes, replaced event listeners and tasks that outlive the messenger.
 */
#include "core/platform/channels/in_process_messenger.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/platform/channels/event_channel.h"
#include "core/platform/channels/method_channel.h"

namespace yosk::channels {
namespace {

class MessengerTest : public ::testing::Test {
 protected:
  // Also runs the tasks that tasks add, since handling a request queues its reply. Each one is
  // taken off the queue before it runs, because it may push to that same queue.
  void drain() {
    while (!queue_.empty()) {
      auto task = std::move(queue_.front());
      queue_.pop_front();
      task();
    }
  }

  std::deque<InProcessMessenger::Task> queue_;
  // Declared after queue_ and so destroyed before it, while the queue its scheduler writes to
  // still exists.
  InProcessMessenger messenger_{[this](InProcessMessenger::Task t) { queue_.push_back(std::move(t)); }};
};

TEST_F(MessengerTest, CallsAndRepliesTravelBothWaysAndNeverSynchronously) {
  MethodChannel host(messenger_.hostEnd(), "co.yosk.music/test");
  MethodChannel app(messenger_.appEnd(), "co.yosk.music/test");
  host.setMethodCallHandler([](const MethodCall& call, MethodResult result) {
    if (call.method == "echo") return result.success(call.arguments);
    if (call.method == "fail") return result.error("window_unavailable", "The application window is unavailable.");
    // Returning destroys the result, whose destructor sends the "not implemented" reply expected
    // in replies[2].
    if (call.method == "drop") return;  // never answered
    result.notImplemented();
  });
  // Echoes the method name, so the host's own call can be recognised by its value among the
  // replies.
  app.setMethodCallHandler([](const MethodCall& call, MethodResult result) { result.success(call.method); });

  std::vector<MethodReply> replies;
  auto collect = [&](MethodReply r) { replies.push_back(std::move(r)); };
  app.invokeMethod("echo", EncodableMap{{"active", true}}, collect);
  app.invokeMethod("fail", nullptr, collect);
  app.invokeMethod("drop", nullptr, collect);
  app.invokeMethod("other", nullptr, collect);
  host.invokeMethod("requestClose", nullptr, collect);
  // All five requests are only queued here; not even a handler has run.
  EXPECT_TRUE(replies.empty());
  drain();

  // Replies arrive in call order, as every handler here answers, or drops its result, before it
  // returns.
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(replies[0].kind, MethodReply::Kind::success);
  EXPECT_EQ(replies[0].value, (EncodableValue(EncodableMap{{"active", true}})));
  EXPECT_EQ(replies[1].kind, MethodReply::Kind::error);
  EXPECT_EQ(replies[1].error.code, "window_unavailable");
  EXPECT_EQ(replies[2].kind, MethodReply::Kind::notImplemented);
  EXPECT_EQ(replies[3].kind, MethodReply::Kind::notImplemented);
  EXPECT_EQ(replies[4].value, EncodableValue("requestClose"));
}

TEST_F(MessengerTest, ChannelWithoutHandlerAnswersEmpty) {
  MethodChannel app(messenger_.appEnd(), "co.yosk.music/nobody");
  std::optional<MethodReply> reply;
  // Already queued when the host handler below comes and goes, so the outcome shows that the
  // handler is looked up at delivery.
  app.invokeMethod("queryStatus", nullptr, [&](MethodReply r) { reply = std::move(r); });
  {
    MethodChannel host(messenger_.hostEnd(), "co.yosk.music/nobody");
    host.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(true); });
  }  // removed again before delivery
  drain();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->kind, MethodReply::Kind::notImplemented);
}

TEST_F(MessengerTest, MalformedMessagesGetEmptyRepliesAndMalformedRepliesAreFlagged) {
  MethodChannel host(messenger_.hostEnd(), "c");
  bool called = false;
  host.setMethodCallHandler([&](const MethodCall&, MethodResult r) {
    called = true;
    r.success();
  });
  std::optional<ByteList> raw;
  // 0x63 is 99, which is no type tag of the codec: decoding throws, and the channel replies with
  // an empty message without reaching the handler.
  messenger_.appEnd().send("c", ByteList{0x63}, [&](ByteList b) { raw = std::move(b); });
  // Set on the raw messenger to answer with a lone 7. An envelope starts with 0 or 1, so the
  // caller sees a malformed reply.
  messenger_.hostEnd().setMessageHandler("d", [](ByteList, BinaryReply reply) { reply(ByteList{7}); });
  std::optional<MethodReply> bad;
  MethodChannel appD(messenger_.appEnd(), "d");
  appD.invokeMethod("x", nullptr, [&](MethodReply r) { bad = r; });
  drain();
  EXPECT_FALSE(called);
  ASSERT_TRUE(raw);
  EXPECT_TRUE(raw->empty());
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->kind, MethodReply::Kind::malformed);
}

// The listening side of an event channel, as the app drives it.
struct Listener {
  // The handler captures this, so a listener must stay at its address for as long as messages can
  // reach it.
  Listener(BinaryMessenger& m, std::string name) : messenger(m), channel(std::move(name)) {
    messenger.setMessageHandler(channel, [this](ByteList bytes, BinaryReply) {
      if (bytes.empty()) {
        ended = true;
        return;
      }
      events.push_back(StandardMethodCodec::decodeEnvelope(bytes));
    });
  }
  void call(const std::string& method) {
    // The temporary channel may go at once: it set no handler, so its destructor leaves the
    // listener's own in place, and the pending reply does not refer to it.
    MethodChannel(messenger, channel).invokeMethod(method, nullptr, [this](MethodReply r) { acks.push_back(r); });
  }
  BinaryMessenger& messenger;
  std::string channel;
  std::vector<Envelope> events;
  std::vector<MethodReply> acks;
  bool ended = false;
};

TEST_F(MessengerTest, EventChannelDeliversToTheCurrentListenerOnly) {
  EventChannel events(messenger_.hostEnd(), "co.yosk.music/events");
  std::vector<std::unique_ptr<EventSink>> sinks;
  int cancels = 0;
  events.setStreamHandler({[&](const EncodableValue&, std::unique_ptr<EventSink> sink) {
                             // Sent before the sink is stored, so the first listener receives 0
                             // and the second 1.
                             sink->success(std::int32_t(sinks.size()));
                             sinks.push_back(std::move(sink));
                           },
                           [&](const EncodableValue&) { ++cancels; }});
  Listener listener(messenger_.appEnd(), "co.yosk.music/events");
  listener.call("listen");
  drain();
  ASSERT_EQ(listener.acks.size(), 1u);
  EXPECT_EQ(listener.acks[0].kind, MethodReply::Kind::success);
  ASSERT_EQ(listener.events.size(), 1u);
  EXPECT_EQ(listener.events[0].value, EncodableValue(std::int32_t{0}));

  // A second listen without a cancel: sinks[0] carries generation 1 while the current one becomes
  // 2.
  listener.call("listen");
  drain();
  sinks[0]->success("stale");
  sinks[1]->error("endpoint_inventory_failed", "Unable to enumerate Windows audio outputs.");
  drain();
  // The events are 0, 1 and the error; "stale" never left its sink.
  ASSERT_EQ(listener.events.size(), 3u);
  EXPECT_EQ(listener.events[1].value, EncodableValue(std::int32_t{1}));
  EXPECT_FALSE(listener.events[2].success);
  EXPECT_EQ(listener.events[2].error.code, "endpoint_inventory_failed");

  sinks[1]->endOfStream();
  drain();
  EXPECT_TRUE(listener.ended);

  listener.call("cancel");
  drain();
  EXPECT_EQ(cancels, 1);
  // The cancel has set the generation to 0, so this event is dropped and the count stays at 3.
  sinks[1]->success("after cancel");
  drain();
  EXPECT_EQ(listener.events.size(), 3u);
}

TEST(InProcessMessenger, PendingDeliveriesOutliveTheMessengerHarmlessly) {
  std::deque<InProcessMessenger::Task> queue;
  bool replied = false;
  {
    InProcessMessenger messenger([&](InProcessMessenger::Task t) { queue.push_back(std::move(t)); });
    // Declared after the messenger so that it is destroyed first, as its destructor still calls
    // into the host end.
    MethodChannel host(messenger.hostEnd(), "c");
    host.setMethodCallHandler([](const MethodCall&, MethodResult r) { r.success(); });
    MethodChannel(messenger.appEnd(), "c").invokeMethod("m", nullptr, [&](MethodReply) { replied = true; });
  }
  // The queued request now finds no state and returns. Destroying the task then destroys the
  // pending reply, which finds no scheduler either, so the callback stays uncalled.
  while (!queue.empty()) {
    auto task = std::move(queue.front());
    queue.pop_front();
    task();
  }
  EXPECT_FALSE(replied);
}

}  // namespace
}  // namespace yosk::channels
