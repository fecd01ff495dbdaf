#pragma once
// The slot form's state and rules: its fields as the form opens, the one
// validity rule (a day, a channel, start ≠ end and, for a seasonal slot,
// selectable season boundaries) and the slot it submits. Every other check
// is the schedule validator's, run by the caller. Plain values; loop thread.
#include <optional>
#include <string>

#include "core/i18n/app_localizations.h"
#include "features/schedule/domain/device_schedule.h"

namespace yosk::schedule {

struct ScheduleEntryFormArgs {
  std::optional<ScheduleEntry> initial{};  // the slot being edited; none adds one
  std::string initialChannelId{};
  std::string initialChannelName{};
  std::optional<int> initialStartMinute{};
  std::optional<int> initialEndMinute{};
  bool startSeasonal = false;
};

enum class SeasonNote { none, notSelectable, wrapsYear };

class ScheduleEntryForm {
 public:
  explicit ScheduleEntryForm(const ScheduleEntryFormArgs& args);

  bool editing() const { return editing_; }
  int days() const { return days_; }
  int startMinute() const { return start_; }
  int endMinute() const { return end_; }
  const std::string& channelId() const { return channelId_; }
  const std::string& channelName() const { return channelName_; }
  bool seasonal() const { return seasonal_; }
  const ScheduleSeason& season() const { return season_; }
  const std::optional<int>& volume() const { return volume_; }
  bool shuffle() const { return shuffle_; }

  bool overnight() const { return end_ < start_; }
  SeasonNote seasonNote() const;
  bool valid() const;
  // The slot to hand back, or none while the form is not valid.
  std::optional<ScheduleEntry> submit() const;

  // Bit 0 = Monday .. 6 = Sunday; flips it.
  void toggleDay(int weekday);
  void setStart(int hour, int minute) { start_ = hour * 60 + minute; }
  void setEnd(int hour, int minute) { end_ = hour * 60 + minute; }
  // The kind changes only while adding.
  void setSeasonal(bool seasonal);
  void setSeason(ScheduleSeason season) { season_ = season; }
  void setChannel(std::string id, std::string name);
  void setVolume(std::optional<int> volume) { volume_ = volume; }
  void setShuffle(bool shuffle) { shuffle_ = shuffle; }

 private:
  bool editing_;
  int days_;
  int start_;
  int end_;
  std::string channelId_;
  std::string channelName_;
  bool seasonal_;
  ScheduleSeason season_;
  std::optional<int> volume_;
  bool shuffle_;
};

// The season picker: a day or month picked for one boundary, nothing
// clamped (day 31 with February gives 0231).
int monthDayWithDay(int md, int day);
int monthDayWithMonth(int md, int month);

// The volume a new custom volume starts at, from the player's level 0..1.
int defaultSlotVolume(double level);
// The slider's value snapped to the grid of 5, limited to 1..100.
int snapSlotVolume(double sliderValue);

// "HH:MM" of a minute count (hours modulo 24).
std::string clockText(int minute);
// "DD/MM" of a month-day.
std::string monthDayText(int md);

}  // namespace yosk::schedule
