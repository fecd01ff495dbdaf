// audioEngineProvider in a container whose collaborators are overridden: a
// real track cache and vault in a temporary folder, a fake authorisation
// repository, a real route adapter over an empty routing store, fake decks
// and fake audio clients, on the virtual clock. What the engine it yields
// runs over, how it follows the crossfade switch, and that it goes with the
// container.
#include "features/player/data/audio/engine/audio_engine_provider.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/async/testing/recorder.h"
#include "core/async/testing/settle.h"
#include "core/logging/logging_providers.h"
#include "core/network/testing/fake_http_client.h"
#include "features/playback_host/routing/output_routing_store.h"
#include "features/playback_host/routing/windows_route_adapter_provider.h"
#include "features/player/data/audio/encrypted_file_audio_source.h"
#include "features/player/data/audio/engine/replaceable_audio_engine.h"
#include "features/player/data/audio/engine/testing/engine_test_support.h"
#include "features/player/data/audio/http_audio_source.h"
#include "features/player/data/audio/testing/fake_deck.h"
#include "features/player/data/cache/cache_reconciliation_readiness_provider.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/testing/track_cache_test_support.h"
#include "features/player/data/cache/track_cache_manager_provider.h"
#include "features/player/data/cache/track_transfer_coordinator.h"
#include "features/player/data/cache/transfer_participant_port.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/loudness/track_gain_store.h"
#include "features/player/domain/testing/player_tracks.h"
#include "features/settings/application/stream_quality_controller.h"
#include "quenza_mpvlink/windows_route_registry.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;
using async::testing::settleError;
using async::testing::UncaughtTrap;
using playback_host::WindowsRouteRole;
using testing::FakeDeck;

const logging::LogProvenance kPlayer = logging::LogProvenance::device("host-1", "dev-1");

// Lets a test flip crossfade while the engine runs: the override of crossfadeEnabledProvider
// watches this state, so a set reaches the listener in audioEngineProvider.
class CrossfadeSwitch : public di::Notifier<bool> {
 public:
  bool build() override { return false; }
  void set(bool on) { setState(on); }
};
const auto crossfadeSwitchProvider = di::NotifierProvider<CrossfadeSwitch>("crossfadeSwitchProvider");

// A fixed quality that the test can recognise in the request the repository receives.
class LosslessQuality : public settings::StreamQualityController {
 public:
  AudioQuality build() override { return AudioQuality::lossless; }
};

// Has a gain for t1 alone, and record discards what it is given, so the gain a deck shows can be
// traced to this lookup.
class FixedGains : public TrackGainStore {
 public:
  std::optional<double> gainDbFor(const std::string& trackId) override {
    if (trackId == "t1") return -6.0;
    return std::nullopt;
  }
  async::Future<void> record(std::string, TrackGainEntry) override { return async::Future<void>::value(); }
};

// Builds a container with each collaborator overridden, and records the clients and decks that the
// overridden factories are asked for. The loop, the cache manager, the vault and promote come from
// the base fixture.
class AudioEngineProviderTest : public cache::testing::TrackCacheFixture {
 protected:
  // The arguments of one deck factory call next to the deck it returned, so a test can check which
  // role and adapter the engine asked for.
  struct MadeDeck {
    std::shared_ptr<FakeDeck> deck;
    std::shared_ptr<playback_host::WindowsRouteAdapter> adapter;
    WindowsRouteRole role;
  };

