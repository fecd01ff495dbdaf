#pragma once
// Station messages of the service as the station feature's values.
#include "features/station/domain/station_day.h"
#include "features/station/domain/station_summary.h"
#include "yosk/music/v1/station.pb.h"

namespace yosk::station {

// The offset is the playback's resolvedAt minus `midpoint`, the device's
// clock halfway through the call. FormatError without resolvedAt or with
// indexes that break the day's consistency.
StationDay stationDayFromProto(const music::v1::StationPlayback& playback, StationInstant midpoint);
StationSummary stationSummaryFromProto(const music::v1::Station& station);

}  // namespace yosk::station
