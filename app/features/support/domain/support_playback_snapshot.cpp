/*
 * Builds validated playback snapshots and converts them to and from their stored JSON form. Fresh
 * captures and decoded JSON both end in capture(), so the rules linking a source to its ids are
 * enforced in one place. encode() writes a versioned object with fixed names, and decode() checks
 * presence, type and range before it reads a value, answering nullopt for input it refuses. The
 * two instant helpers serve the capturedAt field and must stay able to read each other's text.
 */
#include "features/support/domain/support_playback_snapshot.h"

#include <date/date.h>

#include <cctype>
#include <cstdio>

#include "core/utils/errors.h"

namespace yosk::support {

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// decode() compares against these same words, so a new source needs a name here and a branch
// there.
const char* sourceName(SupportPlaybackSource source) {
  switch (source) {
    case SupportPlaybackSource::schedule:
      return "schedule";
    case SupportPlaybackSource::channel:
      return "channel";
    case SupportPlaybackSource::station:
      return "station";
    case SupportPlaybackSource::none:
      break;
  }
  return "none";
}

// The words are matched again in decode(), which refuses a loopMode text it does not know.
const char* loopName(player::VenueLoopMode mode) {
  switch (mode) {
    case player::VenueLoopMode::all:
      return "all";
    case player::VenueLoopMode::one:
      return "one";
    case player::VenueLoopMode::off:
      break;
  }
  return "off";
}

bool emptyOrAbsent(const std::optional<std::string>& text) { return !text || text->empty(); }

// Turns an empty text into an absent one, so that encode() writes null. An empty string in the
// JSON would be refused by optionalText() on the way back.
std::optional<std::string> presentOnly(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

ordered_json textOrNull(const std::optional<std::string>& text) { return text ? ordered_json(*text) : ordered_json(); }

// Absent, null or a non-empty text; false for anything else.
bool optionalText(const json& object, const char* name, std::optional<std::string>& out) {
  // On an absent or null member, out is left untouched, so callers pass an optional that is still
  // empty.
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) return false;
  out = it->get<std::string>();
  return true;
}

bool nonEmptyText(const json& object, const char* name, std::string& out) {
  auto it = object.find(name);
  // The type test has to come before get_ref, which throws when the value is not a string.
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return false;
  out = it->get<std::string>();
  return true;
}

// Numbers with a fraction part are refused even when whole: 1 passes, 1.0 does not.
bool integer(const json& value) { return value.is_number_integer() || value.is_number_unsigned(); }

}  // namespace

std::string formatSnapshotInstant(Instant instant) {
  // The remainder takes the sign of the instant, so before 1970 it is negative, while the floor
  // below rounds down to the earlier second. Adding a full second makes the two agree: one
  // microsecond before the epoch gives -1, then 999999, and prints as 1969-12-31T23:59:59.999999Z.
  const auto micros = (instant.time_since_epoch() % std::chrono::seconds(1)).count();
  const auto fraction = micros < 0 ? micros + 1'000'000 : micros;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  // Formatting a value of whole seconds keeps %S to two digits; with microseconds it would print a
  // fraction of its own.
  std::string text = date::format("%Y-%m-%dT%H:%M:%S", seconds);
  char buffer[32];
  // 250000 microseconds become ".250Z", and 250001 become ".250001Z".
  if (fraction % 1000 == 0) {
    std::snprintf(buffer, sizeof buffer, ".%03lldZ", static_cast<long long>(fraction / 1000));
  } else {
    std::snprintf(buffer, sizeof buffer, ".%06lldZ", static_cast<long long>(fraction));
  }
  return text + buffer;
}

