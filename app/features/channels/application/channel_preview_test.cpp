// The channel preview on the virtual clock over a fake preview output: the
// state of each playlist through start, tracks, failures and stops, and the
// epoch that keeps late answers from restarting anything.
#include "features/channels/application/channel_preview.h"

#include <gtest/gtest.h>

#include "core/async/manual_event_loop.h"
#include "features/channels/application/playlist_detail_state.h"
#include "features/player/application/now_playing_notifier.h"

namespace yosk::channels {
namespace {

using Status = ChannelPreviewStatus;

// Answers each call at once and logs play and stop in order, so a test can compare the whole
// sequence. A play is logged even when failPlays makes it fail.
class FakePreviewOutput : public player::ChannelPreviewOutput {
 public:
  async::Future<void> play(std::string trackId) override {
    log.push_back("play " + trackId);
    if (failPlays) return async::Future<void>::error(std::runtime_error("no stream"));
    return async::Future<void>::value();
  }
  async::Future<void> stop() override {
    log.push_back("stop");
    return async::Future<void>::value();
  }
  async::Stream<player::ChannelPreviewOutputEvent> events() const override { return events_.stream(); }
  async::Future<void> dispose() override { return async::Future<void>::value(); }
  void emit(player::ChannelPreviewOutputEvent event) { events_.add(event); }

  std::vector<std::string> log;
  bool failPlays = false;

 private:
  async::StreamController<player::ChannelPreviewOutputEvent> events_;
};

// A switch for the tests: the fixture overrides venuePlaybackActiveProvider to watch it, so
// set(true) reaches the controller as venue playback starting.
class VenuePlaying : public di::Notifier<bool> {
 public:
  bool build() override { return false; }
  void set(bool on) { setState(on); }
};
const di::NotifierProvider<VenuePlaying> venuePlayingProvider("venuePlayingProvider");

class ChannelPreviewTest : public ::testing::Test {
 protected:
  ChannelPreviewTest() {
    // The provider is disposed once unwatched, so this subscription keeps the controller alive
    // through the test.
    subscription = container.listen(channelPreviewControllerProvider, [](const auto&, const auto&) {});
    loop.runUntilIdle();
  }
  ~ChannelPreviewTest() override {
    // Loads left open are failed and the loop drained, so coroutines waiting on them can end while
    // the loop and container still exist.
    for (auto& [id, p] : loads) {
      if (!p.isCompleted()) p.completeError(std::runtime_error("test over"));
    }
    loop.runUntilIdle();
  }
  std::shared_ptr<ChannelPreviewController> controller() {
    return container.read(channelPreviewControllerProvider.notifier());
  }
  void toggle(const std::string& id) {
    async::detach(controller()->toggle(id));
    loop.runUntilIdle();
  }
  void answer(const std::string& id, std::vector<std::string> trackIds) {
    player::PlaybackContext context;
    context.channelId = id;
    for (const auto& t : trackIds) {
      player::PlayerTrack track;
      track.id = t;
      context.tracks.push_back(track);
    }
    // The promise exists only once the detail has been asked for; at throws for a playlist that
    // was not toggled first.
    loads.at(id).complete(std::move(context));
    loop.runUntilIdle();
  }
  ChannelPreviewState state() { return container.read(channelPreviewControllerProvider); }

  async::ManualEventLoop loop;
  // Declared before container, whose initializer calls overrides() and reads this pointer; members
  // are built in declaration order.
  std::shared_ptr<FakePreviewOutput> output = std::make_shared<FakePreviewOutput>();
  std::map<std::string, async::Promise<player::PlaybackContext>> loads;
  di::ProviderContainer container{overrides()};