  AudioEngineProviderTest() {
    // The manager is handed to the container below, so the base fixture has to load first. EXPECT
    // is used because a fatal assertion cannot return from a constructor.
    EXPECT_EQ(load(), "none");
    // The end of the adapter's fault stream is taken as the sign that the adapter was disposed.
    // The subscription is a member so that it lasts for the whole test.
    adapterDone = adapter->faults().listen([](const playback_host::WindowsRouteFault&) {}, nullptr,
                                           [this] { adapterDisposed = true; });
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        cache::trackCacheManagerProvider.overrideWithValue(manager),
        cache::contentKeyVaultProvider.overrideWithValue(vault),
        cache::streamAuthorizationRepositoryProvider.overrideWithValue(repository),
        cache::trackTransferCoordinatorProvider.overrideWithValue(coordinator),
        cache::transferParticipantPortProvider.overrideWithValue(port),
        cache::cacheReconciliationReadinessProvider.overrideWithValue(
            std::make_shared<cache::CacheReconciliationReadiness>(async::Future<void>::value())),
        trackGainStoreProvider.overrideWithValue(std::make_shared<FixedGains>()),
        mediaHandlerProvider.overrideWithValue(session),
        queueProjectionConsumerRegistryProvider.overrideWithValue(registry),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger),
        playback_host::windowsRouteAdapterProvider.overrideWithValue(adapter),
        settings::streamQualityControllerProvider.overrideWith([] { return std::make_shared<LosslessQuality>(); }),
        crossfadeEnabledProvider.overrideWith([](di::Ref ref) { return ref.watch(crossfadeSwitchProvider); }),
        audioHttpClientFactoryProvider.overrideWithValue(
            AudioHttpClientFactory([this]() -> async::Future<std::shared_ptr<network::HttpClient>> {
              // A client is recorded per request, so the size of this list tells how many engine
              // builds got as far as asking for one.
              clients.push_back(std::make_shared<network::testing::FakeHttpClient>());
              // The client is already recorded at this point, which lets the test complete the
              // held promise with it later.
              if (holdClient) return heldClient.future();
              return async::Future<std::shared_ptr<network::HttpClient>>::value(clients.back());
            })),
        audioDeckFactoryProvider.overrideWithValue(
            AudioDeckFactory([this](logging::ScopedAppLogger, std::shared_ptr<playback_host::WindowsRouteAdapter> a,
                                    WindowsRouteRole role) -> std::shared_ptr<PlaybackAudioDeck> {
              // Named by the order of creation, deck0 first, so a failure shows which deck it
              // concerns.
              auto deck = std::make_shared<FakeDeck>("deck" + std::to_string(decks.size()));
              decks.push_back({deck, std::move(a), role});
              return deck;
            })),
    });
  }
  // The container goes first so that the engine lets go of its collaborators; then requests still
  // open on the clients are settled, and the loop runs whatever both steps queued before the
  // uncaught errors are checked. Tests that disposed the container themselves reach this dispose a
  // second time, so it must be harmless.
  ~AudioEngineProviderTest() override {
    if (container) container->dispose();
    for (const auto& client : clients) client->settleAll();
    loop.runUntilIdle();
    EXPECT_EQ(uncaught.errors, std::vector<std::string>{});
  }

  // The provider's engine as a ReplaceableAudioEngine, or null when it is not one.
  std::shared_ptr<ReplaceableAudioEngine> engine() {
    return std::dynamic_pointer_cast<ReplaceableAudioEngine>(
        async::testing::settle(loop, container->read(audioEngineProvider.future())));
  }
  // Gives the first deck made for the role. It throws when there is none, because a reference has
  // no empty value to return.
  FakeDeck& deckOf(WindowsRouteRole role) {
    for (const auto& made : decks) {
      if (made.role == role) return *made.deck;
    }
    throw std::logic_error("no deck was made for that role");
  }
  std::size_t decksFor(WindowsRouteRole role) const {
    std::size_t n = 0;
    // The comparison is a bool and adds 0 or 1.
    for (const auto& made : decks) n += made.role == role;
    return n;
  }
  // t1 plays 20 s before its end, t2 follows it in the queue; both cached.
  void playNearTheEnd(ReplaceableAudioEngine& e) {
    // A failing ASSERT returns from this helper alone; the calling test goes on.
    ASSERT_EQ(promote("t1", 2), "none");
    ASSERT_EQ(promote("t2", 2), "none");
    EffectiveQueueProjection p;
    p.generation = 1;
    p.currentTrackId = "t1";
    p.queue = {testing::trackWithId("t1"), testing::trackWithId("t2")};
    p.successors = {testing::trackWithId("t2")};
    // Published before the load, so the engine can already know the successor when the positions
    // below arrive.
    registry->publish(p);
    async::testing::settle(loop, e.load(testing::trackWithId("t1"), 1));
    async::testing::settle(loop, e.play());
    e.applyIntent(PlaybackIntent::playing);
    auto& selected = deckOf(WindowsRouteRole::selected);
    selected.setDuration(180s);
    selected.setPosition(160s);
    loop.runUntilIdle();
  }
  // Runs the loop after the change, so the work the listener started has been carried as far as it
  // can go when this returns.
  void setCrossfade(bool on) {
    container->read(crossfadeSwitchProvider.notifier())->set(on);
    loop.runUntilIdle();
  }

  UncaughtTrap uncaught;
  logging::ScopedAppLogger logger = logging::AppLogger::installed()->scoped(kPlayer);
  std::shared_ptr<cache::testing::FakeStreamAuthorizationRepository> repository =
      std::make_shared<cache::testing::FakeStreamAuthorizationRepository>();
  std::shared_ptr<cache::TrackTransferCoordinator> coordinator = std::make_shared<cache::TrackTransferCoordinator>();
  std::shared_ptr<cache::TransferParticipantPort> port =
      std::make_shared<cache::TransferParticipantPort>(cache::TransferParticipant{"host-1", "dev-1", 1, 1});
  std::shared_ptr<testing::RecordingDeviceMediaSession> session =
      std::make_shared<testing::RecordingDeviceMediaSession>();
  std::shared_ptr<QueueProjectionConsumerRegistry> registry = std::make_shared<QueueProjectionConsumerRegistry>(logger);
  // Declared ahead of the adapter together with the store, since the adapter is built from both:
  // members are initialised in this order and destroyed in reverse.
  quenza_mpvlink::WindowsRouteRegistry routes;
  playback_host::OutputRoutingStore store{[this] { return loop.wallNow(); }};
  std::shared_ptr<playback_host::WindowsRouteAdapter> adapter = playback_host::WindowsRouteAdapter::create(
      "YOSK ZUV", playback_host::PlaybackHostDeviceId::parse("dev-1"), store, routes);
  async::Subscription adapterDone;
  bool adapterDisposed = false;
  std::vector<std::shared_ptr<network::testing::FakeHttpClient>> clients;
  // Has to be set before the engine is first read, because the client factory looks at it when it
  // is called.
  bool holdClient = false;
  async::Promise<std::shared_ptr<network::HttpClient>> heldClient;
  std::vector<MadeDeck> decks;
  // Declared last and so destroyed first, while the collaborators given to it still exist.
  std::unique_ptr<di::ProviderContainer> container;
};