std::optional<Instant> parseSnapshotInstant(const std::string& text) {
  // YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z or +HH:MM / -HH:MM.
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, consumed = 0;
  // %2d also matches a single digit, so six matched fields are not enough. "2026-1-5T9:00:00"
  // fills all six but consumes 16 characters, and the test for 19 refuses it.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &consumed) != 6 ||
      consumed != 19) {
    return std::nullopt;
  }
  std::size_t at = 19;
  std::int64_t micros = 0;
  if (at < text.size() && text[at] == '.') {
    ++at;
    int digits = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
      // Digits past the sixth are skipped, so the value is cut and not rounded: ".1234567" gives
      // 123456.
      if (digits < 6) micros = micros * 10 + (text[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0) return std::nullopt;
    // Scales short fractions up to microseconds: ".5" reads as 5 and is multiplied five times to
    // 500000.
    for (int i = digits; i < 6; ++i) micros *= 10;
  }
  std::chrono::minutes offset{0};
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z') && at + 1 == text.size()) {
    // UTC
  } else if (at + 6 == text.size() && (text[at] == '+' || text[at] == '-') && text[at + 3] == ':') {
    // The length test in the condition above guarantees exactly six characters from the sign on,
    // which also keeps the look at the colon inside the text.
    int oh = 0, om = 0;
    if (std::sscanf(text.c_str() + at + 1, "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59) return std::nullopt;
    offset = std::chrono::hours(oh) + std::chrono::minutes(om);
    if (text[at] == '-') offset = -offset;
  } else {
    return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  // ok() catches days the month does not have, such as 30 February. A seconds value of 60 is
  // refused too, so leap seconds do not parse.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 59) return std::nullopt;
  // The offset is subtracted because local time runs ahead of UTC by that amount: 11:00+02:00
  // becomes 09:00Z, and a negative offset moves the result later.
  return Instant(std::chrono::sys_days(ymd)) + std::chrono::hours(h) + std::chrono::minutes(mi) +
         std::chrono::seconds(se) + std::chrono::microseconds(micros) - offset;
}

SupportPlaybackSnapshot SupportPlaybackSnapshot::capture(SupportPlaybackCaptureInput input) {
  // All rules are gathered into one flag, so the error names the input as a whole and not the
  // field at fault. A missing stationVersion is fine; a negative one is not.
  bool valid = !input.pairingId.empty() && !input.supportSessionId.empty() && !input.clientInstanceId.empty() &&
               input.volumePercent >= 0 && input.volumePercent <= 100 &&
               (!input.stationVersion || *input.stationVersion >= 0);
  // Schedule and channel playback need a channel id and station playback a station id, while none
  // allows neither. An empty text counts as absent here, which is why the clean-up can wait until
  // after the check.
  switch (input.source) {
    case SupportPlaybackSource::schedule:
    case SupportPlaybackSource::channel:
      valid = valid && !emptyOrAbsent(input.channelId);
      break;
    case SupportPlaybackSource::station:
      valid = valid && !emptyOrAbsent(input.stationId);
      break;
    case SupportPlaybackSource::none:
      valid = valid && emptyOrAbsent(input.channelId) && emptyOrAbsent(input.stationId);
      break;
  }
  if (!valid) throw ArgumentError("input", "invalid support playback capture");
  input.channelId = presentOnly(std::move(input.channelId));
  input.currentTrackId = presentOnly(std::move(input.currentTrackId));
  input.stationId = presentOnly(std::move(input.stationId));
  input.stationBlockId = presentOnly(std::move(input.stationBlockId));
  return SupportPlaybackSnapshot(std::move(input));
}

ordered_json SupportPlaybackSnapshot::encode() const {
  const auto& f = fields_;
  // The ordered type keeps members in insertion order, so equal snapshots give the same text.
  ordered_json out;
  out["schemaVersion"] = 1;
  out["pairingId"] = f.pairingId;
  out["supportSessionId"] = f.supportSessionId;
  out["clientInstanceId"] = f.clientInstanceId;
  out["capturedAt"] = formatSnapshotInstant(f.capturedAt);
  out["source"] = sourceName(f.source);
  out["channelId"] = textOrNull(f.channelId);
  out["currentTrackId"] = textOrNull(f.currentTrackId);
  out["stationId"] = textOrNull(f.stationId);
  out["stationVersion"] = f.stationVersion ? ordered_json(*f.stationVersion) : ordered_json();
  out["stationBlockId"] = textOrNull(f.stationBlockId);
  if (f.schedule) {
    out["schedule"] = ordered_json{{"scheduleId", f.schedule->scheduleId},
                                   {"version", f.schedule->version},
                                   {"timezone", f.schedule->timezone},
                                   {"activeEntryKey", f.schedule->activeEntryKey},
                                   {"enabled", f.schedule->enabled}};
  } else {
    out["schedule"] = nullptr;
  }
  // With level 40 and mute on, this writes 0 here, 40 as levelPercent and true as muted; decode()
  // then restores 40 muted.
  out["volumePercent"] = f.muted ? 0 : f.volumePercent;
  out["loopMode"] = loopName(f.loopMode);
  // True for one as well as all, so a reader that knows only this flag still loops, though it
  // cannot tell the two apart.
  out["loopAll"] = f.loopMode != player::VenueLoopMode::off;
  out["shuffleEnabled"] = f.shuffleEnabled;
  out["intendedPlaying"] = f.intendedPlaying;
  out["levelPercent"] = f.volumePercent;
  out["muted"] = f.muted;
  return out;
}

std::optional<SupportPlaybackSnapshot> SupportPlaybackSnapshot::decode(const json& value) {
  if (!value.is_object()) return std::nullopt;
  auto version = value.find("schemaVersion");
  // A snapshot with any other schema version is refused outright, before other members are looked
  // at.
  if (version == value.end() || !integer(*version) || version->get<std::int64_t>() != 1) return std::nullopt;
  SupportPlaybackCaptureInput f;
  if (!nonEmptyText(value, "pairingId", f.pairingId) || !nonEmptyText(value, "supportSessionId", f.supportSessionId) ||
      !nonEmptyText(value, "clientInstanceId", f.clientInstanceId)) {
    return std::nullopt;
  }
  auto capturedAt = value.find("capturedAt");
  auto source = value.find("source");
  auto volume = value.find("volumePercent");
  auto shuffle = value.find("shuffleEnabled");
  auto intended = value.find("intendedPlaying");
  // Types are settled before the get calls below, because the JSON library throws on a mismatch
  // and only ArgumentError is caught in this method.
  if (capturedAt == value.end() || !capturedAt->is_string() || source == value.end() || !source->is_string() ||
      volume == value.end() || !integer(*volume) || shuffle == value.end() || !shuffle->is_boolean() ||
      intended == value.end() || !intended->is_boolean()) {
    return std::nullopt;
  }
  // Read at 64 bits and checked before narrowing; 4294967346 would otherwise wrap to 50 in a
  // 32-bit int and pass.
  const auto heard = volume->get<std::int64_t>();
  if (heard < 0 || heard > 100) return std::nullopt;
  f.volumePercent = static_cast<int>(heard);
  f.shuffleEnabled = shuffle->get<bool>();
  f.intendedPlaying = intended->get<bool>();

  // A snapshot with the level and mute apart; an earlier one has the heard volume only.
  auto level = value.find("levelPercent");
  auto muted = value.find("muted");
  // The pair is accepted whole or not at all: one without the other refuses the snapshot. When
  // both are there, the level replaces the heard volume set above; when both are missing, that
  // volume stays and muted remains false.
  if (level != value.end() || muted != value.end()) {
    if (level == value.end() || !integer(*level) || muted == value.end() || !muted->is_boolean()) return std::nullopt;
    const auto levelValue = level->get<std::int64_t>();
    if (levelValue < 0 || levelValue > 100) return std::nullopt;
    f.volumePercent = static_cast<int>(levelValue);
    f.muted = muted->get<bool>();
  }

  auto loop = value.find("loopMode");
  // The flag is consulted only when loopMode is missing or not a text. An unknown word does not
  // fall back to it.
  if (loop != value.end() && loop->is_string()) {
    const auto& name = loop->get_ref<const std::string&>();
    if (name == "off") {
      f.loopMode = player::VenueLoopMode::off;
    } else if (name == "all") {
      f.loopMode = player::VenueLoopMode::all;
    } else if (name == "one") {
      f.loopMode = player::VenueLoopMode::one;
    } else {
      return std::nullopt;
    }
  } else {
    auto loopAll = value.find("loopAll");
    if (loopAll == value.end() || !loopAll->is_boolean()) return std::nullopt;
    f.loopMode = loopAll->get<bool>() ? player::VenueLoopMode::all : player::VenueLoopMode::off;
  }

  const auto at = parseSnapshotInstant(capturedAt->get<std::string>());
  if (!at) return std::nullopt;
  f.capturedAt = *at;
  const auto& sourceText = source->get_ref<const std::string&>();
  if (sourceText == "schedule") {
    f.source = SupportPlaybackSource::schedule;
  } else if (sourceText == "channel") {
    f.source = SupportPlaybackSource::channel;
  } else if (sourceText == "station") {
    f.source = SupportPlaybackSource::station;
  } else if (sourceText == "none") {
    f.source = SupportPlaybackSource::none;
  } else {
    return std::nullopt;
  }
  if (!optionalText(value, "channelId", f.channelId) || !optionalText(value, "currentTrackId", f.currentTrackId) ||
      !optionalText(value, "stationId", f.stationId) || !optionalText(value, "stationBlockId", f.stationBlockId)) {
    return std::nullopt;
  }
  if (auto sv = value.find("stationVersion"); sv != value.end() && !sv->is_null()) {
    // An unsigned value too large for 64 signed bits turns negative in the conversion, so this
    // test refuses it as well.
    if (!integer(*sv) || sv->get<std::int64_t>() < 0) return std::nullopt;
    f.stationVersion = sv->get<std::int64_t>();
  }
  if (auto schedule = value.find("schedule"); schedule != value.end() && !schedule->is_null()) {
    if (!schedule->is_object()) return std::nullopt;
    SupportScheduleProjection p;
    // The entry key is only required to be a string, since it is empty in a gap; the schedule id
    // and timezone must have content.
    auto v = schedule->find("version");
    auto key = schedule->find("activeEntryKey");
    auto enabled = schedule->find("enabled");
    if (!nonEmptyText(*schedule, "scheduleId", p.scheduleId) || !nonEmptyText(*schedule, "timezone", p.timezone) ||
        v == schedule->end() || !integer(*v) || v->get<std::int64_t>() < 0 || key == schedule->end() ||
        !key->is_string() || enabled == schedule->end() || !enabled->is_boolean()) {
      return std::nullopt;
    }
    p.version = v->get<std::int64_t>();
    p.activeEntryKey = key->get<std::string>();
    p.enabled = enabled->get<bool>();
    f.schedule = p;
  }
  try {
    // Adds the rules that span several members. A "station" source with a null stationId passes
    // every check above, makes capture() throw, and so comes back as nullopt.
    return capture(std::move(f));
  } catch (const ArgumentError&) {
    return std::nullopt;
  }
}

// Written out because the input struct declares no comparison, so a new field must be added here
// or differences in it go unnoticed. Level and mute count separately: 40 muted differs from 0
// unmuted, although both are silent.
bool SupportPlaybackSnapshot::operator==(const SupportPlaybackSnapshot& o) const {
  const auto& a = fields_;
  const auto& b = o.fields_;
  return a.pairingId == b.pairingId && a.supportSessionId == b.supportSessionId &&
         a.clientInstanceId == b.clientInstanceId && a.capturedAt == b.capturedAt && a.source == b.source &&
         a.channelId == b.channelId && a.currentTrackId == b.currentTrackId && a.stationId == b.stationId &&
         a.stationVersion == b.stationVersion && a.stationBlockId == b.stationBlockId && a.schedule == b.schedule &&
         a.volumePercent == b.volumePercent && a.muted == b.muted && a.loopMode == b.loopMode &&
         a.shuffleEnabled == b.shuffleEnabled && a.intendedPlaying == b.intendedPlaying;
}

}  // namespace yosk::support
