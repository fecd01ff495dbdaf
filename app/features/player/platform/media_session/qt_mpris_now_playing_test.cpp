// The desktop's media controls driving a player: an MPRIS client on a private
// session bus reads what the real engine published and presses play-pause;
// the now-playing notifier, over the real engine with fake decks, follows.
#include <gtest/gtest.h>

// Before Qt, whose `slots` keyword would break the rig's member of that name.
#include "features/player/application/testing/now_playing_rig.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QVariantMap>
#include <cstdlib>
#include <functional>
#include <memory>

#include "core/async/qt_event_loop.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/rpc/service_providers.h"
#include "core/platform/audio_output_platform.h"
#include "core/storage/preferences_store_platform.h"
#include "core/storage/shared_preferences.h"
#include "core/storage/storage_providers.h"
#include "features/player/application/now_playing_notifier.h"
#include "features/player/data/audio/engine/audio_engine.h"
#include "features/player/data/audio/engine/audio_engine_provider.h"
#include "features/player/data/audio/engine/testing/fake_deck_engine.h"
#include "features/player/data/audio/testing/fake_deck.h"
#include "features/player/data/loudness/queue_projection_registry_provider.h"
#include "features/player/data/repository/player_repository.h"
#include "features/player/platform/media_session/qt_mpris_media_session_service.h"
#include "features/player/platform/media_session/testing/qt_mpris_desktop_test.h"
#include "features/player/platform/media_session/yosk_audio_service.h"
#include "features/reporting/domain/play_reporter.h"

namespace yosk::player {
namespace {

using namespace std::chrono_literals;

using testing::kDBusProperties;
using testing::kMprisName;
using testing::kMprisPlayer;
using testing::spinUntil;

// Preferences in memory: every write lands.
class MemoryPreferences : public storage::PreferencesStorePlatform {
 public:
  // Hands out a copy, so later writes don't change a map the caller already holds.
  storage::PreferenceMap getAll() const override { return values_; }
  // The parameters are ignored: a caller that asks for a filtered set gets every stored entry.
  storage::PreferenceMap getAllWithParameters(const storage::GetAllParameters&) const override { return values_; }
  // The write happens before the future is made, so a getAll right after the call already sees the
  // value.
  async::Future<bool> setValue(const std::string& key, storage::PreferenceValue value) override {
    values_.set(key, std::move(value));
    return async::Future<bool>::value(true);
  }
  async::Future<bool> remove(const std::string& key) override {
    values_.remove(key);
    return async::Future<bool>::value(true);
  }

