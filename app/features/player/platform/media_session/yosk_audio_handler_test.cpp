/*
 * Exercises the handler and its bindings against a service that records publications and presses
 * buttons on demand. The fixture starts the handler through initYoskAudioService on a manual loop,
 * so stream events and futures move only when a test settles or runs that loop. Publications reach
 * the service synchronously and are compared right away; actions are compared after the loop has
 * run. A last test checks the configuration of the shared audio session.
 */
#include "features/player/platform/media_session/yosk_audio_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "features/player/platform/media_session/testing/recording_media_session_service.h"
#include "features/player/platform/media_session/yosk_audio_service.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using async::testing::settle;
using testing::RecordingMediaSessionService;

// The title follows from the id, so two items with different ids compare as different.
MediaItem item(const std::string& id) {
  MediaItem i;
  i.id = id;
  i.title = "Title " + id;
  i.album = "Cafe";
  i.artist = "Artist";
  return i;
}

class YoskAudioHandlerTest : public ::testing::Test {
 protected:
  // The loop and the service are members with initialisers, so both exist before this body starts
  // the handler on them.
  YoskAudioHandlerTest() { handler = settle(loop, initYoskAudioService(service)); }

  // A transport whose position tells the publishing player apart.
  static void publish(BoundDeviceMediaSession& binding, std::chrono::microseconds position) {
    // Everything except the position is fixed, so a test can give each call its own number and
    // read from the list who got through.
    binding.publishTransport(0us, true, position, MediaProcessingState::ready, true);
  }
  std::vector<std::chrono::microseconds> publishedPositions() const {
    std::vector<std::chrono::microseconds> out;
    for (const auto& s : service->states) out.push_back(s.updatePosition);
    return out;
  }
  std::vector<std::string> publishedItemIds() const {
    std::vector<std::string> out;
    // A published empty item appears as "none", so it can't be missed in a comparison of ids.
    for (const auto& i : service->items) out.push_back(i ? i->id : "none");
    return out;
  }
  // The actions a binding hears from now on, by name.
  std::shared_ptr<async::testing::Recorder> record(BoundDeviceMediaSession& binding, const std::string& name) {
    auto log = std::make_shared<async::testing::Recorder>();
    // Each action is logged as the name and the enum's number, and the end of the stream as the
    // name and "done". The log is captured by shared pointer, so it stays valid for as long as the
    // listener does.
    subscriptions.push_back(binding.actions().listen(
        [log, name](PlayerMediaAction a) { (*log)(name + " " + std::to_string(static_cast<int>(a))); },
        {}, [log, name] { (*log)(name + " done"); }));
    return log;
  }

  async::ManualEventLoop loop;
  std::shared_ptr<RecordingMediaSessionService> service = std::make_shared<RecordingMediaSessionService>();
  std::shared_ptr<YoskAudioHandler> handler;
  // Keeps the listeners made by record() for the length of the test.
  std::vector<async::Subscription> subscriptions;
};