TEST_F(AudioEngineProviderTest, TheEngineIsReplaceableAndPlaysThroughTheOverriddenCollaborators) {
  auto built = engine();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->currentWindowsRouteAdapter(), adapter);
  EXPECT_EQ(clients.size(), 1u);
  // One deck, the selected one: the standby is not made until a successor has to be prepared.
  ASSERT_EQ(decks.size(), 1u);
  EXPECT_EQ(decks[0].role, WindowsRouteRole::selected);
  EXPECT_EQ(decks[0].adapter, adapter);

  // A cached track plays from the cache's file, with its stored gain.
  ASSERT_EQ(promote("t1", 2), "none");
  async::testing::settle(loop, built->load(testing::trackWithId("t1"), 1));
  auto& selected = deckOf(WindowsRouteRole::selected);
  auto* cached = dynamic_cast<EncryptedFileAudioSource*>(selected.source().get());
  ASSERT_NE(cached, nullptr);
  EXPECT_EQ(cached->file(), manager->fileFor("t1"));
  EXPECT_EQ(selected.trackGainDb(), -6.0);
  // The cache had the track, so no authorisation was asked for.
  EXPECT_TRUE(repository->calls.empty());
  ASSERT_FALSE(session->items.empty());
  EXPECT_EQ(session->items.back().id, "t1");

  // Another is authorised by the repository at the player's quality.
  cache::StreamAuthorization plain;
  plain.trackId = "t2";
  plain.quality = AudioQuality::lossless;
  plain.url = "https://audio.example/audio/t2/a.flac";
  plain.contentType = "audio/flac";
  repository->ready.push_back(plain);
  // t2 was not promoted into the cache, so this load goes to the repository, takes the
  // authorisation queued above and ends with an HTTP source.
  async::testing::settle(loop, built->load(testing::trackWithId("t2"), 2));
  EXPECT_NE(dynamic_cast<HttpAudioSource*>(selected.source().get()), nullptr);
  ASSERT_EQ(repository->calls.size(), 1u);
  EXPECT_EQ(repository->calls[0]->trackId, "t2");
  EXPECT_EQ(repository->calls[0]->quality, AudioQuality::lossless);
  EXPECT_EQ(session->items.back().id, "t2");
}

TEST_F(AudioEngineProviderTest, SwitchingCrossfadeOnPreparesTheSuccessorAtOnceAndTheEngineCrossfadesIntoIt) {
  auto built = engine();
  ASSERT_NE(built, nullptr);
  std::vector<CrossfadeTransitionDue> dues;
  auto heard = built->transitionDueStream().listen([&](const CrossfadeTransitionDue& d) { dues.push_back(d); });
  playNearTheEnd(*built);
  // The track is at 160 of 180 s with a successor in the queue, so the switch is what holds the
  // preparation back.
  EXPECT_EQ(decksFor(WindowsRouteRole::standby), 0u) << "prepared a successor with crossfade off";

  // No position report comes in between: the switch alone starts the preparation.
  setCrossfade(true);
  ASSERT_EQ(decksFor(WindowsRouteRole::standby), 1u);
  auto& standby = deckOf(WindowsRouteRole::standby);
  EXPECT_EQ(decks.back().adapter, adapter);
  auto* prepared = dynamic_cast<EncryptedFileAudioSource*>(standby.source().get());
  ASSERT_NE(prepared, nullptr);
  EXPECT_EQ(prepared->file(), manager->fileFor("t2"));

  auto& selected = deckOf(WindowsRouteRole::selected);
  // 3 s before the end the transition is announced, once. The due is then passed back to commit
  // it.
  selected.setPosition(177s);
  loop.runUntilIdle();
  ASSERT_EQ(dues.size(), 1u);
  EXPECT_TRUE(async::testing::settle(loop, built->commitCrossfadeTransition(dues[0], 2, testing::trackWithId("t2"))));
  EXPECT_EQ(standby.count("play"), 1u);
  EXPECT_EQ(session->items.back().id, "t2");
  // Takes the clock past the end of the fade, so the checks below see final volumes and not a step
  // in between.
  loop.advance(4s);
  loop.runUntilIdle();
  // The outgoing deck faded to silence and stopped.
  ASSERT_FALSE(selected.volumeWrites().empty());
  EXPECT_EQ(selected.volumeWrites().back().volume, 0.0);
  EXPECT_GE(selected.count("stop"), 1u);
  EXPECT_EQ(standby.volume(), 1.0);
}

