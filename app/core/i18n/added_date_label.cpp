/*
 * Sorts the time a track was added into a label, which a separate step turns into words, so
 * choosing the label needs no language. Newness is judged by elapsed time, but the day count comes
 * from local calendar dates, so a track can still be new when its count is already 7.
 */
#include "core/i18n/added_date_label.h"

#include <date/date.h>
#include <date/tz.h>

#include <algorithm>

#include "core/i18n/app_localizations.h"

namespace yosk::i18n {
namespace {

// Seven days: 7 * 86,400 seconds * 1,000,000.
constexpr std::chrono::microseconds kNewFor{604'800'000'000};

// Without a zone (no time-zone database on this machine) dates are UTC's.
date::local_days localDay(TimePoint t, const date::time_zone* zone) {
  // The UTC day count is relabelled as a local one so that both branches return the same type.
  if (zone == nullptr) return date::local_days{date::floor<date::days>(t).time_since_epoch()};
  return date::floor<date::days>(zone->to_local(t));
}

const date::time_zone* systemZone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

bool isNewTrack(TimePoint addedAt, TimePoint now) {
  using std::chrono::microseconds;
  const auto age = std::chrono::duration_cast<microseconds>(now - addedAt);
  return age < kNewFor;
}

int countNewTracks(const std::vector<TimePoint>& addedAt, TimePoint now) {
  return static_cast<int>(std::count_if(addedAt.begin(), addedAt.end(),
                                        [&](TimePoint t) { return isNewTrack(t, now); }));
}

AddedDateLabel formatAddedDate(TimePoint addedAt, TimePoint now, const date::time_zone* zone) {
  if (zone == nullptr) zone = systemZone();
  AddedDateLabel label;
  if (isNewTrack(addedAt, now)) {
    // Dates are subtracted, not hours: 23:50 to 00:10 the next day gives 1. A date in the future
    // gives a negative count, which the first branch below labels as today.
    const int days = static_cast<int>((localDay(now, zone) - localDay(addedAt, zone)).count());
    label.isNew = true;
    if (days < 1) {
      label.kind = AddedDateKind::today;
    } else if (days == 1) {
      label.kind = AddedDateKind::yesterday;
    } else {
      label.kind = AddedDateKind::daysAgo;
      label.days = days;
    }
    return label;
  }
  label.kind = AddedDateKind::absolute;
  label.absolute = date::format("%d/%m/%Y", localDay(addedAt, zone));
  return label;
}

std::string AddedDateLabelText::text(const AddedDateLabel& label, const AppLocalizations& l10n) {
  switch (label.kind) {
    case AddedDateKind::today:
      return l10n.text("addedToday");
    case AddedDateKind::yesterday:
      return l10n.text("addedYesterday");
    case AddedDateKind::daysAgo:
      return l10n.plural("addedDaysAgo", label.days);
    case AddedDateKind::absolute:
      break;
  }
  return label.absolute;
}

}  // namespace yosk::i18n