  std::vector<di::Override> overrides() {
    std::vector<di::Override> out{
        channelPreviewOutputProvider.overrideWithValue(std::static_pointer_cast<player::ChannelPreviewOutput>(output)),
        player::venuePlaybackActiveProvider.overrideWith([](di::Ref ref) { return ref.watch(venuePlayingProvider); }),
    };
    for (const std::string id : {"a", "b", "empty"}) {
      // loads[id] creates the promise on the first request, so a missing key shows that the detail
      // was never asked for.
      out.push_back(playlistDetailProvider(id).overrideWith([this, id](di::Ref) { return loads[id].future(); }));
    }
    return out;
  }
  // Declared after the container, so it is destroyed first.
  std::optional<di::ProviderSubscription> subscription;
};

TEST_F(ChannelPreviewTest, PlaysEachTrackThenReturnsToIdle) {
  toggle("a");
  EXPECT_EQ(state(), (ChannelPreviewState{"a", Status::loading}));
  answer("a", {"t1", "t2"});
  EXPECT_EQ(state().statusFor("a"), Status::playing);
  EXPECT_EQ(state().statusFor("b"), Status::idle);
  // The first completion moves the index from 0 to 1 and plays t2; the second finds no track left
  // and stops.
  output->emit(player::ChannelPreviewOutputEvent::trackCompleted);
  loop.runUntilIdle();
  output->emit(player::ChannelPreviewOutputEvent::trackCompleted);
  loop.runUntilIdle();
  EXPECT_EQ(output->log, (std::vector<std::string>{"play t1", "play t2", "stop"}));
  EXPECT_EQ(state(), ChannelPreviewState{});
}

TEST_F(ChannelPreviewTest, ToggleWhileLoadingStopsAndTheLateAnswerStartsNothing) {
  toggle("a");
  // The second toggle finds the playlist loading, which counts as active, and stops it; the answer
  // below then meets a newer epoch.
  toggle("a");
  EXPECT_EQ(state(), ChannelPreviewState{});
  answer("a", {"t1"});
  EXPECT_EQ(output->log, (std::vector<std::string>{"stop"}));
  EXPECT_EQ(state(), ChannelPreviewState{});
}

TEST_F(ChannelPreviewTest, FailuresEndInFailedForThatPlaylistOnly) {
  toggle("empty");
  answer("empty", {});
  EXPECT_EQ(state().statusFor("empty"), Status::failed);
  EXPECT_EQ(state().statusFor("other"), Status::idle);

  toggle("a");  // a failed preview can be started again
  answer("a", {"t1", "t2"});
  // A failed track ends the whole preview: t2 is not tried.
  output->emit(player::ChannelPreviewOutputEvent::trackFailed);
  loop.runUntilIdle();
  EXPECT_EQ(state(), (ChannelPreviewState{"a", Status::failed}));
  // The first stop belongs to the empty playlist, which fails before a play is asked for.
  EXPECT_EQ(output->log, (std::vector<std::string>{"stop", "play t1", "stop"}));

  output->failPlays = true;
  toggle("b");
  // Here the failure comes from the play call itself, not from an event.
  answer("b", {"t9"});
  EXPECT_EQ(state(), (ChannelPreviewState{"b", Status::failed}));
}

TEST_F(ChannelPreviewTest, VenuePlaybackBlocksAndStopsThePreview) {
  toggle("a");
  answer("a", {"t1"});
  container.read(venuePlayingProvider.notifier())->set(true);
  loop.runUntilIdle();
  EXPECT_EQ(state(), ChannelPreviewState{});
  toggle("b");
  EXPECT_EQ(state(), ChannelPreviewState{});
  // The refusal comes before the detail is read, so no promise was made for b.
  EXPECT_EQ(loads.count("b"), 0u);
}

TEST_F(ChannelPreviewTest, SecondPlaylistReplacesTheFirstAndLeavingStopsTheOutput) {
  toggle("a");
  answer("a", {"t1"});
  toggle("b");
  answer("b", {"t5"});
  EXPECT_EQ(state(), (ChannelPreviewState{"b", Status::playing}));
  // Cleared so that only the stop made by disposal is left to compare.
  output->log.clear();
  subscription.reset();
  loop.runUntilIdle();
  EXPECT_EQ(output->log, (std::vector<std::string>{"stop"}));
}

}  // namespace
}  // namespace yosk::channels