 private:
  storage::PreferenceMap values_;
};

// Runs the player and the desktop client in one process and on one Qt loop. Nothing moves on
// either side unless the test spins that loop, so expectations about a later state are waited for
// with spinUntil.
class MprisNowPlayingTest : public testing::MprisDesktopTest {
 protected:
  // Member initialisers run before this body, so the logger exists by the time it is installed
  // process-wide.
  MprisNowPlayingTest() { logging::AppLogger::install(logger); }
  ~MprisNowPlayingTest() override {
    // The subscription goes before the container it came from, and the container before the engine
    // and binding that its overrides handed out.
    states = {};
    container.reset();
    // The engine and binding are null when startPlayer stopped early or was not called. The
    // futures are dropped here because the timed loop below gives the disposals their chance to
    // finish.
    if (engine) engine->dispose().ignore();
    if (binding) binding->dispose().ignore();
    // Lets the disposals and the bus settle.
    QElapsedTimer settling;
    settling.start();
    while (settling.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Released after the loop has run, so work queued by the disposals still finds these objects.
    binding.reset();
    handler.reset();
    service.reset();
    disconnectDesktop();
    logging::AppLogger::uninstall();
  }

  // The player's runtime: its media session binding feeds the real engine,
  // which the notifier drives.
  void startPlayer() {
    connectDesktop();
    // The service joins the bus before the handler is started on it, and the client is connected
    // earlier still, so a failed connection shows first.
    service = connectDesktopMediaSessionService();
    auto started = initYoskAudioService(service);
    // Start-up answers through a future, which can complete only while the loop is being spun.
    ASSERT_TRUE(spinUntil([&] { return started.isCompleted(); }));
    handler = started.get();
    binding = handler->bind("dev-1");
    // Selecting is what lets the binding publish. Without it the handler drops each publication,
    // and the desktop would see neither a status nor a title.
    handler->selectDevice("dev-1");

    auto scoped = logger->scoped(logging::LogProvenance::device("host-1", "dev-1"));
    // The engine gets the binding among its collaborators, next to the fake decks. This is how its
    // transport reaches the desktop without the test publishing anything itself.
    auto with = fakeDeckCollaborators(selected, standby, route, prep, binding, registry, scoped);
    engine = AudioEngine::create(std::move(with));
    // Added before the container is built, so the channel is there for any read the notifier makes
    // while starting. The track ids become the titles checked later, for example a gives "Title
    // a".
    repository->add(player::testing::channel("ch-1", {"a", "b"}));
    // The override captures this local copy and not the fixture, so its reference to the engine is
    // independent of the member.
    auto real = engine;
    // Real parts and fakes meet here: the notifier resolves the real engine and binding, while
    // storage, the repository, the slot client, the audio output and the reporter stay in memory.
    container = std::make_unique<di::ProviderContainer>(std::vector<di::Override>{
        storage::sharedPreferencesProvider.overrideWithValue(
            std::make_shared<storage::SharedPreferences>(std::make_shared<MemoryPreferences>())),
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(scoped),
        network::playbackServiceClientProvider.overrideWithValue(slotService),
        audioEngineProvider.overrideWith([real](di::Ref) {
          // The provider is asynchronous, so the ready engine is wrapped in a completed future.
          return async::Future<std::shared_ptr<PlaybackEngine>>::value(real);
        }),
        mediaHandlerProvider.overrideWithValue(std::static_pointer_cast<DeviceMediaSession>(binding)),
        playerRepositoryProvider.overrideWithValue(std::static_pointer_cast<PlayerRepository>(repository)),
        platform::audioOutputPlatformProvider.overrideWithValue(
            std::static_pointer_cast<platform::AudioOutputPlatform>(output)),
        reporting::playReporterProvider.overrideWithValue(std::static_pointer_cast<reporting::PlayReporter>(reporter)),
        queueProjectionConsumerRegistryProvider.overrideWithValue(registry),
    });
    // The callback ignores the values, since the tests read the state through now(). The
    // subscription is kept in states so that the notifier stays listened to for the whole test.
    states = container->listen(nowPlayingNotifierProvider, [](const auto&, const auto&) {}, {.fireImmediately = true});
    // Waits for the first settled state, so a test can use the notifier at once.
    ASSERT_TRUE(spinUntil([&] { return container->read(nowPlayingNotifierProvider).settled() != nullptr; }));
  }
  std::shared_ptr<NowPlayingNotifier> notifier() { return container->read(nowPlayingNotifierProvider.notifier()); }
  // Gives nullopt while the notifier has no settled value, which lets a polling condition simply
  // try again.
  std::optional<NowPlaying> now() {
    auto value = container->read(nowPlayingNotifierProvider);
    if (const auto* settled = value.settled()) return *settled;
    return std::nullopt;
  }
  // Holds only when the notifier's state and the engine agree, so a button that changed just one
  // of them doesn't pass.
  bool intentIs(PlaybackIntent intent) {
    const auto state = now();
    return state && state->intent == intent && engine->intent() == intent;
  }

  // Sends the call asynchronously and spins the loop until the reply is there. The player answers
  // on this same thread, so a blocking call would wait for a reply that could not be produced.
  QDBusMessage call(const QString& iface, const QString& member, const QList<QVariant>& args = {}) {
    return callOn(kMprisName, iface, member, args);
  }
  // Each use is a fresh round trip on the bus. Inside a spinUntil condition it spins the loop as
  // well, so polling a property also moves the player forward.
  QVariant property(const QString& name) {
    return propertyOf(call(kDBusProperties, QStringLiteral("Get"), {kMprisPlayer, name}));
  }

  // Declared ahead of the other members, so it is built before them and destroyed after them.
  async::QtEventLoop loop;
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  // Copies the sink's pointer on construction, so the sink must be declared above it.
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(
      logging::LogProvenance::host("host-1"), std::vector<std::shared_ptr<logging::LogSink>>{sink});
  std::unique_ptr<QDBusConnection> client;
  std::shared_ptr<MediaSessionService> service;
  std::shared_ptr<YoskAudioHandler> handler;
  std::shared_ptr<BoundDeviceMediaSession> binding;
  std::shared_ptr<testing::FakeDeck> selected = std::make_shared<testing::FakeDeck>("selected");
  std::shared_ptr<testing::FakeDeck> standby = std::make_shared<testing::FakeDeck>("standby");
  std::shared_ptr<testing::FakeOutputRoute> route = std::make_shared<testing::FakeOutputRoute>();
  testing::ScriptedSourcePreparation prep;
  // Carries the same device provenance as the logger made in startPlayer, and needs the logger to
  // be declared earlier.
  std::shared_ptr<QueueProjectionConsumerRegistry> registry = std::make_shared<QueueProjectionConsumerRegistry>(
      logger->scoped(logging::LogProvenance::device("host-1", "dev-1")));
  std::shared_ptr<player::testing::FakeRepository> repository = std::make_shared<player::testing::FakeRepository>();
  std::shared_ptr<player::testing::SlotService> slotService = std::make_shared<player::testing::SlotService>();
  std::shared_ptr<player::testing::FakeOutputPlatform> output = std::make_shared<player::testing::FakeOutputPlatform>();
  std::shared_ptr<player::testing::RecordingPlayReporter> reporter =
      std::make_shared<player::testing::RecordingPlayReporter>();
  std::shared_ptr<AudioEngine> engine;
  // Stays null until startPlayer has built it; notifier() and now() dereference it, so they may be
  // called only after that.
  std::unique_ptr<di::ProviderContainer> container;
  di::ProviderSubscription states;
};


// Follows one round trip of the toggle: play, pause from the desktop, resume from the desktop,
// with the state checked on the bus, in the notifier and in the engine.
TEST_F(MprisNowPlayingTest, PlayPauseOnTheDesktopPausesAndResumesThePlayer) {
  startPlayer();
  notifier()->playContext(repository->channels["ch-1"]);
  ASSERT_TRUE(spinUntil([&] { return now() && now()->isAudible; }));
  EXPECT_TRUE(intentIs(PlaybackIntent::playing));
  // The publication reaches the client over the bus, later than the change in the player, so the
  // status is polled. A failed call gives an empty string and is tried again.
  ASSERT_TRUE(spinUntil([&] { return property(QStringLiteral("PlaybackStatus")).toString() == "Playing"; }));
  // A map inside a D-Bus variant arrives still marshalled as a QDBusArgument, and qdbus_cast
  // unpacks it.
  const auto metadata = qdbus_cast<QVariantMap>(property(QStringLiteral("Metadata")).value<QDBusArgument>());
  EXPECT_EQ(metadata.value(QStringLiteral("xesam:title")).toString(), QStringLiteral("Title a"));

  call(kMprisPlayer, QStringLiteral("PlayPause"));
  ASSERT_TRUE(spinUntil([&] { return intentIs(PlaybackIntent::paused); }));
  EXPECT_FALSE(selected->playing());
  // This wait also prepares the next press. The handler chooses pause or resume from the state
  // last published, so a press before the paused state went out would be taken as another pause.
  ASSERT_TRUE(spinUntil([&] { return property(QStringLiteral("PlaybackStatus")).toString() == "Paused"; }));

  call(kMprisPlayer, QStringLiteral("PlayPause"));
  // The intent alone can turn to playing before there is sound, so the wait asks for both.
  ASSERT_TRUE(spinUntil([&] { return intentIs(PlaybackIntent::playing) && now()->isAudible; }));
  EXPECT_TRUE(selected->playing());
  // Resuming stays on the first track; a restart of the queue at "b" or a skip would show here.
  EXPECT_EQ(now()->track->id, "a");
}

}  // namespace
}  // namespace yosk::player
