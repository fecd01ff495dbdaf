#pragma once
// When a track was added to a playlist, as the track lists label it.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace date {
class time_zone;
}

namespace yosk::i18n {

class AppLocalizations;

enum class AddedDateKind { today, yesterday, daysAgo, absolute };

struct AddedDateLabel {
  AddedDateKind kind = AddedDateKind::absolute;
  bool isNew = false;
  int days = 0;          // for daysAgo; 0 otherwise
  std::string absolute;  // "dd/MM/yyyy" for absolute; empty otherwise
  bool operator==(const AddedDateLabel&) const = default;
};

using TimePoint = std::chrono::system_clock::time_point;

// New while less than seven days old; a time in the future is new too.
bool isNewTrack(TimePoint addedAt, TimePoint now);
int countNewTracks(const std::vector<TimePoint>& addedAt, TimePoint now);

// Calendar days are counted between the local dates of both times. `zone`
// defaults to the system's current time zone (UTC when it cannot be read).
AddedDateLabel formatAddedDate(TimePoint addedAt, TimePoint now,
                               const date::time_zone* zone = nullptr);

struct AddedDateLabelText {
  static std::string text(const AddedDateLabel& label, const AppLocalizations& l10n);
};

}  // namespace yosk::i18n