TEST_F(AudioEngineProviderTest, SwitchingCrossfadeOffReleasesThePreparedSuccessorAtOnceAndAnnouncesNothing) {
  auto built = engine();
  ASSERT_NE(built, nullptr);
  std::vector<CrossfadeTransitionDue> dues;
  auto heard = built->transitionDueStream().listen([&](const CrossfadeTransitionDue& d) { dues.push_back(d); });
  // Switched on before the track plays, so here the position reports start the preparation and not
  // the switch.
  setCrossfade(true);
  playNearTheEnd(*built);
  ASSERT_EQ(decksFor(WindowsRouteRole::standby), 1u);
  auto& standby = deckOf(WindowsRouteRole::standby);
  ASSERT_EQ(standby.count("setSource"), 1u);
  // Compared as a difference below, since the deck may have been stopped while it was being
  // prepared.
  const auto stopsBefore = standby.count("stop");
  // Covers the leases of both t1 and t2 here. Giving back the successor's lowers the sum, while t1
  // goes on playing from its own.
  const auto protectedBefore = manager->protectedBytes();

  // Again no position report in between.
  setCrossfade(false);
  EXPECT_EQ(standby.count("stop"), stopsBefore + 1);
  EXPECT_LT(manager->protectedBytes(), protectedBefore) << "the successor's lease was kept";

  auto& selected = deckOf(WindowsRouteRole::selected);
  // The same position at which the test above is told of a transition; with the successor released
  // nothing may be announced.
  selected.setPosition(177s);
  loop.runUntilIdle();
  EXPECT_TRUE(dues.empty());
  EXPECT_EQ(standby.count("play"), 0u);
}

TEST_F(AudioEngineProviderTest, DisposingTheContainerDisposesTheEngineAndClosesItsClient) {
  auto built = engine();
  ASSERT_NE(built, nullptr);
  ASSERT_EQ(promote("t1", 2), "none");
  async::testing::settle(loop, built->load(testing::trackWithId("t1"), 1));
  // The test still holds the engine through its own pointer, so what follows shows that it was
  // disposed and not merely dropped.
  container->dispose();
  loop.runUntilIdle();
  EXPECT_TRUE(deckOf(WindowsRouteRole::selected).disposed());
  EXPECT_TRUE(clients[0]->closed);
  EXPECT_TRUE(adapterDisposed);
  EXPECT_EQ(session->disposals, 1);
  EXPECT_EQ(manager->protectedBytes(), 0) << "the current lease was kept";
  try {
    // The refusal is thrown by the call itself and does not arrive through the returned future,
    // hence the try block around it.
    built->play().ignore();
    ADD_FAILURE() << "a disposed engine played";
  } catch (const StateError& e) {
    EXPECT_STREQ(e.what(), "the Device audio engine is disposed");
  }
}

TEST_F(AudioEngineProviderTest, AnEngineFinishedAfterTheContainerWasDisposedIsDisposedToo) {
  holdClient = true;
  auto building = container->read(audioEngineProvider.future());
  loop.runUntilIdle();
  // The client has been asked for, so the build is past the cache and the gains and is suspended
  // in buildEngine.
  ASSERT_EQ(clients.size(), 1u);
  ASSERT_FALSE(building.isCompleted());
  container->dispose();
  loop.runUntilIdle();
  // The provider's future fails at the disposal and does not wait for the build, which is still
  // suspended.
  EXPECT_EQ(UncaughtTrap::message(settleError(loop, building)), "audioEngineProvider was disposed");
  // Resumes the build. It makes the selected deck and the engine, then finds the disposed flag set
  // and disposes what it has just made.
  heldClient.complete(clients[0]);
  loop.runUntilIdle();
  ASSERT_EQ(decks.size(), 1u);
  EXPECT_TRUE(decks[0].deck->disposed());
  EXPECT_TRUE(clients[0]->closed);
  EXPECT_TRUE(adapterDisposed);
  EXPECT_EQ(session->disposals, 1);
}

}  // namespace
}  // namespace yosk::player
