#include "quenza_platform_interface/messages.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "core/utils/errors.h"
#include "quenza_platform_interface/method_channel_quenza.h"

namespace yosk::quenza {
namespace {

Json baseEvent() {
  return Json{{"processingState", 3}, {"updateTime", 1'700'000'000'000}, {"updatePosition", 1500},
              {"bufferedPosition", 2500}};
}

TEST(PlaybackEventMapTest, Decoding) {
  struct Case { std::string name; Json extra; bool ok; std::optional<Micros> duration; };
  const std::vector<Case> cases = {
      {"no duration", Json::object(), true, std::nullopt},
      {"negative duration", {{"duration", -1}}, true, std::nullopt},
      {"null duration", {{"duration", nullptr}}, true, std::nullopt},
      {"zero duration", {{"duration", 0}}, true, Micros(0)},
      {"error keys are dropped", {{"errorCode", 1}, {"errorMessage", "boom"}, {"duration", 7}}, true, Micros(7)},
      {"errorCode of the wrong type", {{"errorCode", "1"}}, false, std::nullopt},
      {"errorMessage of the wrong type", {{"errorMessage", 3}}, false, std::nullopt},
      {"state out of range", {{"processingState", 5}}, false, std::nullopt},
      {"time out of range", {{"updateTime", 8'640'000'000'000'001}}, false, std::nullopt},
      {"position of the wrong type", {{"updatePosition", "x"}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json map = baseEvent();
    for (auto& [k, v] : c.extra.items()) map[k] = v;
    if (!c.ok) {
      EXPECT_THROW(PlaybackEventMessage::fromMap(map), FormatError);
      continue;
    }
    auto m = PlaybackEventMessage::fromMap(map);
    EXPECT_EQ(m.processingState, ProcessingStateMessage::ready);
    EXPECT_EQ(m.updatePosition, Micros(1500));
    EXPECT_EQ(m.updateTime.time_since_epoch(), std::chrono::milliseconds(1'700'000'000'000));
    EXPECT_EQ(m.duration, c.duration);
  }
}

TEST(PlaybackEventMapTest, IcyMetadataAndPlayerData) {
  Json map = baseEvent();
  map["icyMetadata"] = {{"info", {{"title", "T"}}}, {"headers", {{"bitrate", 128}, {"isPublic", true}}}};
  auto m = PlaybackEventMessage::fromMap(map);
  ASSERT_TRUE(m.icyMetadata);
  EXPECT_EQ(m.icyMetadata->info->title, "T");
  EXPECT_EQ(m.icyMetadata->headers->bitrate, 128);
  auto d = PlayerDataMessage::fromMap({{"playing", true}, {"loopMode", 2}, {"shuffleMode", 1}});
  EXPECT_EQ(d.playing, true);
  EXPECT_EQ(d.loopMode, LoopModeMessage::all);
  EXPECT_EQ(d.shuffleMode, ShuffleModeMessage::all);
  EXPECT_FALSE(d.volume);
}

TEST(RequestMapTest, Forms) {
  EXPECT_EQ((SeekRequest{Micros(1'500'000), std::nullopt}).toMap().dump(),
            R"({"position":1500000,"index":null})");
  EXPECT_EQ(LoadResponse::fromMap({{"duration", nullptr}}).duration, std::nullopt);
  EXPECT_EQ(LoadResponse::fromMap({{"duration", 0}}).duration, Micros(0));
  EXPECT_EQ(LoadResponse::fromMap({{"duration", -3}}).duration, std::nullopt);
  InitRequest init;
  init.id = "p";
  EXPECT_EQ(init.toMap().dump(),
            R"({"id":"p","audioLoadConfiguration":null,"androidAudioEffects":[],"darwinAudioEffects":[],)"
            R"("androidOffloadPreferences":null,"androidOffloadSchedulingEnabled":false,)"
            R"("useLazyPreparation":true,"windowsActivationKey":null,"windowsOutputEndpointId":null,)"
            R"("windowsRoutingGeneration":null})");
  UriAudioSourceMessage source{UriAudioSourceMessage::Kind::progressive, "s", "http://127.0.0.1/id/s", {}};
  EXPECT_EQ((LoadRequest{source, Micros(5), 0}).toMap().dump(),
            R"({"audioSource":{"type":"progressive","id":"s","uri":"http://127.0.0.1/id/s",)"
            R"("headers":null,"options":null},"initialPosition":5,"initialIndex":0})");
}

TEST(MethodChannelQuenzaTest, UnansweredChannelsFail) {
  async::ManualEventLoop loop;
  MethodChannelQuenza platform;
  auto f = platform.disposeAllPlayers({});
  loop.runUntilIdle();
  try {
    f.get();
    FAIL();
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.code(), "missing_handler");
  }
  // A null reply fails; a map reply decodes.
  MethodChannelTransport t;
  t.invoke = [](const std::string&, const std::string& method, const Json&) {
    return async::Future<Json>::value(method == "load" ? Json{{"duration", 42}} : Json(nullptr));
  };
  MethodChannelQuenza answered(t);
  InitRequest init;
  init.id = "p";
  auto player = answered.init(init);
  loop.runUntilIdle();
  auto load = player.get()->load({});
  auto play = player.get()->play({});
  loop.runUntilIdle();
  EXPECT_EQ(load.get().duration, Micros(42));
  EXPECT_THROW(play.get(), PlatformError);
}

}  // namespace
}  // namespace yosk::quenza
