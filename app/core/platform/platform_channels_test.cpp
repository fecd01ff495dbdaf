/*
 * Runs the app side of the platform channels against scripted host handlers in the same process
 * and checks what each side receives: statuses, warnings, stream events, replies and log records.
 * The fixture joins the two ends through a messenger whose tasks are posted to a virtual loop, so
 * a message arrives when a test runs that loop, directly or through settle. Handlers registered
 * with host() add to one shared list of calls, from which tests read the methods and arguments
 * sent. A test can register a handler midway, to go from an absent host to an answering one.
 */
#include "core/platform/platform_channels.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/platform/audio_output_platform.h"
#include "core/platform/channels/event_channel.h"
#include "core/platform/channels/in_process_messenger.h"
#include "core/platform/channels/method_channel.h"
#include "core/platform/pairing_keepalive.h"

namespace yosk::platform {
namespace {

using async::testing::settle;

using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodCall;
using channels::MethodResult;

// The app on a virtual loop, talking to a host side the test scripts.
class PlatformChannelsTest : public ::testing::Test {
 protected:
  PlatformChannelsTest() {
    // The callback looks up the current loop each time it is used instead of capturing loop_, and
    // runs the given function as an entry of that loop.
    setPlatformMessenger(&messenger_.appEnd(), [](const std::function<void()>& fn) {
      async::EventLoop::current().runEntry(fn);
    });
  }
  // The destructor body runs before the members are destroyed, so the installed pointer is cleared
  // while the messenger it points into still exists.
  ~PlatformChannelsTest() override { setPlatformMessenger(nullptr, {}); }

  // Answers every call on the channel with `answer`, recording the calls.
  void host(const std::string& channel, std::function<void(const MethodCall&, MethodResult)> answer) {
    auto c = std::make_unique<channels::MethodChannel>(messenger_.hostEnd(), channel);
    // The call is stored before it is answered, so calls_ also holds calls that the host rejects.
    // The handler reaches calls_ through this and keeps its own copy of the answer.
    c->setMethodCallHandler([this, answer](const MethodCall& call, MethodResult result) {
      calls_.push_back(call);
      answer(call, std::move(result));
    });
    // The channel has to outlive this function to go on answering. Clearing the list puts the test
    // back to a host without a handler.
    hostChannels_.push_back(std::move(c));
  }

  // Declared before the messenger, so it is built first and destroyed last; the messenger's
  // callback posts to it.
  async::ManualEventLoop loop_;
  // Tasks are queued and not run in place, so a call is still pending when it returns to the test.
  channels::InProcessMessenger messenger_{[this](channels::InProcessMessenger::Task t) { loop_.post(std::move(t)); }};
  std::vector<std::unique_ptr<channels::MethodChannel>> hostChannels_;
  std::vector<MethodCall> calls_;
};

TEST_F(PlatformChannelsTest, KeepaliveFailuresOnlyWarn) {
  std::vector<std::string> warnings;
  // Each warning must come with the exception that caused it, whichever way the call failed.
  PairingKeepalive keepalive("", [&](const std::string& m, std::exception_ptr e) {
    EXPECT_TRUE(e);
    warnings.push_back(m);
  });
  // No host handler exists yet. The future must still complete without an error, which is why the
  // test runs the loop itself and inspects the future's state.
  async::Future<void> f = keepalive.setActive(true);
  loop_.runUntilIdle();
  ASSERT_TRUE(f.isCompleted());
  EXPECT_FALSE(f.hasError());
  EXPECT_EQ(warnings, std::vector<std::string>{"keepalive setActive(true) failed (continuing without it)"});

  // The same keepalive object now meets a host that answers with an error. The outcome is the
  // same: a warning, and a future that settles normally.
  host(kKeepaliveChannel, [](const MethodCall&, MethodResult r) { r.error("busy", "Busy."); });
  settle(loop_, keepalive.setActive(false));
  EXPECT_EQ(warnings.back(), "keepalive setActive(false) failed (continuing without it)");
}

TEST_F(PlatformChannelsTest, KeepaliveSendsEveryCallWithItsRequester) {
  host(kKeepaliveChannel, [](const MethodCall&, MethodResult r) { r.success(); });
  // No call here may warn. FAIL() returns from the lambda alone, so the test goes on after
  // recording the failure.
  PairingKeepalive player("player-1", [](const std::string&, std::exception_ptr) { FAIL(); });
  settle(loop_, player.setActive(true));
  // The repeat is deliberate: an unchanged state must still be sent, so two player calls and one
  // app call make the three expected below.
  settle(loop_, player.setActive(true));
  // Without a requester the argument map has no "requester" key at all, rather than a null entry.
  PairingKeepalive app;
  settle(loop_, app.setActive(false));
  ASSERT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0].method, "setActive");
  EXPECT_EQ(calls_[1].arguments, (EncodableValue(EncodableMap{{"active", true}, {"requester", "player-1"}})));
  EXPECT_EQ(calls_[2].arguments, (EncodableValue(EncodableMap{{"active", false}})));
}