TEST_F(YoskAudioHandlerTest, RejectsEmptyIdsAndASecondBindingOfOnePlayer) {
  auto first = handler->bind("p1");
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string name;  // empty: a state error
    std::string message;
  };
  // The third case relies on the binding made above still being registered. Each call is expected
  // to throw before it changes anything in the handler.
  const std::vector<Case> cases = {
      {"bind an empty id", [&] { handler->bind(""); }, "deviceId", "must not be empty"},
      {"select an empty id", [&] { handler->selectDevice(std::string()); }, "deviceId", "must not be empty"},
      {"bind a bound player", [&] { handler->bind("p1"); }, "", "A media session is already bound for Device p1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // Reached only when the call returned normally, which would otherwise pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const ArgumentError& e) {
      // A state error expected but an argument error thrown fails here, because the expected name
      // is then empty.
      EXPECT_EQ(e.name(), c.name);
      EXPECT_EQ(std::string(e.what()), c.message);
    } catch (const StateError& e) {
      EXPECT_TRUE(c.name.empty());
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Nothing of the failed calls stuck.
  EXPECT_EQ(handler->selectedDeviceId(), std::nullopt);
  // The first binding still publishes, so the refused second bind neither replaced nor removed it.
  handler->selectDevice("p1");
  publish(*first, 1s);
  EXPECT_EQ(publishedPositions(), (std::vector<std::chrono::microseconds>{1s}));
}

// Two players are bound at once and the selection moves from p2 to p1 to none. The positions rise
// with each publish, so a list such as 2s, 4s names exactly the calls that were let through.
TEST_F(YoskAudioHandlerTest, OnlyTheSelectedPlayersPublicationsReachTheService) {
  auto p1 = handler->bind("p1");
  auto p2 = handler->bind("p2");
  handler->selectDevice("p2");
  publish(*p1, 1s);
  p1->setNowPlaying(item("t1"));
  publish(*p2, 2s);
  p2->setNowPlaying(item("t2"));
  EXPECT_EQ(publishedPositions(), (std::vector<std::chrono::microseconds>{2s}));
  EXPECT_EQ(publishedItemIds(), (std::vector<std::string>{"t2"}));
  // The handler's stored copy must match what the service got; the dropped publication of p1 must
  // not have touched it.
  EXPECT_EQ(handler->playbackState().updatePosition, 2s);
  EXPECT_EQ(handler->mediaItem(), item("t2"));

  // A new selection republishes nothing; its next publication shows.
  handler->selectDevice("p1");
  EXPECT_EQ(service->states.size(), 1u);
  EXPECT_EQ(service->items.size(), 1u);
  // The player that was selected a moment ago is now dropped too, so 3s is absent from the list
  // and 4s follows 2s.
  publish(*p2, 3s);
  publish(*p1, 4s);
  EXPECT_EQ(publishedPositions(), (std::vector<std::chrono::microseconds>{2s, 4s}));

  // None selected: nobody publishes.
  handler->selectDevice(std::nullopt);
  publish(*p1, 5s);
  publish(*p2, 6s);
  p1->setNowPlaying(item("t3"));
  p2->setNowPlaying(item("t4"));
  EXPECT_EQ(publishedPositions(), (std::vector<std::chrono::microseconds>{2s, 4s}));
  EXPECT_EQ(publishedItemIds(), (std::vector<std::string>{"t2"}));
}

// Playing decides the middle control and seekable decides the system action, so the cases cover
// the four combinations of the two. The processing state differs in each case to show that it is
// passed through unchanged.
TEST_F(YoskAudioHandlerTest, PublishedTransportOffersTheStandardControlsAndSeeksOnlyWhenSeekable) {
  auto p1 = handler->bind("p1");
  handler->selectDevice("p1");
  struct Case {
    const char* what;
    bool playing;
    bool seekable;
    MediaProcessingState processing;
    std::vector<MediaControl> controls;
    std::vector<MediaSystemAction> systemActions;
  };
  const std::vector<Case> cases = {
      {"playing, seekable", true, true, MediaProcessingState::ready,
       {MediaControl::skipToPrevious, MediaControl::pause, MediaControl::skipToNext}, {MediaSystemAction::seek}},
      {"paused, seekable", false, true, MediaProcessingState::buffering,
       {MediaControl::skipToPrevious, MediaControl::play, MediaControl::skipToNext}, {MediaSystemAction::seek}},
      {"live track, playing", true, false, MediaProcessingState::loading,
       {MediaControl::skipToPrevious, MediaControl::pause, MediaControl::skipToNext}, {}},
      {"live track, paused", false, false, MediaProcessingState::completed,
       {MediaControl::skipToPrevious, MediaControl::play, MediaControl::skipToNext}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The buffered position comes first in this call. The two times differ, 90s and 42s, so
    // swapping them would fail the comparison.
    p1->publishTransport(90s, c.playing, 42s, c.processing, c.seekable);
    const MediaPlaybackState expected{
        .controls = c.controls,
        .systemActions = c.systemActions,
        .compactActionIndices = {0, 1, 2},
        .processingState = c.processing,
        .playing = c.playing,
        .updatePosition = 42s,
        .bufferedPosition = 90s,
    };
    // Guards the back() below, which is undefined on an empty vector.
    ASSERT_FALSE(service->states.empty());
    EXPECT_EQ(service->states.back(), expected);
    EXPECT_EQ(handler->playbackState(), expected);
  }
}

// Disposing removes the map entry during the call itself, before its future settles. That is why
// the same id can be bound again at once, and why the old binding must not remove the new entry
// afterwards.
TEST_F(YoskAudioHandlerTest, DisposeUnregistersOnlyItselfOnce) {
  auto old = handler->bind("p1");
  auto other = handler->bind("p2");
  handler->selectDevice("p1");
  auto first = old->dispose();
  // The player was removed and added again before the old dispose settled.
  auto renewed = handler->bind("p1");
  settle(loop, first);
  // The second dispose comes while the renewed binding holds the id. If it ran the removal again
  // without checking identity, the new entry would be lost.
  auto second = old->dispose();
  settle(loop, second);

  // Both the renewed binding and the other player stay registered.
  EXPECT_THROW(handler->bind("p1"), StateError);
  // The error for an already bound id serves as proof that the entry is still in the map.
  EXPECT_THROW(handler->bind("p2"), StateError);
  // The old binding has the selected id but is disposed, so 1s must not show up, while 2s from the
  // renewed one does.
  publish(*old, 1s);
  old->setNowPlaying(item("old"));
  publish(*renewed, 2s);
  renewed->setNowPlaying(item("new"));
  EXPECT_EQ(publishedPositions(), (std::vector<std::chrono::microseconds>{2s}));
  EXPECT_EQ(publishedItemIds(), (std::vector<std::string>{"new"}));
  handler->selectDevice("p2");
  publish(*other, 3s);
  EXPECT_EQ(publishedPositions(), (std::vector<std::chrono::microseconds>{2s, 3s}));
}

// Checks the order a caller depends on: whoever awaits the dispose may assume that the listeners
// of actions() have already seen the end.
TEST_F(YoskAudioHandlerTest, DisposeEndsTheActionsBeforeItsFutureCompletes) {
  auto p1 = handler->bind("p1");
  auto log = record(*p1, "p1");
  auto disposing = p1->dispose();
  disposing.then([&] { (*log)("disposed"); });
  // Closing calls no listener synchronously, so nothing is logged until the loop runs.
  EXPECT_TRUE(log->events.empty());
  loop.runUntilIdle();
  EXPECT_EQ(log->events, (std::vector<std::string>{"p1 done", "disposed"}));
  // A later call answers without ending anything twice.
  settle(loop, p1->dispose());
  // Still the two earlier events: the repeated dispose added no second "done".
  EXPECT_EQ(log->events.size(), 2u);
}

// The last published state is set before each press, because the toggle depends on it: playPause
// gives pause after a playing state and resume after a paused one. The other buttons ignore it.
TEST_F(YoskAudioHandlerTest, ButtonsBecomeActionsOfTheSelectedBindingOnly) {
  auto p1 = handler->bind("p1");
  auto p2 = handler->bind("p2");
  handler->selectDevice("p2");
  struct Case {
    MediaButton button;
    bool publishedPlaying;
    PlayerMediaAction action;
  };
  const std::vector<Case> cases = {
      {MediaButton::next, true, PlayerMediaAction::next},
      {MediaButton::previous, true, PlayerMediaAction::previous},
      {MediaButton::play, true, PlayerMediaAction::resume},
      {MediaButton::pause, false, PlayerMediaAction::pause},
      {MediaButton::stop, true, PlayerMediaAction::pause},
      {MediaButton::playPause, true, PlayerMediaAction::pause},
      {MediaButton::playPause, false, PlayerMediaAction::resume},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.button));
    p2->publishTransport(0us, c.publishedPlaying, 0us, MediaProcessingState::ready, true);
    // Declared ahead of the subscriptions that capture them by reference, so they are destroyed
    // after them.
    std::vector<PlayerMediaAction> heard1;
    std::vector<PlayerMediaAction> heard2;
    auto s1 = p1->actions().listen([&](PlayerMediaAction a) { heard1.push_back(a); });
    auto s2 = p2->actions().listen([&](PlayerMediaAction a) { heard2.push_back(a); });
    ASSERT_TRUE(service->press(c.button));
    // The stream delivers its events through the loop, so the lists are complete only after it has
    // run.
    loop.runUntilIdle();
    EXPECT_TRUE(heard1.empty());
    EXPECT_EQ(heard2, (std::vector<PlayerMediaAction>{c.action}));
  }

  // Without a selection, or once the selected binding is gone, a button is dropped.
  auto log1 = record(*p1, "p1");
  auto log2 = record(*p2, "p2");
  handler->selectDevice(std::nullopt);
  service->press(MediaButton::next);
  // Disposing does not clear the selection. The next press therefore finds a selected id without a
  // binding, which is another way to be dropped than having no selection.
  handler->selectDevice("p2");
  settle(loop, p2->dispose());
  service->press(MediaButton::next);
  loop.runUntilIdle();
  EXPECT_TRUE(log1->events.empty());
  // Only the end of the stream was heard; neither press of next became an action.
  EXPECT_EQ(log2->events, (std::vector<std::string>{"p2 done"}));
}

