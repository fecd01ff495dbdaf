/*
 * Lets the real slot applier and prefetcher run over fakes by overriding the providers they depend
 * on. ScheduleFixture owns the fakes and overrides() hands them to a container; a test scripts
 * them through plain fields such as catalogue, networkDown or the repository's schedule, then
 * checks the player's events and the repository's saves. Several overrides capture the fixture
 * itself, so it must outlive each container built from them.
 */
#pragma once
// A player container for the schedule's tests: its token and pairing in
// memory, preferences in memory, a scripted schedule service, prefetched
// contexts from a map and a recording player. Time runs on the virtual clock.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/di/di.h"
#include "core/logging/logging_providers.h"
#include "core/logging/testing/recording_log_sink.h"
#include "core/network/identity/device_identity.h"
#include "core/network/testing/memory_token_store.h"
#include "core/storage/storage_providers.h"
#include "features/schedule/application/local_schedule_evaluator.h"
#include "features/schedule/application/own_schedule.h"
#include "features/schedule/data/schedule_repository.h"
#include "features/schedule/data/scheduled_channels_prefetcher.h"
#include "features/schedule/testing/fake_slot_player.h"
#include "features/schedule/testing/memory_preferences_store.h"

namespace yosk::schedule::testing {

class MemoryPairedDeviceStore : public network::PairedDeviceStore {
 public:
  // Pass none for a device that has not been paired; write() and clear() then change the same
  // field a test can look at.
  explicit MemoryPairedDeviceStore(std::optional<network::PairedDeviceInfo> info) : info(std::move(info)) {}
  async::Future<std::optional<network::PairedDeviceInfo>> read() override {
    return async::Future<std::optional<network::PairedDeviceInfo>>::value(info);
  }
  async::Future<void> write(network::PairedDeviceInfo value) override {
    info = std::move(value);
    return async::Future<void>::value();
  }
  async::Future<void> clear() override {
    info.reset();
    return async::Future<void>::value();
  }
  std::optional<network::PairedDeviceInfo> info;
};

// GetSchedule answers with `schedule` (or fails while `offline`).
class ScriptedScheduleRepository : public ScheduleRepository {
 public:
  // The base gets a null client; getSchedule and setSchedule are overridden below and do not touch
  // it.
  ScriptedScheduleRepository() : ScheduleRepository(music::v1::ScheduleServiceClient(nullptr)) {}
  async::Future<DeviceSchedule> getSchedule(std::string deviceId) override {
    // Noted before any outcome is chosen, so failed and waiting requests count too. A set getError
    // wins over offline, and having no schedule fails just as offline does.
    asked.push_back(deviceId);
    if (getError) return async::Future<DeviceSchedule>::error(*getError);
    if (offline || !schedule) return async::Future<DeviceSchedule>::error(std::runtime_error("unavailable"));
    // The schedule is read when the gate opens, not when it was asked for, so one swapped in
    // meanwhile is the one answered.
    if (gate) return gate->future().then([this] { return *schedule; });
    return async::Future<DeviceSchedule>::value(*schedule);
  }
  // While set, answers wait for it.
  std::optional<async::Promise<void>> gate;