TEST_F(PlatformChannelsTest, AudioOutputStatusFollowsTheReply) {
  struct Case {
    const char* name;
    std::function<void(MethodResult&)> answer;  // nullptr: no host handler
    AudioOutputStatus status;
    bool picker;
  };
  // One answer serves both queries of a row. The reply true, for example, is no status string and
  // gives unknown, but it is what showPicker reports as success; "available" gives a status and a
  // false picker.
  const std::vector<Case> cases = {
      {"available", [](MethodResult& r) { r.success("available"); }, AudioOutputStatus::available, false},
      {"unavailable", [](MethodResult& r) { r.success("unavailable"); }, AudioOutputStatus::unavailable, false},
      {"other case", [](MethodResult& r) { r.success("AVAILABLE"); }, AudioOutputStatus::unknown, false},
      {"number", [](MethodResult& r) { r.success(std::int32_t{1}); }, AudioOutputStatus::unknown, false},
      {"nothing", [](MethodResult& r) { r.success(); }, AudioOutputStatus::unknown, false},
      {"true", [](MethodResult& r) { r.success(true); }, AudioOutputStatus::unknown, true},
      {"host error", [](MethodResult& r) { r.error("x", "X."); }, AudioOutputStatus::unknown, false},
      {"not implemented", [](MethodResult& r) { r.notImplemented(); }, AudioOutputStatus::unsupported, false},
      {"no handler", nullptr, AudioOutputStatus::unsupported, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous row's handler. Without this, the last row would still be answered as
    // "not implemented" by the row before it and would not test an absent handler.
    hostChannels_.clear();
    if (c.answer) host(kAudioOutputChannel, [&](const MethodCall&, MethodResult r) { c.answer(r); });
    MethodChannelAudioOutputPlatform platform;
    EXPECT_EQ(settle(loop_, platform.queryStatus()), c.status);
    EXPECT_EQ(settle(loop_, platform.showPicker()), c.picker);
  }
}

TEST_F(PlatformChannelsTest, AMalformedReplyIsNotHidden) {
  // Registered on the messenger itself, below the method channel, because a MethodResult can send
  // only well-formed replies. The app side cannot decode these bytes.
  messenger_.hostEnd().setMessageHandler(kAudioOutputChannel,
                                         [](channels::ByteList, channels::BinaryReply reply) { reply({9, 9}); });
  // The platform object is a temporary that is gone before the loop runs, so the pending future
  // has to complete without it.
  auto f = MethodChannelAudioOutputPlatform().queryStatus();
  loop_.runUntilIdle();
  // A host error becomes the unknown status, but an undecodable reply must surface as an
  // exception.
  EXPECT_THROW(f.get(), FormatError);
}

TEST_F(PlatformChannelsTest, EventStreamListensWhileItHasAListener) {
  channels::EventChannel events(messenger_.hostEnd(), "co.yosk.music/test/events");
  std::unique_ptr<channels::EventSink> sink;
  int cancels = 0;
  // Sends "first" while the listen request is still being handled, before the sink is stored, to
  // show that an event this early still reaches the listener.
  events.setStreamHandler({[&](const EncodableValue&, std::unique_ptr<channels::EventSink> s) {
                             s->success("first");
                             sink = std::move(s);
                           },
                           [&](const EncodableValue&) { ++cancels; }});
  std::vector<EncodableValue> got;
  std::vector<std::string> errors;
  auto stream = receiveBroadcastStream("co.yosk.music/test/events");
  {
    // The subscription lives as long as the inner block. Leaving the block ends it, and that is
    // what makes the host see a cancel.
    auto sub = stream.listen([&](const EncodableValue& v) { got.push_back(v); },
                             [&](std::exception_ptr e) {
                               try {
                                 std::rethrow_exception(e);
                               } catch (const PlatformError& p) {
                                 errors.push_back(p.code());
                               }
                             });
    loop_.runUntilIdle();
    ASSERT_TRUE(sink);
    // An error event does not end the stream: "second" is sent after it and must still arrive.
    sink->error("endpoint_inventory_failed", "Unable to enumerate Windows audio outputs.");
    sink->success("second");
    loop_.runUntilIdle();
  }
  // The cancel message also travels over the loop, so it needs another run before it can be
  // counted.
  loop_.runUntilIdle();
  EXPECT_EQ(got, (std::vector<EncodableValue>{"first", "second"}));
  EXPECT_EQ(errors, std::vector<std::string>{"endpoint_inventory_failed"});
  EXPECT_EQ(cancels, 1);
}

TEST_F(PlatformChannelsTest, HostToAppCallsAreAnsweredFromTheHandlersFuture) {
  setAppMethodHandler("co.yosk.music/host_shutdown", [](const std::string& method, const EncodableValue&) {
    // The exception type decides the reply: a StateError has no code and arrives as "error", a
    // PlatformError keeps its code and message, and a MethodNotImplementedError becomes a
    // not-implemented reply instead of an error.
    if (method == "fail") return async::Future<EncodableValue>::error(StateError("broken"));
    if (method == "coded") return async::Future<EncodableValue>::error(PlatformError("invalid-arguments", "no"));
    if (method == "unknown") return async::Future<EncodableValue>::error(MethodNotImplementedError("unknown"));
    return async::Future<EncodableValue>::value(EncodableValue(method));
  });
  channels::MethodChannel hostSide(messenger_.hostEnd(), "co.yosk.music/host_shutdown");
  std::vector<channels::MethodReply> replies;
  // The four calls are sent before the loop runs, and the indexes below rely on replies coming
  // back in call order.
  for (const char* method : {"requestClose", "fail", "coded", "unknown"}) {
    hostSide.invokeMethod(method, nullptr, [&](channels::MethodReply r) { replies.push_back(r); });
  }
  loop_.runUntilIdle();
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].value, EncodableValue("requestClose"));
  EXPECT_EQ(replies[1].kind, channels::MethodReply::Kind::error);
  EXPECT_EQ(replies[1].error.code, "error");
  EXPECT_EQ(replies[2].kind, channels::MethodReply::Kind::error);
  EXPECT_EQ(replies[2].error.code, "invalid-arguments");
  EXPECT_EQ(replies[2].error.message, std::optional<std::string>("no"));
  EXPECT_EQ(replies[3].kind, channels::MethodReply::Kind::notImplemented);
}

