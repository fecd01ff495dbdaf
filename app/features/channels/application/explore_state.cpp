/*
 * Fetches the explore data through providers that hold no cache of their own, and turns time slots
 * into refresh timing and display text. Each build of the context provider creates one refresher,
 * which listens for resumes before the fetch starts and gets its timer once the answer is in.
 * Timer and resume both end in invalidating the provider, whose disposal stops the old refresher.
 * The context and the shelves also depend on the device token, while the taxonomy and the channel
 * metadata do not. The venue label joins context and taxonomy and has a value only when both have
 * loaded.
 */
#include "features/channels/application/explore_state.h"

#include <date/tz.h>

#include <cstdio>

#include "core/i18n/formatting.h"
#include "core/network/identity/device_identity.h"
#include "core/network/rpc/connectivity_restored_epoch.h"
#include "core/time/app_minute_tick.h"
#include "features/channels/data/channels_repository_impl.h"

namespace yosk::channels {

const di::Provider<ExploreClock> exploreClockProvider("exploreClockProvider", [](di::Ref) {
  // The loop is looked up on each call rather than when the provider is built, so the clock
  // follows whichever loop is current at that moment.
  return ExploreClock([] { return std::chrono::floor<std::chrono::microseconds>(async::EventLoop::current().wallNow()); });
});

const di::Provider<std::optional<std::string>> currentDeviceTokenProvider(
    "currentDeviceTokenProvider",
    [](di::Ref ref) {
      return ref.watch(network::deviceTokenControllerProvider.select(
          [](const di::AsyncValue<std::optional<std::string>>& value) -> std::optional<std::string> {
            // Two kinds of absence become one here: a null pointer while no value is known, and an
            // empty optional when the loaded value holds no token.
            const auto* token = value.value();
            return token ? *token : std::nullopt;
          }));
    },
    di::Disposal::autoDispose);

std::optional<async::Duration> exploreContextRefreshDelay(const ExploreContext& context, DateTime fetchedAt) {
  if (!context.timeSlot || !context.slotEndsAt) return std::nullopt;
  const auto left = *context.slotEndsAt - fetchedAt;
  // A slot ending 30 s after the fetch, or one that ended 10 s before it, gives 60 s; one ending
  // in two hours gives the full two hours. The floor also keeps an answer whose slot is already
  // over from causing back-to-back fetches.
  if (left < kMinimumRefreshDelay) return kMinimumRefreshDelay;
  return std::chrono::duration_cast<async::Duration>(left);
}

ExploreContextRefresher::ExploreContextRefresher(std::function<void()> invalidate, ExploreClock clock,
                                                 std::shared_ptr<time::AppLifecycle> lifecycle)
    : invalidate_(std::move(invalidate)), clock_(std::move(clock)), lifecycle_(std::move(lifecycle)) {}

void ExploreContextRefresher::observe() {
  // A second call is a no-op. The call cannot move into the constructor, because
  // `weak_from_this()` is empty until a shared_ptr owns the object.
  if (!lifecycle_ || observer_ || disposed_) return;
  // The refresher owns the subscription, so a strong capture in the listener would form a cycle
  // and keep both alive.
  std::weak_ptr<ExploreContextRefresher> weak = weak_from_this();
  observer_ = lifecycle_->states().listen([weak](const time::AppLifecycleState& state) {
    if (auto self = weak.lock()) self->didChangeAppLifecycleState(state);
  });
}

void ExploreContextRefresher::scheduleFor(const ExploreContext& context, DateTime fetchedAt) {
  // Cancelling first, before any early return, means an older timer never outlives a newer answer,
  // even when that answer sets no timer.
  timer_.cancel();
  if (disposed_) return;
  // Both times are stored before the delay is known, because a resume uses them even when there is
  // no timer.
  lastFetch_ = fetchedAt;
  slotEndsAt_ = context.slotEndsAt;
  const auto delay = exploreContextRefreshDelay(context, fetchedAt);
  if (!delay) return;
  std::weak_ptr<ExploreContextRefresher> weak = weak_from_this();
  timer_ = async::Timer::oneShot(*delay, [weak] {
    if (auto self = weak.lock()) self->refresh();
  });
}

void ExploreContextRefresher::didChangeAppLifecycleState(time::AppLifecycleState state) {
  if (state != time::AppLifecycleState::resumed || disposed_) return;
  const auto now = clock_();
  // The first test also guards the dereference in the last one. A slot ending exactly now counts
  // as over, and an age of exactly 300 s is enough.
  if (!lastFetch_ || (slotEndsAt_ && !(*slotEndsAt_ > now)) || now - *lastFetch_ >= kResumeRefreshAge) refresh();
}

void ExploreContextRefresher::refresh() {
  if (disposed_) return;
  invalidate_();
}

void ExploreContextRefresher::dispose() {
  disposed_ = true;
  timer_.cancel();
  observer_.reset();
}

const di::FutureProvider<ExploreContext> exploreContextProvider(
    "exploreContextProvider",
    [](di::Ref ref) -> async::Future<ExploreContext> {
      // The value is not used; watching it makes a token change fetch the context again.
      ref.watch(currentDeviceTokenProvider);
      const auto clock = ref.read(exploreClockProvider);
      auto refresher = std::make_shared<ExploreContextRefresher>([ref] { ref.invalidateSelf(); }, clock,
                                                                 ref.read(time::appLifecycleProvider));
      // Observing before the fetch lets a resume retry while no answer has arrived or after the
      // fetch has failed, since `lastFetch_` is still empty then.
      refresher->observe();
      // This callback holds the refresher after the coroutine has finished; the timer and the
      // listener have only weak pointers to it.
      ref.onDispose([refresher] { refresher->dispose(); });
      const auto repository = ref.watch(channelsRepositoryProvider);
      auto context = co_await network::refetchAfterReconnectIfFailed(ref, repository->getExploreContext());
      // The clock is read after the wait, so the age counts from the answer and not from the
      // request. If the fetch throws, this line is skipped and no timer is set. If the build was
      // disposed meanwhile, the call returns without a timer.
      refresher->scheduleFor(context, clock());
      co_return context;
    },
    di::Disposal::autoDispose);

const di::FutureProvider<ChannelTaxonomy> channelTaxonomyProvider(
    "channelTaxonomyProvider",
    [](di::Ref ref) {
      return network::refetchAfterReconnectIfFailed(ref, ref.watch(channelsRepositoryProvider)->listTaxonomy());
    },
    di::Disposal::autoDispose);

const di::ProviderFamily<di::FutureProvider<PlaylistPage>, ChannelQuery> channelShelfProvider(
    "channelShelfProvider",
    [](di::Ref ref, ChannelQuery query) {
      ref.watch(currentDeviceTokenProvider);
      return network::refetchAfterReconnectIfFailed(ref,
                                                    ref.watch(channelsRepositoryProvider)->listChannels(query));
    },
    di::Disposal::autoDispose);

const di::ProviderFamily<di::FutureProvider<ChannelDetailMeta>, std::string> channelMetaProvider(
    "channelMetaProvider",
    [](di::Ref ref, std::string channelId) {
      return network::refetchAfterReconnectIfFailed(
          ref, ref.watch(channelsRepositoryProvider)->getChannelMeta(std::move(channelId)));
    },
    di::Disposal::autoDispose);

const di::Provider<std::optional<std::string>> exploreVenueLabelProvider(
    "exploreVenueLabelProvider",
    [](di::Ref ref) -> std::optional<std::string> {
      const auto venue = ref.watch(exploreContextProvider.select(
          [](const di::AsyncValue<ExploreContext>& context) -> std::optional<std::string> {
            return context.value() ? context.value()->venue : std::nullopt;
          }));
      const auto venues = ref.watch(channelTaxonomyProvider.select(
          [](const di::AsyncValue<ChannelTaxonomy>& taxonomy) -> std::optional<std::vector<VenueOption>> {
            if (!taxonomy.value()) return std::nullopt;
            return taxonomy.value()->venues;
          }));
      if (!venue || !venues) return std::nullopt;
      for (const auto& option : *venues) {
        if (option.key == *venue) return i18n::lowerCase(option.label);
      }
      return std::nullopt;
    },
    di::Disposal::autoDispose);

std::string greetingFor(const i18n::AppLocalizations& l10n, std::optional<TimeSlot> slot,
                        date::local_seconds now) {
  if (!slot) {
    // Subtracting the start of the local day leaves the time since midnight, so 16:59 gives hour
    // 16 and counts as midday.
    const auto hour = date::make_time(now - date::floor<date::days>(now)).hours().count();
    if (hour >= 6 && hour <= 10) {
      slot = TimeSlot::morning;
    } else if (hour >= 11 && hour <= 16) {
      slot = TimeSlot::midday;
    } else if (hour >= 17 && hour <= 20) {
      slot = TimeSlot::evening;
    } else {
      slot = TimeSlot::night;
    }
  }
  switch (*slot) {
    case TimeSlot::morning:
      return l10n.text("exploreGreetingMorning");
    case TimeSlot::midday:
      return l10n.text("exploreGreetingAfternoon");
    case TimeSlot::evening:
    case TimeSlot::night:
      break;
  }
  return l10n.text("exploreGreetingEvening");
}

std::string timeSlotLabel(const i18n::AppLocalizations& l10n, TimeSlot slot) {
  switch (slot) {
    case TimeSlot::morning:
      return l10n.text("timeSlotMorning");
    case TimeSlot::midday:
      return l10n.text("timeSlotMidday");
    case TimeSlot::evening:
      return l10n.text("timeSlotEvening");
    case TimeSlot::night:
      break;
  }
  return l10n.text("timeSlotNight");
}

std::string formatSlotWindow(int startMinute, int endMinute) {
  const auto clock = [](int minute) {
    // The remainder of a negative number is negative in C++, hence the added day and second
    // modulo: -60 becomes 1380, shown as 23:00, and 1500 becomes 60, shown as 1:00.
    const int wrapped = ((minute % 1440) + 1440) % 1440;
    // The longest text, such as "23:59", needs six bytes with its terminator.
    char text[8];
    std::snprintf(text, sizeof text, "%d:%02d", wrapped / 60, wrapped % 60);
    return std::string(text);
  };
  return clock(startMinute) + " \u2013 " + clock(endMinute);
}

date::local_seconds localNowFromLoop() {
  const auto now = date::floor<std::chrono::seconds>(async::EventLoop::current().wallNow());
  return date::current_zone()->to_local(now);
}

}  // namespace yosk::channels
