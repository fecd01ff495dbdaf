#pragma once
// What the explore and browse pages read, per player: the explore context
// (fetched again when its time slot ends and on a return to the foreground
// after a while), the taxonomy, one page per query (the shelves), a
// channel's detail metadata and the context's venue label; and the explore
// labels. Nothing is cached locally: each provider fetches from the
// repository, is disposed once unwatched, and fetches again after a
// restored connection when its last fetch failed. Loop thread only.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <date/date.h>

#include "core/async/event_loop.h"
#include "core/async/stream.h"
#include "core/di/di.h"
#include "core/i18n/app_localizations.h"
#include "core/time/app_lifecycle.h"
#include "features/channels/domain/channel_models.h"

namespace yosk::channels {

// The clock the refresher reads: the loop's wall clock, so tests move it.
using ExploreClock = std::function<DateTime()>;
extern const di::Provider<ExploreClock> exploreClockProvider;

// The current device token's value (none while unknown or signed out):
// watching it rebuilds on every change of the token, none to a value too.
extern const di::Provider<std::optional<std::string>> currentDeviceTokenProvider;

// Refreshes once the slot has ended (60 seconds after a fetch at the
// earliest); none without a time slot or an end.
inline constexpr std::chrono::seconds kMinimumRefreshDelay{60};
// A return to the foreground this long after the last fetch refreshes.
inline constexpr std::chrono::seconds kResumeRefreshAge{300};
std::optional<async::Duration> exploreContextRefreshDelay(const ExploreContext& context, DateTime fetchedAt);

// Lives exactly as long as one build of the explore context provider: at
// most one timer pending; after dispose neither the timer nor a resume
// refreshes anything.
class ExploreContextRefresher : public std::enable_shared_from_this<ExploreContextRefresher> {
 public:
  // `lifecycle` may be none (no foreground signal); call observe() once
  // the refresher is held by a shared_ptr.
  ExploreContextRefresher(std::function<void()> invalidate, ExploreClock clock,
                          std::shared_ptr<time::AppLifecycle> lifecycle);
  void observe();

  void scheduleFor(const ExploreContext& context, DateTime fetchedAt);
  // Only `resumed` counts: refreshes when nothing was fetched yet, when the
  // slot is over, or when the last fetch is 300 seconds old or more.
  void didChangeAppLifecycleState(time::AppLifecycleState state);
  void dispose();

  bool hasPendingTimer() const { return timer_.isActive(); }

 private:
  void refresh();

  std::function<void()> invalidate_;
  ExploreClock clock_;
  std::shared_ptr<time::AppLifecycle> lifecycle_;
  async::Timer timer_;
  std::optional<DateTime> lastFetch_;
  std::optional<DateTime> slotEndsAt_;
  std::optional<async::Subscription> observer_;
  bool disposed_ = false;
};

extern const di::FutureProvider<ExploreContext> exploreContextProvider;
extern const di::FutureProvider<ChannelTaxonomy> channelTaxonomyProvider;
// Exactly one page per query; equal queries share one entry.
extern const di::ProviderFamily<di::FutureProvider<PlaylistPage>, ChannelQuery> channelShelfProvider;
extern const di::ProviderFamily<di::FutureProvider<ChannelDetailMeta>, std::string> channelMetaProvider;
// The lower-cased label of the taxonomy's venue option whose key is the
// context's venue; none while either is missing or no option matches.
extern const di::Provider<std::optional<std::string>> exploreVenueLabelProvider;

// Without a slot, the slot of the local hour (6-10 morning, 11-16 midday,
// 17-20 evening, else night); evening and night both greet "Good evening".
std::string greetingFor(const i18n::AppLocalizations& l10n, std::optional<TimeSlot> slot,
                        date::local_seconds now);
std::string timeSlotLabel(const i18n::AppLocalizations& l10n, TimeSlot slot);
// Minutes modulo 1440 as "H:MM", joined by " – ": "6:00 – 10:30".
std::string formatSlotWindow(int startMinute, int endMinute);

// The loop's wall clock as local time of the system's zone.
date::local_seconds localNowFromLoop();

}  // namespace yosk::channels
