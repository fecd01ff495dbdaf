/*
 * Holds the device's own schedule: gives the stored copy first, then takes the service's copy
 * unless it is older, and brings channel contexts and schedule audio into line with it. The work
 * is tied to an identity made of the device id, the token and the write generations of both; a
 * refresh tests it again after waiting, so answers for an earlier pairing are dropped. Refresh
 * calls share one running drain, and audio work goes through one chain. When the identity is lost
 * or changes, build removes the stored copies and queues a release of the audio.
 */
#include "features/schedule/application/own_schedule.h"

#include <set>

#include "core/async/attempt.h"
#include "core/logging/logging_providers.h"
#include "core/network/identity/device_identity.h"
#include "core/time/app_minute_tick.h"
#include "features/schedule/application/schedule_audio_predownloader.h"
#include "features/schedule/data/own_schedule_store.h"
#include "features/schedule/data/schedule_repository.h"
#include "features/schedule/data/scheduled_channels_prefetcher.h"
#include "features/station/data/shared_prefs_station_day_store.h"

namespace yosk::schedule {
namespace {

}  // namespace

const di::Provider<std::shared_ptr<ScheduleAudioSyncPort>> scheduleAudioSyncPortProvider(
    "scheduleAudioSyncPortProvider", [](di::Ref ref) { return predownloadingScheduleAudio(ref); });

std::optional<std::string> scheduleAudioPlanDay(const DeviceSchedule& schedule, const ScheduleNowIn& nowIn) {
  try {
    const auto now = nowIn(schedule.timezone);
    // The date is that of the schedule's zone, not UTC: 23:30Z on 5 January is 00:30 in Berlin, so
    // the plan day is 6 January.
    return formatLocalDate(date::floor<date::days>(now.get_local_time()));
  } catch (const std::runtime_error& error) {
    // date's unknown-zone error is a runtime_error; anything else propagates.
    if (std::string(error.what()).find("not found") == std::string::npos) throw;
    return std::nullopt;
  }
}

// A state that cannot be read yet counts as no schedule. None can thus mean not loaded or no
// schedule; hasValue() tells the two apart.
std::optional<DeviceSchedule> OwnSchedule::current() const {
  try {
    const auto& s = state();
    if (s.hasValue()) return *s.value();
  } catch (const StateError&) {
  }
  return std::nullopt;
}

bool OwnSchedule::hasValue() const {
  try {
    return state().hasValue();
  } catch (const StateError&) {
    return false;
  }
}

std::optional<OwnSchedule::Identity> OwnSchedule::currentIdentity() const {
  auto tokens = ref().read(network::deviceTokenControllerProvider.notifier());
  auto pairing = ref().read(network::pairedDeviceControllerProvider.notifier());
  auto token = tokens->currentToken();
  auto paired = pairing->currentPairing();
  if (!token || token->empty() || !paired || paired->deviceId.empty()) return std::nullopt;
  // The write generations make a token or pairing that is saved again a new identity, even when
  // its value is the same.
  return Identity{paired->deviceId, pairing->writeGeneration(), *token, tokens->writeGeneration()};
}

// The identity must agree both with what the controllers hold now and with what the last build
// settled on. Between a token change and the rebuild, the old identity fails the first test and
// the new one the second.
bool OwnSchedule::matches(const Identity& identity) const {
  if (!mounted()) return false;
  auto now = currentIdentity();
  return now && *now == identity && identity_ && *identity_ == identity;
}

async::Future<void> OwnSchedule::removeStored(std::vector<std::string> deviceIds) {
  auto opening = ref().read(ownScheduleStoreProvider.future());
  auto store = co_await opening;
  auto openingDays = async::attempt([&] { return ref().read(station::stationDayStoreProvider.future()); });
  auto days = co_await openingDays;
  std::set<std::string> done;
  for (const auto& id : deviceIds) {
    // Callers may pass an empty id or the same one twice: {"", "d1"} and {"d1", "d1"} both clear
    // d1 once.
    if (id.empty() || !done.insert(id).second) continue;
    auto clearing = store->clear(id);
    co_await clearing;
    // If the day store cannot be opened, its days are left, but the stored schedules are still
    // removed.
    if (!days.failed()) {
      auto clearingDay = days.value()->clear(id, std::nullopt);
      co_await clearingDay;
    }
  }
}

void OwnSchedule::queueAudio(std::string label, std::function<async::Future<void>()> action) {
  auto logger = ref().read(logging::deviceRuntimeLoggerProvider);
  auto running = audioChain_.run([action = std::move(action)] { return action(); });
  // A failure is logged here and goes no further, so audio trouble does not fail a build or a
  // refresh.
  running.catchError([logger, label](std::exception_ptr error) {
    logger.warn(kLogTag, "schedule audio " + label + " skipped", logging::LoggedError(error));
  });
}

void OwnSchedule::synchronise(const DeviceSchedule& schedule, Identity identity) {
  // Set before the sync has run, so minute ticks do not queue the same day again while it waits. A
  // failed sync is likewise not repeated by ticks of that day.
  planDay_ = scheduleAudioPlanDay(schedule, ref().read(scheduleNowInTimezoneProvider));
  auto port = ref().read(scheduleAudioSyncPortProvider);
  queueAudio("sync", [this, alive = alive_, port, schedule, identity]() -> async::Future<void> {
    // The action may have waited in the chain, so the identity is tested when its turn comes. The
    // alive flag goes first, because matches() reads members.
    if (!*alive || !matches(identity)) return async::Future<void>::value();
    return port->sync(schedule);
  });
}

void OwnSchedule::releaseAudio() {
  auto port = ref().read(scheduleAudioSyncPortProvider);
  planDay_.reset();
  // Tests no identity, since a release is wanted just when the identity has gone. It captures only
  // the port and so does not need the notifier to live on.
  queueAudio("release", [port] { return port->release(); });
}

void OwnSchedule::onMinuteTick() {
  auto schedule = current();
  if (!schedule || !identity_ || !schedule->enabled) return;
  auto day = scheduleAudioPlanDay(*schedule, ref().read(scheduleNowInTimezoneProvider));
  // Plans again when the local date moves on, for example from 5 to 6 January at midnight in the
  // schedule's zone. An unknown zone gives none both times, so it does not queue a sync every
  // minute.
  if (day != planDay_) synchronise(*schedule, *identity_);
}

async::Future<std::optional<DeviceSchedule>> OwnSchedule::build() {
  ref().listen(time::appMinuteTickProvider,
               [this](const std::optional<time::MinuteTick>&, const time::MinuteTick&) { onMinuteTick(); });
  // The three loads are all requested before the first await, so they can overlap.
  auto tokenLoading = ref().watch(network::deviceTokenControllerProvider.future());
  auto storeLoading = ref().watch(ownScheduleStoreProvider.future());
  auto pairedLoading = ref().watch(network::pairedDeviceControllerProvider.future());
  auto token = co_await tokenLoading;
  auto store = co_await storeLoading;
  auto paired = co_await pairedLoading;
  const std::string pairedId = paired ? paired->deviceId : "";
  auto tokens = ref().read(network::deviceTokenControllerProvider.notifier());
  auto pairing = ref().read(network::pairedDeviceControllerProvider.notifier());
  const auto tokenGeneration = tokens->writeGeneration();
  const auto pairingGeneration = pairing->writeGeneration();
  // A save or clear of the token or the pairing publishes a new state
  // without rebuilding its controller: rebuild when what this build used
  // changed, a value saved again included.
  ref().listen(network::deviceTokenControllerProvider,
               [this, used = token, tokens, tokenGeneration](const auto&,
                                                             const di::AsyncValue<std::optional<std::string>>& next) {
                 // A loading state can still carry an earlier value, so only a settled one is
                 // compared.
                 if (!next.hasValue() || next.isLoading()) return;
                 if (*next.value() != used || tokens->writeGeneration() != tokenGeneration) ref().invalidateSelf();
               });
  ref().listen(network::pairedDeviceControllerProvider,
               [this, used = pairedId, pairing, pairingGeneration](
                   const auto&, const di::AsyncValue<std::optional<network::PairedDeviceInfo>>& next) {
                 if (!next.hasValue() || next.isLoading()) return;
                 const auto& info = *next.value();
                 if ((info ? info->deviceId : std::string()) != used || pairing->writeGeneration() != pairingGeneration) {
                   ref().invalidateSelf();
                 }
               });
  // Kept from the build before: after an unpairing it is the one place here that still knows the
  // old device's id.
  const auto previous = identity_;

  if (!token || token->empty() || pairedId.empty()) {
    std::vector<std::string> ids{previous ? previous->deviceId : "", pairedId};
    auto removing = removeStored(ids);
    co_await removing;
    // A prefetcher that cannot be opened must not stop the audio release below.
    auto prefetcherLoading = async::attempt([&] { return ref().read(scheduledChannelsPrefetcherProvider.future()); });
    auto prefetcher = co_await prefetcherLoading;
    if (!prefetcher.failed()) {
      auto clearing = prefetcher.value()->clear();
      co_await clearing;
    }
    releaseAudio();
    identity_.reset();
    co_return std::nullopt;
  }
  const Identity identity{pairedId, pairingGeneration, *token, tokenGeneration};
  // Any difference counts, the write generations included: a token saved again for the same device
  // also clears that device's stored schedule before the load below.
  if (previous && *previous != identity) {
    auto removing = removeStored({previous->deviceId, pairedId});
    co_await removing;
    releaseAudio();
  }
  identity_ = identity;
  auto loading = store->load(identity.deviceId);
  auto cached = co_await loading;
  // The identity may have changed during the load. The copy is then not given out, and the rebuild
  // asked for by the listeners takes over.
  if (!matches(identity)) co_return std::nullopt;
  // The stored copy is enough to start on the audio before the service has answered.
  if (cached) synchronise(*cached, identity);
  // After the build's result is in place.
  async::EventLoop::current().scheduleMicrotask([this, alive = alive_] {
    if (*alive && mounted()) refresh().ignore();
  });
  co_return cached;
}

// Calls made while a fetch is running do not each start another. Three calls during one fetch set
// the same flag, cause one further pass and share the same future.
async::Future<void> OwnSchedule::refresh() {
  refreshPending_ = true;
  if (drain_) return *drain_;
  drain_ = drain();
  return *drain_;
}

async::Future<void> OwnSchedule::drain() {
  // The notifier may be disposed at any await: its members are read only
  // while `alive` says it still exists.
  auto alive = alive_;
  // Runs first in a microtask, so drain_ is set before the loop looks at it.
  auto yielding = async::Future<void>::value();
  co_await yielding;
  if (!*alive) co_return;
  std::exception_ptr failure;
  while (refreshPending_) {
    // Cleared before the fetch, not after it: a call that arrives during the fetch sets it again
    // and gets a pass that began after the call.
    refreshPending_ = false;
    auto once = async::attempt([&] { return refreshOnce(); });
    auto ran = co_await once;
    if (!*alive) co_return;
    if (ran.failed()) {
      failure = ran.error();
      break;
    }
  }
  // From here on a new call to refresh() starts a drain of its own instead of joining this one.
  drain_.reset();
  if (failure) {
    // A call that came in during the failed pass is still owed one, which runs in a new drain. Its
    // outcome is not read; this future reports the first failure.
    if (refreshPending_) {
      auto again = async::attempt([&] { return refresh(); });
      co_await again;
    }
    std::rethrow_exception(failure);
  }
}

async::Future<void> OwnSchedule::refreshOnce() {
  auto alive = alive_;
  auto logger = ref().read(logging::deviceRuntimeLoggerProvider);
  auto work = async::attempt([&]() -> async::Future<void> {
    // The lambda captures nothing and takes self and alive as parameters. Parameters are copied
    // into the coroutine's frame, while captures stay in the closure object, which may be gone
    // after the first await.
    return [](OwnSchedule* self, std::shared_ptr<bool> alive) -> async::Future<void> {
      auto pairedLoading = self->ref().read(network::pairedDeviceControllerProvider.future());
      auto paired = co_await pairedLoading;
      if (!*alive || !paired || paired->deviceId.empty()) co_return;
      auto identity = self->currentIdentity();
      if (!identity) co_return;
      // Numbered before the fetch, so answers can be put in order: if request 5 has been applied
      // while 4 was waiting, 4 is below appliedSequence_ and is dropped.
      const auto seq = ++self->requestSequence_;
      if (!self->matches(*identity)) co_return;
      auto repository = self->ref().read(scheduleRepositoryProvider);
      auto fetching = repository->getSchedule(identity->deviceId);
      auto server = co_await fetching;
      if (!*alive || !self->matches(*identity) || seq < self->appliedSequence_) co_return;
      // Only a lower version is refused. With version 3 held, a 2 is dropped, while another 3 is
      // saved and published again and renews the prefetch and the audio sync.
      if (auto held = self->current(); held && server.version < held->version) co_return;
      auto storeLoading = self->ref().read(ownScheduleStoreProvider.future());
      auto store = co_await storeLoading;
      if (!*alive || !self->matches(*identity)) co_return;
      auto loading = store->load(identity->deviceId);
      auto stored = co_await loading;
      if (!*alive || !self->matches(*identity)) co_return;
      // The store is compared as well, because the state may hold no schedule while the store has
      // a newer one.
      if (stored && server.version < stored->version) co_return;
      // Saved before it is published, so a failed save leaves the state unchanged.
      auto saving = store->save(identity->deviceId, server);
      co_await saving;
      if (!*alive || !self->matches(*identity) || seq < self->appliedSequence_) co_return;
      self->appliedSequence_ = seq;
      self->setState(di::AsyncValue<std::optional<DeviceSchedule>>::data(server));
      auto prefetcherLoading = self->ref().read(scheduledChannelsPrefetcherProvider.future());
      auto prefetcher = co_await prefetcherLoading;
      if (!*alive || !self->matches(*identity)) co_return;
      std::vector<std::string> channels;
      std::set<std::string> seen;
      for (const auto& e : server.allEntries()) {
        // Keeps each channel once, in order of first use: slots with c1, c2 and c1 give c1, c2.
        if (!e.channelId.empty() && seen.insert(e.channelId).second) channels.push_back(e.channelId);
      }
      auto prefetching = prefetcher->refresh(channels);
      co_await prefetching;
      if (!*alive || !self->matches(*identity)) co_return;
      // Comes after the prefetch, so the audio sync starts once the channels' contexts are
      // refreshed. If the prefetch fails, this sync is left out, but the schedule set above stays.
      self->synchronise(server, *identity);
    }(this, alive);
  });
  auto ran = co_await work;
  // The failure ends here, so the future given by refresh() completes normally even when the
  // service could not be reached.
  if (ran.failed()) {
    logger.warn(kLogTag, "own schedule refresh failed; keeping the last known copy", logging::LoggedError(ran.error()));
  }
}

}  // namespace yosk::schedule