TEST_F(PlatformChannelsTest, ProvidersGiveTheChannelImplementations) {
  di::ProviderContainer container;
  EXPECT_EQ(container.read(audioOutputPlatformProvider), container.read(audioOutputPlatformProvider));
  di::ProviderContainer other;
  EXPECT_EQ(other.read(audioOutputPlatformProvider), container.read(audioOutputPlatformProvider)) << "one constant";
  EXPECT_NE(container.read(pairingKeepaliveProvider), nullptr);
  // Instances cannot be shared between containers, because the requester and the log provenance
  // depend on the container's logger, as the next test shows.
  EXPECT_NE(other.read(pairingKeepaliveProvider), container.read(pairingKeepaliveProvider)) << "one per container";
}

TEST_F(PlatformChannelsTest, ProvidedKeepaliveLogsAndNamesThePlayer) {
  auto sink = std::make_shared<logging::testing::RecordingLogSink>();
  // The installed logger has host provenance, so the device provenance expected below can come
  // only from the container's override.
  auto logger = std::make_shared<logging::AppLogger>(logging::LogProvenance::host("host-1"),
                                                     std::vector<std::shared_ptr<logging::LogSink>>{sink});
  logging::AppLogger::install(logger);
  {
    // Overriding this one provider supplies both the player named in the log record and the
    // requester sent to the host.
    di::ProviderContainer player(
        {logging::deviceRuntimeLoggerProvider.overrideWithValue(logging::deviceRuntimeLogger("host-1", "player-7"))});
    settle(loop_, player.read(pairingKeepaliveProvider)->setActive(true));  // no host handler yet
    ASSERT_EQ(sink->records.size(), 1u);
    EXPECT_EQ(sink->records[0].level, logging::LogLevel::warn);
    EXPECT_EQ(sink->records[0].tag, "pairing.keepalive");
    EXPECT_EQ(sink->records[0].message, "keepalive setActive(true) failed (continuing without it)");
    EXPECT_TRUE(sink->records[0].error.has_value());
    EXPECT_EQ(sink->records[0].provenance, logging::LogProvenance::device("host-1", "player-7"));

    host(kKeepaliveChannel, [](const MethodCall&, MethodResult r) { r.success(); });
    settle(loop_, player.read(pairingKeepaliveProvider)->setActive(false));
    // The earlier setActive(true) had no handler to record it, so this is the first entry.
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0].arguments, (EncodableValue(EncodableMap{{"active", false}, {"requester", "player-7"}})));
  }
  logging::AppLogger::uninstall();
}

}  // namespace
}  // namespace yosk::platform
