/*
 * NowPlayingRig::start() builds a container whose overrides put the fixture's fakes in place of
 * the engine, repository, slot service, output platform and reporter, then runs the loop until the
 * notifier's build has ended. Tests script the fakes first, drive the notifier, and run the loop
 * before looking at results. The notifier's output collects in seen, published and transitions,
 * while the fakes keep what was asked of them. offerEngine() swaps the engine within the running
 * container; fresh() drops the container so that start() can be called again.
 */
#pragma once
// The now-playing notifier's runtime for tests, on the virtual clock: fakes
// for what it calls and a fixture that starts it in its own container.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/async/testing/settle.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/network/http/transport_errors.h"
#include "core/network/rpc/service_providers.h"
#include "core/platform/audio_output_platform.h"
#include "core/storage/storage_providers.h"
#include "core/utils/errors.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/application/playback_options_controller.h"
#include "features/player/application/testing/fake_playback_engine.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/prefetch/prefetch_providers.h"
#include "features/player/data/queue/testing/queue_prefs_fixture.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/domain/player_errors.h"
#include "features/reporting/domain/play_reporter.h"
#include "gen/service_clients.h"

namespace yosk::player::testing {

using namespace std::chrono_literals;

inline PlayerTrack track(const std::string& id, const std::string& channel = "ch-1") {
  PlayerTrack t;
  t.id = id;
  t.title = "Title " + id;
  t.channelId = channel;
  t.playlistName = "Lounge";
  t.duration = 180s;
  return t;
}

// Each track gets this channel's id instead of the "ch-1" default. Repeated ids are kept, giving
// separate tracks with equal ids.
inline PlaybackContext channel(const std::string& id, std::vector<std::string> trackIds) {
  PlaybackContext c;
  c.channelId = id;
  c.channelName = "Channel " + id;
  for (const auto& t : trackIds) c.tracks.push_back(track(t, id));
  return c;
}

inline std::vector<std::string> idsOf(const std::vector<PlayerTrack>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.id);
  return out;
}

