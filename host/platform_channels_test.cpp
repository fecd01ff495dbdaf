// The keep-awake and audio-output channels' method tables.
#include <gtest/gtest.h>

#include "host/audio_output_channel.h"
#include "host/keepalive_channel.h"

namespace yosk::host {
namespace {

using channels::ByteList;
using channels::EncodableMap;
using channels::EncodableValue;
using channels::MethodReply;

// Runs one call through a handler and returns the decoded answer. The reply is captured by
// reference, so the handler has to answer before it returns; otherwise the default MethodReply
// comes back.
template <typename Handler>
MethodReply call(Handler&& handler, const std::string& method, EncodableValue args = {}) {
  MethodReply reply;
  handler({method, std::move(args)},
          channels::MethodResult([&](ByteList b) { reply = channels::decodeMethodReply(b); }));
  return reply;
}

struct FakeInhibitor : SleepInhibitor {
  void setHeld(bool h) override {
    held = h;
    ++calls;
  }
  bool held = false;
  int calls = 0;
};

// The handler leaves its flag false unless "active" is a boolean true, so the first row alone ends
// held. The other rows still succeed: a malformed flag is a withdrawal and not an error.
TEST(KeepaliveChannel, OnlyATrueActiveKeepsTheSystemAwake) {
  struct Case {
    const char* name;
    EncodableValue args;
    bool held;
  };
  const std::vector<Case> cases = {
      {"true", EncodableMap{{"active", true}}, true},
      {"false", EncodableMap{{"active", false}}, false},
      {"no arguments", nullptr, false},
      {"text", EncodableMap{{"active", "yes"}}, false},
      {"number", EncodableMap{{"active", std::int32_t{1}}}, false},
      {"not a map", EncodableValue(true), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInhibitor inhibitor;
    KeepAwakeRequests requests(inhibitor);
    // Without this request the false rows would pass even if the call did nothing. The calls below
    // name no requester, which the handler reads as the same empty text.
    requests.set("", true);  // a request that the call replaces
    auto handler = [&](const channels::MethodCall& m, channels::MethodResult r) {
      handleKeepaliveCall(m, std::move(r), requests);
    };
    MethodReply reply = call(handler, "setActive", c.args);
    EXPECT_EQ(reply.kind, MethodReply::Kind::success);
    EXPECT_TRUE(reply.value.isNull());
    EXPECT_EQ(inhibitor.held, c.held);
  }
}

// Requesters form a set and not a count. The set goes from {a, b} to {b}, back to {a, b}, then to
// {b} and at last to empty.
TEST(KeepaliveChannel, StaysAwakeWhileAnyRequesterWantsIt) {
  FakeInhibitor inhibitor;
  KeepAwakeRequests requests(inhibitor);
  auto handler = [&](const channels::MethodCall& m, channels::MethodResult r) {
    handleKeepaliveCall(m, std::move(r), requests);
  };
  auto set = [&](const char* who, bool active) {
    call(handler, "setActive", EncodableMap{{"active", active}, {"requester", who}});
  };
  set("player-a", true);
  set("player-b", true);
  set("player-a", false);
  EXPECT_TRUE(inhibitor.held) << "one player's sign-out keeps the others awake";
  set("player-a", true);
  set("player-a", true);  // repeats are fine
  set("player-a", false);
  set("player-b", false);
  // A counter would still stand at one here, because player-a asked twice in a row and withdrew
  // once.
  EXPECT_FALSE(inhibitor.held);
  // Withdrawing is "setActive" with false; there is no separate method for it.
  EXPECT_EQ(call(handler, "setInactive").kind, MethodReply::Kind::notImplemented);
}

// An empty count means that the server could not be asked, which must stay distinct from a count
// of zero: the first answers "unknown", the second "unavailable".
TEST(AudioOutputChannel, AnswersFromTheOutputCount) {
  struct Case {
    std::optional<std::size_t> count;
    const char* status;
  };
  for (const auto& c : std::vector<Case>{{2, "available"}, {1, "available"}, {0, "unavailable"}, {std::nullopt, "unknown"}}) {
    // The second operation is left null, so a status query that launched the settings would fail
    // here.
    AudioOutputOps ops{[&] { return c.count; }, nullptr};
    auto handler = [&](const channels::MethodCall& m, channels::MethodResult r) {
      handleAudioOutputCall(m, std::move(r), ops);
    };
    // The query takes no arguments, and an unexpected one must not change the answer.
    EXPECT_EQ(call(handler, "queryStatus", EncodableMap{{"ignored", 1.0}}).value, EncodableValue(c.status));
  }
}

// The answer is the launcher's own result, for success and failure alike.
TEST(AudioOutputChannel, ShowPickerAnswersWhetherSettingsOpened) {
  for (bool opened : {true, false}) {
    int launches = 0;
    AudioOutputOps ops{nullptr, [&] {
                         ++launches;
                         return opened;
                       }};
    auto handler = [&](const channels::MethodCall& m, channels::MethodResult r) {
      handleAudioOutputCall(m, std::move(r), ops);
    };
    EXPECT_EQ(call(handler, "showPicker").value, EncodableValue(opened));
    // A launch that reports false must not be tried again within the same call.
    EXPECT_EQ(launches, 1);
    EXPECT_EQ(call(handler, "openSettings").kind, MethodReply::Kind::notImplemented);
  }
}

}  // namespace
}  // namespace yosk::host