  // SetSchedule: the next answer (the stored schedule by default), and what was sent.
  async::Future<ScheduleSaveResult> setSchedule(std::string deviceId, DeviceSchedule draft,
                                                std::int64_t expectedVersion) override {
    // The draft is kept as it was sent, before answerSave raises its version.
    saves.push_back({deviceId, draft, expectedVersion});
    if (saveGate) {
      // A gate holds back one save only: its future is taken first, then the gate is cleared, so
      // the next save answers at once unless a new gate is set.
      auto gate = saveGate->future();
      saveGate.reset();
      // The outcome is decided after the wait, so a test may still set saveError or conflict while
      // the save is held.
      return gate.then([this, deviceId, draft, expectedVersion] { return answerSave(draft, expectedVersion); });
    }
    return answerSave(std::move(draft), expectedVersion);
  }
  // An error wins over a conflict, and both leave the stored schedule as it was. A success saved
  // against version 4 stores the draft as version 5, which getSchedule returns from then on.
  async::Future<ScheduleSaveResult> answerSave(DeviceSchedule draft, std::int64_t expectedVersion) {
    if (saveError) return async::Future<ScheduleSaveResult>::error(*saveError);
    if (conflict) return async::Future<ScheduleSaveResult>::value(ScheduleSaveConflict{});
    draft.version = expectedVersion + 1;
    schedule = draft;
    return async::Future<ScheduleSaveResult>::value(ScheduleSaveSuccess{draft});
  }
  struct Save {
    std::string deviceId;
    DeviceSchedule draft;
    std::int64_t expectedVersion;
  };
  std::vector<Save> saves;
  // When set, the next save answers only once the test completes it.
  std::optional<async::Promise<void>> saveGate;
  std::optional<std::exception_ptr> saveError;
  bool conflict = false;
  std::optional<DeviceSchedule> schedule;
  bool offline = false;
  std::optional<std::exception_ptr> getError;
  std::vector<std::string> asked;
};

// A context with a single track: "a" gives the name "Channel a" and the track "a-1", so the
// recording player logs its apply as "apply a [a-1]".
inline player::PlaybackContext channelContext(const std::string& channel) {
  player::PlaybackContext c;
  c.channelId = channel;
  c.channelName = "Channel " + channel;
  player::PlayerTrack t;
  t.id = channel + "-1";
  t.channelId = channel;
  c.tracks.push_back(t);
  return c;
}

// Fields not set here keep the defaults of ScheduleEntry; with no volume given, the slot's volume
// stays empty.
inline ScheduleEntry scheduleSlot(int mask, int start, int end, std::string channel, std::optional<int> volume = {}) {
  ScheduleEntry e;
  e.dowMask = mask;
  e.startMinute = start;
  e.endMinute = end;
  e.channelId = std::move(channel);
  e.volume = volume;
  return e;
}

inline network::PairedDeviceInfo pairedAs(std::string deviceId) {
  network::PairedDeviceInfo info;
  info.deviceId = std::move(deviceId);
  return info;
}

// An audio port that does nothing and completes at once; overrides() puts it in unless the test
// brings its own.
class NoScheduleAudio final : public ScheduleAudioSyncPort {
 public:
  async::Future<void> sync(const DeviceSchedule&) override { return async::Future<void>::value(); }
  async::Future<void> release() override { return async::Future<void>::value(); }
};

class ScheduleFixture {
 public:
  explicit ScheduleFixture(async::WallTime wallStart = async::ManualEventLoop::defaultWallStart())
      : loop(wallStart) {
    logger->addSink(sink);
  }