template <class E>
bool holds(const std::exception_ptr& error) {
  // A null pointer holds nothing, and rethrowing one is not allowed. The rethrow below is how the
  // type is found out; classes derived from E match too.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Serves the contexts a test has added. The two failures differ on purpose of the caller's
// handling: offline gives a SocketError even for a known channel, an unknown channel gives
// ChannelHasNoTracks.
class FakeRepository : public PlayerRepository {
 public:
  async::Future<PlaybackContext> loadContext(const std::string& channelId) override {
    // Recorded before the outcome is chosen, so failed attempts count as well.
    loads.push_back(channelId);
    if (offline) return async::Future<PlaybackContext>::error(network::SocketError("offline"));
    auto found = channels.find(channelId);
    if (found == channels.end()) return async::Future<PlaybackContext>::error(ChannelHasNoTracks(channelId));
    return async::Future<PlaybackContext>::value(found->second);
  }
  async::Future<PlaybackContext> loadDefaultContext() override {
    loads.push_back("<default>");
    // With no channels added, the default load fails like a lost network, not as a channel without
    // tracks.
    if (offline || channels.empty()) return async::Future<PlaybackContext>::error(network::SocketError("offline"));
    // The map is ordered by id, so the default is the smallest id and not the first one added:
    // after adding "ch-2" and then "ch-1" it is "ch-1".
    return async::Future<PlaybackContext>::value(channels.begin()->second);
  }
  // std::move is only a cast, so channelId is still intact when it is read as the key. Adding a
  // known id replaces its context.
  void add(PlaybackContext c) { channels[c.channelId] = std::move(c); }

  std::map<std::string, PlaybackContext> channels;
  std::vector<std::string> loads;
  bool offline = false;
};

// Answers every slot acquisition at once: "s-<channel>", or the scripted error.
class SlotService : public rpc::Transport {
 public:
  async::Future<std::string> unary(const rpc::MethodInfo& method, std::string request, rpc::CallOptions) override {
    // The acquisition is told by its method name and whatever else arrives is treated as a
    // release. A client that starts using another method needs its own branch here, or it raises
    // released and gets a release response.
    if (method.name == "AcquirePlaybackSlot") {
      music::v1::AcquirePlaybackSlotRequest r;
      r.ParseFromString(request);
      acquired.push_back(r.channel_id());
      // A dropped network: the request is never answered.
      if (acquireHangs) return unanswered.future();
      // Checked after acquireHangs, so with both set the request hangs. In either case the channel
      // is already in acquired.
      if (acquireError) return async::Future<std::string>::error(acquireError);
      music::v1::AcquirePlaybackSlotResponse response;
      response.set_session_id("s-" + r.channel_id());
      return async::Future<std::string>::value(response.SerializeAsString());
    }
    // Counts attempts, including those that then hang or fail.
    ++released;
    if (releaseHangs) return hung.future();
    if (releaseError) return async::Future<std::string>::error(releaseError);
    return async::Future<std::string>::value(music::v1::ReleasePlaybackSlotResponse().SerializeAsString());
  }
  async::Future<rpc::StreamResponse> stream(const rpc::MethodInfo&, std::string, rpc::CallOptions) override {
    return async::Future<rpc::StreamResponse>::error(StateError("no streams"));
  }
  std::vector<std::string> acquired;
  std::exception_ptr acquireError;
  bool acquireHangs = false;
  // A member, so it outlives the call and the test can still complete it to let a late answer
  // arrive.
  async::Promise<std::string> unanswered;
  int released = 0;
  std::exception_ptr releaseError;
  bool releaseHangs = false;
  async::Promise<std::string> hung;
};

class FakeOutputPlatform : public platform::AudioOutputPlatform {
 public:
  async::Future<platform::AudioOutputStatus> queryStatus() override {
    // Read at each query, so a changed status shows from the next query on.
    return async::Future<platform::AudioOutputStatus>::value(status);
  }
  async::Future<bool> showPicker() override { return async::Future<bool>::value(false); }
  platform::AudioOutputStatus status = platform::AudioOutputStatus::available;
};

class RecordingPlayReporter : public reporting::PlayReporter {
 public:
  async::Future<void> enqueuePlay(reporting::PlayReport play) override {
    // Stored before fail is looked at, so a rejected report can still be inspected.
    plays.push_back(play);
    if (fail) return async::Future<void>::error(std::runtime_error("queue full"));
    return async::Future<void>::value();
  }
  std::vector<reporting::PlayReport> plays;
  bool fail = false;
};

// Draws the index it is given, for a shuffle the test can predict.
inline RandomIndex alwaysDraw(std::size_t value) {
  // The modulo keeps the draw in range: alwaysDraw(5) with a bound of 3 draws 2. The bound must
  // not be 0.
  return [value](std::size_t bound) { return value % bound; };
}

// Holds the engine the player's runtime offers; setting another one is an
// engine rebuild as audioEngineProvider's listeners see it.
class EngineSlot : public di::Notifier<std::shared_ptr<PlaybackEngine>> {
 public:
  explicit EngineSlot(std::shared_ptr<PlaybackEngine> first = nullptr) : first_(std::move(first)) {}
  std::shared_ptr<PlaybackEngine> build() override { return first_; }
  // Changes the state but not first_, so a rebuilt slot would return to the first engine.
  void offer(std::shared_ptr<PlaybackEngine> engine) { setState(std::move(engine)); }

 private:
  std::shared_ptr<PlaybackEngine> first_;
};
inline const auto testEngineSlotProvider = di::NotifierProvider<EngineSlot>("testEngineSlotProvider");

// A player runtime around the notifier: the real queue stores on a temporary
// preferences file, the real session controller over SlotService, fakes for
// the repository, output platform and play reporter, and an engine slot.
// A prefetcher that does nothing.
struct StillPrefetch : prefetch::PrefetchRunwayBinding, prefetch::QueuePrefetchBinding {
  void notifyConnectivityRestored() override {}
  async::Future<void> pause() override { return async::Future<void>::value(); }
  void resume() override {}
};

// The container is null until start(), so notifier(), value(), now() and offerEngine() need it to
// have run. googletest creates a new fixture per test, so the recorded lists start empty.
class NowPlayingRig : public ::testing::Test, protected QueuePrefsFixture {
 protected:
  NowPlayingRig() { logging::AppLogger::install(logger); }
  ~NowPlayingRig() override {
    // The container goes first and the loop then runs whatever its teardown queued, while the
    // logger is still installed and the fakes, being members, still exist.
    container.reset();
    loop.runUntilIdle();
    logging::AppLogger::uninstall();
  }

  // Starts the player's container and its notifier, and lets the build end.
  void start() {
    auto scopedLogger = deviceLogger();
    // The notifier's factory captures this copy, so changing random_ after start() doesn't affect
    // the running player.
    auto random = random_;
    std::vector<di::Override> overrides{
        storage::sharedPreferencesProvider.overrideWithValue(prefs),
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(scopedLogger),
        network::playbackServiceClientProvider.overrideWithValue(slots),
        audioEngineProvider.overrideWith([](di::Ref ref) -> async::Future<std::shared_ptr<PlaybackEngine>> {
          // Watching, not just reading, makes a later offer() run this factory again; that is how
          // offerEngine() reaches those who listen to the engine provider.
          auto offered = ref.watch(testEngineSlotProvider);
          // With an empty slot the promise is never given an engine, which stands for a runtime
          // whose engine isn't there yet.
          if (!offered) return async::Promise<std::shared_ptr<PlaybackEngine>>().future();
          return async::Future<std::shared_ptr<PlaybackEngine>>::value(offered);
        }),
        testEngineSlotProvider.overrideWith([first = engineUnderTest ? engineUnderTest : engine] {
          return std::make_shared<EngineSlot>(first);
        }),
        playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<PlayerRepository>(repository)),
        platform::audioOutputPlatformProvider.overrideWithValue(
            std::static_pointer_cast<platform::AudioOutputPlatform>(output)),
        reporting::playReporterProvider.overrideWithValue(std::static_pointer_cast<reporting::PlayReporter>(reporter)),
        queueProjectionConsumerRegistryProvider.overrideWithValue(registry),
        nowPlayingNotifierProvider.overrideWith([random] { return std::make_shared<NowPlayingNotifier>(random); }),
    };
    // These players have no downloader: their prefetchers stand still unless
    // a test brings its own.
    const auto brought = [this](const std::string& name) {
      // Compared by provider name, so a test's own prefetch binding replaces the idle one instead
      // of standing beside it in the list.
      return std::any_of(extraOverrides.begin(), extraOverrides.end(),
                         [&](const di::Override& o) { return o.providerName() == name; });
    };
    if (!brought(prefetch::prefetchRunwayBindingProvider.name())) {
      overrides.push_back(prefetch::prefetchRunwayBindingProvider.overrideWith([](di::Ref) {
        return async::Future<std::shared_ptr<prefetch::PrefetchRunwayBinding>>::value(
            std::make_shared<StillPrefetch>());
      }));
    }
    if (!brought(prefetch::queuePrefetchBindingProvider.name())) {
      overrides.push_back(prefetch::queuePrefetchBindingProvider.overrideWith([](di::Ref) {
        return async::Future<std::shared_ptr<prefetch::QueuePrefetchBinding>>::value(std::make_shared<StillPrefetch>());
      }));
    }
    // Copied and not moved, so a start() after fresh() applies the same extras again.
    for (auto& extra : extraOverrides) overrides.push_back(extra);
    container = std::make_unique<di::ProviderContainer>(std::move(overrides));
    // fireImmediately also records the value present at this moment, so seen doesn't begin with
    // the first change.
    states = container->listen(
        nowPlayingNotifierProvider,
        [this](const std::optional<NowPlayingAsyncValue>&, const NowPlayingAsyncValue& next) { seen.push_back(next); },
        {.fireImmediately = true});
    projections = registry->subscribe([this](const EffectiveQueueProjection& p) { published.push_back(p); });
    loop.runUntilIdle();
    events = notifier()->transitionEvents().listen([this](const PlayerTransitionEvent& e) { transitions.push_back(e); },
                                                   [](std::exception_ptr) {});
    // Drops what the build called, so a test compares only its own calls. The check allows a test
    // to set engine to null and start without one.
    if (engine) engine->takeCalls();
  }

  // Forgets the running player: the next start() is a new runtime.
  void fresh() {
    // Reset and drained before the members are replaced, so calls made by the old player's
    // teardown go to the old engine and don't show up in the new one.
    container.reset();
    loop.runUntilIdle();
    // Scripted load errors and answers go with the old engine. repository, slots, output and prefs
    // stay as they are: slots->acquired still lists the earlier player's requests, and the next
    // player starts over the preferences already stored.
    engine = std::make_shared<FakePlaybackEngine>();
    registry = std::make_shared<QueueProjectionConsumerRegistry>(deviceLogger());
    seen.clear();
    published.clear();
    transitions.clear();
    reporter->plays.clear();
    sink->records.clear();
  }
  // An engine rebuild: the runtime offers another engine.
  void offerEngine(std::shared_ptr<PlaybackEngine> next) {
    // The engine member is not updated. A test keeps its own pointer to the new fake, since
    // loadOf() and startedWith() still read the old one.
    container->read(testEngineSlotProvider.notifier())->offer(std::move(next));
    loop.runUntilIdle();
  }
  std::shared_ptr<NowPlayingNotifier> notifier() { return container->read(nowPlayingNotifierProvider.notifier()); }
  NowPlayingAsyncValue value() { return container->read(nowPlayingNotifierProvider); }
  // An unsettled state is recorded as a non-fatal failure and a default value is returned, so the
  // test goes on without a null dereference.
  NowPlaying now() {
    auto v = value();
    EXPECT_NE(v.settled(), nullptr) << "the state is not settled";
    return v.settled() ? *v.settled() : NowPlaying{};
  }
  // Empty when there is no track, and also when the state is unsettled, though now() then fails
  // the test.
  std::string currentId() {
    auto n = now();
    return n.track ? n.track->id : "";
  }
  void setOptions(VenueLoopMode mode, bool shuffle = false) {
    // Both changes are made before the clock moves, so the single advance of 1 s covers both
    // delays. The futures are settled afterwards, because virtual time doesn't pass by itself.
    auto setting = notifier()->setLoopMode(mode);
    auto shuffling = notifier()->setShuffle(shuffle);
    // The options are written to disk after a short delay.
    loop.advance(1s);
    async::testing::settle(loop, setting);
    async::testing::settle(loop, shuffling);
  }
  // Plays the channel from its first track and lets the load land.
  void playing(const PlaybackContext& context, std::size_t start = 0) {
    // start is an index into context.tracks, 0 being the first. The outcome isn't checked here, so
    // a load scripted to fail has to be looked for in the state.
    notifier()->playContext(context, start);
    loop.runUntilIdle();
  }
  void startedWith(std::vector<std::string> ids, std::size_t from = 0) {
    // Added before start(), so the repository can already serve the channel during the build. The
    // calls are cleared at the end, and the test's list begins after the first track's load.
    repository->add(channel("ch-1", ids));
    start();
    playing(repository->channels["ch-1"], from);
    engine->takeCalls();
  }
  // Takes the epoch of the last track that landed, so call it after the load: with "t2" loaded at
  // epoch 5, loadOf("t2") gives "load t2@5". After a failed load it still holds the earlier epoch.
  std::string loadOf(const std::string& id) { return "load " + id + "@" + std::to_string(engine->loadedEpoch); }

  std::shared_ptr<FakePlaybackEngine> engine = std::make_shared<FakePlaybackEngine>();
  // Added to the runtime's overrides by start().
  std::vector<di::Override> extraOverrides;
  // Set before start() to run over another engine (the real one).
  std::shared_ptr<PlaybackEngine> engineUnderTest;
  std::shared_ptr<QueueProjectionConsumerRegistry> registry =
      std::make_shared<QueueProjectionConsumerRegistry>(deviceLogger());
  std::shared_ptr<FakeRepository> repository = std::make_shared<FakeRepository>();
  std::shared_ptr<SlotService> slots = std::make_shared<SlotService>();
  std::shared_ptr<FakeOutputPlatform> output = std::make_shared<FakeOutputPlatform>();
  std::shared_ptr<RecordingPlayReporter> reporter = std::make_shared<RecordingPlayReporter>();
  // Each draw gives index 0 unless the test sets another source before start().
  RandomIndex random_ = alwaysDraw(0);
  std::unique_ptr<di::ProviderContainer> container;
  di::ProviderSubscription states;
  QueueProjectionSubscription projections;
  async::Subscription events;
  // Holds unsettled values too, in the order they came, so check settled() before using an entry's
  // track.
  std::vector<NowPlayingAsyncValue> seen;
  std::vector<EffectiveQueueProjection> published;
  std::vector<PlayerTransitionEvent> transitions;
};

}  // namespace yosk::player::testing