TEST_F(YoskAudioHandlerTest, StartsTheServiceWithTheAppsSessionSettings) {
  // start() fills this in, so it shows that initialisation reached the service, and it guards the
  // dereferences below.
  ASSERT_TRUE(service->startedWith);
  EXPECT_EQ(service->startedWith->notificationChannelName, "YOSK ZUV");
  EXPECT_EQ(service->startedWith->notificationChannelId, "co.yosk.zuv.audio");
  // Before any publication the service shows its default state and no item.
  EXPECT_EQ(handler->playbackState(), MediaPlaybackState{});
  EXPECT_EQ(handler->mediaItem(), std::nullopt);
  // The service does not keep the handler alive.
  std::weak_ptr<YoskAudioHandler> weak = handler;
  // This is the last owner, as no binding or local copy holds the handler in this test.
  handler.reset();
  EXPECT_TRUE(weak.expired());
  // The service still has its button callback, so press answers true. The callback must cope with
  // a handler that no longer exists.
  EXPECT_TRUE(service->press(MediaButton::next));
}

// Adds nothing but an activation that succeeds at once; the configuration read back below comes
// from the base class.
class RecordingAudioSession : public AudioSession {
 public:
  async::Future<bool> setActive(bool) override { return async::Future<bool>::value(true); }
};

TEST(ConfigureAudioSession, ConfiguresTheSharedSessionForMusic) {
  async::ManualEventLoop loop;
  auto session = std::make_shared<RecordingAudioSession>();
  // The instance is process-wide, so the fake must be in place before the configuring call looks
  // it up.
  AudioSession::setInstance(session);
  settle(loop, configureAudioSession());
  // Clears the process-wide instance so that later tests don't inherit the fake. The local pointer
  // keeps the session readable for the checks.
  AudioSession::setInstance(nullptr);
  ASSERT_TRUE(session->configuration());
  EXPECT_EQ(session->configuration()->category, AudioSessionCategory::playback);
  EXPECT_EQ(session->configuration()->contentType, AudioContentType::music);
  EXPECT_EQ(session->configuration()->usage, AudioUsage::media);
  EXPECT_EQ(session->configuration()->flags, 0u);
}

}  // namespace
}  // namespace yosk::player