  // Each call makes a new list over the same fakes, so two containers built from one fixture share
  // preferences, repository and player, as two runs of one device would.
  std::vector<di::Override> overrides(std::vector<di::Override> extra = {}) {
    std::vector<di::Override> list = {
        remoteSchedulePortOverride(),
        network::deviceTokenStoreProvider.overrideWithValue(std::static_pointer_cast<network::DeviceTokenStore>(tokens)),
        network::pairedDeviceStoreProvider.overrideWithValue(std::static_pointer_cast<network::PairedDeviceStore>(pairing)),
        storage::sharedPreferencesProvider.overrideWith(
            [prefs = preferences](di::Ref) { return async::Future<std::shared_ptr<storage::SharedPreferences>>::value(prefs); }),
        storage::deviceRuntimeStorageNamespaceProvider.overrideWithValue(std::optional<std::string>("dev-1")),
        logging::deviceRuntimeLoggerProvider.overrideWithValue(logger->scoped(logging::singleDeviceProcessProvenance())),
        scheduleRepositoryProvider.overrideWithValue(std::static_pointer_cast<ScheduleRepository>(repository)),
        scheduledChannelsPrefetcherProvider.overrideWith([this](di::Ref) {
          // The prefetcher is made anew for a container but writes to the fixture's shared
          // preferences, so what one container stores there is open to the next. The key ends in
          // "dev-1", the same id as the storage namespace and the default pairing.
          return async::Future<std::shared_ptr<ScheduledChannelsPrefetcher>>::value(
              std::make_shared<ScheduledChannelsPrefetcher>(
                  preferences,
                  [this](const std::string& id) {
                    // This loader looks at the catalogue alone; networkDown does not stop it. A
                    // test can therefore prefetch a channel and fail only the applier's own
                    // network lookup.
                    if (!catalogue.count(id))
                      return async::Future<player::PlaybackContext>::error(std::runtime_error("no channel"));
                    return async::Future<player::PlaybackContext>::value(catalogue.at(id));
                  },
                  logger->scoped(logging::singleDeviceProcessProvenance()), "yosk_schedule_channel_cache_v1.dev-1"));
        }),
        scheduledSlotPlayerProvider.overrideWithValue(std::static_pointer_cast<player::ScheduledSlotPlayer>(player)),
        scheduledSlotApplierFactoryProvider.overrideWith([this](di::Ref ref) -> ScheduledSlotApplierFactory {
          // The applier is the real one; only its dependencies are replaced, so the order in which
          // it calls the player is what the tests see.
          return [this, ref](std::shared_ptr<player::ScheduledSlotPlayer> p, std::function<bool()> cancelled) {
            ScheduledSlotApplierDeps deps(logger->scoped(logging::singleDeviceProcessProvenance()));
            deps.player = std::move(p);
            deps.cancelled = std::move(cancelled);
            deps.cachedLookup = [ref](const std::string& id) -> async::Future<std::optional<player::PlaybackContext>> {
              auto loading = ref.read(scheduledChannelsPrefetcherProvider.future());
              auto prefetcher = co_await loading;
              auto reading = prefetcher->cachedContext(id);
              co_return co_await reading;
            };
            deps.networkLookup = [this](const std::string& id) {
              // A channel missing from the catalogue is an error here, not an empty result, and
              // looks the same as a network that is down. Both are checked at each lookup, so a
              // test may change them between slots.
              if (networkDown || !catalogue.count(id))
                return async::Future<std::optional<player::PlaybackContext>>::error(std::runtime_error("offline"));
              return async::Future<std::optional<player::PlaybackContext>>::value(catalogue.at(id));
            };
            // Volume goes into the player's own event list as, for example, "volume 40", so its
            // place among the apply and play events can be checked.
            deps.setVolume = [this](int percent) { player->events.push_back("volume " + std::to_string(percent)); };
            return std::make_shared<ScheduledSlotApplier>(std::move(deps));
          };
        }),
    };
    // The silent audio port is added only when no given override is for that provider, so the list
    // does not name it twice. The match is by provider name, so renaming the provider means
    // changing this string as well.
    bool audioGiven = false;
    for (auto& o : extra) {
      audioGiven = audioGiven || o.providerName() == "scheduleAudioSyncPortProvider";
      list.push_back(std::move(o));
    }
    if (!audioGiven) {
      list.push_back(scheduleAudioSyncPortProvider.overrideWithValue(
          std::static_pointer_cast<ScheduleAudioSyncPort>(std::make_shared<NoScheduleAudio>())));
    }
    return list;
  }

  // Declared first, so it is built before the other members and destroyed after them.
  async::ManualEventLoop loop;
  std::shared_ptr<logging::AppLogger> logger = std::make_shared<logging::AppLogger>(logging::singleDeviceProcessProvenance());
  std::shared_ptr<logging::testing::RecordingLogSink> sink = std::make_shared<logging::testing::RecordingLogSink>();
  std::shared_ptr<storage::SharedPreferences> preferences = memoryPreferences();
  std::shared_ptr<network::testing::MemoryTokenStore> tokens = std::make_shared<network::testing::MemoryTokenStore>("token-1");
  std::shared_ptr<MemoryPairedDeviceStore> pairing =
      std::make_shared<MemoryPairedDeviceStore>(pairedAs("dev-1"));
  std::shared_ptr<ScriptedScheduleRepository> repository = std::make_shared<ScriptedScheduleRepository>();
  std::map<std::string, player::PlaybackContext> catalogue;
  bool networkDown = false;
  std::shared_ptr<FakeSlotPlayer> player = std::make_shared<FakeSlotPlayer>();
};

}  // namespace yosk::schedule::testing
