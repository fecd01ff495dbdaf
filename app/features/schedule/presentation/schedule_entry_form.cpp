/*
 * Keeps the values of one slot while it is edited and turns them into a ScheduleEntry once they
 * pass the validity rule. The constructor fills them from an existing slot or from the caller's
 * prefill and the defaults. Setters may leave the form invalid between steps; submit() asks
 * valid() before it builds anything. The free functions work on month-days stored as month * 100 +
 * day and on volumes in percent.
 */
#include "features/schedule/presentation/schedule_entry_form.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace yosk::schedule {

namespace {
// Minutes since midnight: 480 is 08:00 and 1080 is 18:00.
constexpr int kDefaultStart = 480;
constexpr int kDefaultEnd = 1080;
// 1 to 31 January.
const ScheduleSeason kDefaultSeason{101, 131};

int roundHalfAway(double v) { return static_cast<int>(std::lround(v)); }
}  // namespace

// An existing slot wins over the prefill, except for the channel name, which comes from the
// arguments in both cases.
ScheduleEntryForm::ScheduleEntryForm(const ScheduleEntryFormArgs& args)
    : editing_(args.initial.has_value()),
      days_(args.initial ? args.initial->dowMask : 0),
      start_(args.initial ? args.initial->startMinute : args.initialStartMinute.value_or(kDefaultStart)),
      end_(args.initial ? args.initial->endMinute : args.initialEndMinute.value_or(kDefaultEnd)),
      channelId_(args.initial ? args.initial->channelId : args.initialChannelId),
      channelName_(args.initialChannelName),
      seasonal_(args.initial ? args.initial->isSeasonal() : args.startSeasonal),
      season_(args.initial && args.initial->isSeasonal() ? args.initial->season : kDefaultSeason),
      volume_(args.initial ? args.initial->volume : std::nullopt),
      shuffle_(args.initial ? args.initial->shuffle : false) {}

SeasonNote ScheduleEntryForm::seasonNote() const {
  // Checked first, so an unselectable season gets this note even if it also wraps.
  if (!season_.hasSelectableBoundaries()) return SeasonNote::notSelectable;
  return season_.seasonEndMd < season_.seasonStartMd ? SeasonNote::wrapsYear : SeasonNote::none;
}

bool ScheduleEntryForm::valid() const {
  // The season counts only for a seasonal slot.
  return days_ != 0 && !channelId_.empty() && start_ != end_ && (!seasonal_ || season_.hasSelectableBoundaries());
}

std::optional<ScheduleEntry> ScheduleEntryForm::submit() const {
  if (!valid()) return std::nullopt;
  // sourceScheduleName is not carried over.
  ScheduleEntry entry;
  entry.dowMask = days_;
  entry.startMinute = start_;
  entry.endMinute = end_;
  entry.channelId = channelId_;
  entry.season = seasonal_ ? season_ : ScheduleSeason::empty();
  entry.volume = volume_;
  entry.shuffle = shuffle_;
  return entry;
}

void ScheduleEntryForm::toggleDay(int weekday) {
  // Keeps bits outside the week out of the mask.
  if (weekday < 0 || weekday > 6) return;
  days_ ^= 1 << weekday;
}

void ScheduleEntryForm::setSeasonal(bool seasonal) {
  if (!editing_) seasonal_ = seasonal;
}

void ScheduleEntryForm::setChannel(std::string id, std::string name) {
  channelId_ = std::move(id);
  channelName_ = std::move(name);
}

int monthDayWithDay(int md, int day) { return (md / 100) * 100 + day; }
int monthDayWithMonth(int md, int month) { return month * 100 + md % 100; }

int defaultSlotVolume(double level) {
  // 0.73 gives 14.6, rounds to 15 and becomes 75; 0.02 rounds to 0 and falls back to 70.
  const int v = roundHalfAway(level * 100.0 / 5.0) * 5;
  if (v < 5) return 70;
  return std::min(v, 100);
}

// 2.4 rounds to 0 and is lifted to 1.
int snapSlotVolume(double sliderValue) { return std::clamp(roundHalfAway(sliderValue / 5.0) * 5, 1, 100); }

std::string clockText(int minute) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", (minute / 60) % 24, minute % 60);
  return buf;
}

std::string monthDayText(int md) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d/%02d", md % 100, (md / 100) % 100);
  return buf;
}

}  // namespace yosk::schedule
