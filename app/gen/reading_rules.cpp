/*
 * Decides which parts of a service response the app accepts. The require functions throw
 * StateError when a needed part is absent, the optional lookups answer null or nullopt, and the
 * list filters return copies without the unusable entries. Returned references and pointers point
 * into the message passed in, so that message must outlive them and stay unchanged.
 */
#include "gen/reading_rules.h"

#include <algorithm>
#include <unordered_set>

#include "core/utils/errors.h"

namespace yosk::music::v1 {
namespace {

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Offsets in the 36-character text; uuidText() counts bytes instead, where the same dashes fall
// before bytes 4, 6, 8 and 10.
constexpr bool isDashPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

// Month times 100 plus day, so 101 is 1 January and 1231 is 31 December; an unset 0 falls outside.
bool inMonthDayRange(int md) { return md >= 101 && md <= 1231; }

}  // namespace

bool isVersion4Uuid(std::string_view bytes) {
  if (bytes.size() != 16) return false;
  const auto b6 = static_cast<unsigned char>(bytes[6]);
  const auto b8 = static_cast<unsigned char>(bytes[8]);
  // The high four bits of byte 6 carry the version and the top two bits of byte 8 the variant. For
  // example 4b gives 4, and 80 to bf give 2. The cast to unsigned keeps a byte such as bf from
  // shifting as a negative number.
  return (b6 >> 4) == 4 && (b8 >> 6) == 2;
}

std::string uuidText(std::string_view bytes) {
  if (bytes.size() != 16) throw ArgumentError("A UUID has 16 bytes");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    const auto b = static_cast<unsigned char>(bytes[i]);
    text.push_back(kHex[b >> 4]);
    text.push_back(kHex[b & 0x0F]);
  }
  return text;
}

std::optional<std::string> uuidBytes(std::string_view text) {
  // With four dashes fixed by position, 36 characters leave 32 hex digits, so the pairs always
  // come out even and the result has 16 bytes.
  if (text.size() != 36) return std::nullopt;
  std::string bytes;
  bytes.reserve(16);
  // Holds the first digit of a pair, or -1 between pairs: for "4b" it becomes 4, then the byte 4b
  // is stored. Upper-case digits are read too, while uuidText() writes lower case.
  int high = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isDashPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    const int v = hexValue(text[i]);
    if (v < 0) return std::nullopt;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<char>((high << 4) | v));
      high = -1;
    }
  }
  return bytes;
}

// Empty text counts as blank, since all_of is true for an empty range.
bool isBlank(std::string_view text) { return std::all_of(text.begin(), text.end(), isSpace); }

bool isAcceptedProvisioningState(ProvisioningOperationState state) {
  // Both ends are included, so the test depends on the enum's numbering: a state added between
  // them is accepted, one outside is not.
  return state >= PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION &&
         state <= PROVISIONING_OPERATION_STATE_REVOKED;
}

bool isKeepalive(const SubscribeResponse& frame) { return !frame.has_command(); }

const SupportSession& requireSupportSession(const SupportSession& session) {
  if (session.id().empty() || session.device_id().empty() || !session.has_expires_at()) {
    throw StateError("invalid support session response");
  }
  return session;
}

const SupportSession& requireSession(const RespondSupportSessionResponse& response) {
  // Reading an absent submessage gives a default instance instead of an error, so presence has to
  // be tested first.
  if (!response.has_session()) throw StateError("support response omitted session");
  return response.session();
}

const SupportSession& requireSession(const EndSupportSessionResponse& response) {
  if (!response.has_session()) throw StateError("support end omitted session");
  return response.session();
}

// An absent session is a normal answer here, unlike for the respond and end responses, which
// throw.
const SupportSession* sessionOrNull(const GetSupportSessionResponse& response) {
  return response.has_session() ? &response.session() : nullptr;
}

const google::protobuf::Timestamp& requireServerTime(const ReconcileSupportSessionResponse& response) {
  if (!response.has_server_time()) throw StateError("support reconciliation omitted server time");
  return response.server_time();
}

const CommandResult& requireResult(const PublishCommandResultResponse& response) {
  if (!response.has_result()) throw StateError("support command result omitted result");
  return response.result();
}

std::vector<Branch> offeredBranches(const ListBranchesResponse& response) {
  std::vector<Branch> kept;
  for (const Branch& branch : response.branches()) {
    if (!branch.id().empty() && !isBlank(branch.name())) kept.push_back(branch);
  }
  return kept;
}

// Pass the list from offeredBranches() so that zones of a dropped branch go as well: a zone of
// branch b2 is left out when only b1 was kept.
std::vector<Zone> offeredZones(const ListZonesResponse& response, const std::vector<Branch>& branches) {
  std::unordered_set<std::string> branchIds;
  for (const Branch& branch : branches) branchIds.insert(branch.id());
  std::vector<Zone> kept;
  for (const Zone& zone : response.zones()) {
    if (!zone.id().empty() && !isBlank(zone.name()) && zone.max_devices() > 0 &&
        branchIds.contains(zone.branch_id())) {
      kept.push_back(zone);
    }
  }
  return kept;
}

bool isAcceptedCustomer(const Customer& customer, std::string_view userCustomerId) {
  return customer.id() == userCustomerId && !isBlank(customer.name());
}

const Channel* leadSuggestion(const GetExploreContextResponse& response) {
  // A lead without an id counts as no lead.
  return response.has_lead() && !response.lead().id().empty() ? &response.lead() : nullptr;
}

std::optional<std::string> timeSlot(const GetExploreContextResponse& response) {
  const std::string& slot = response.time_slot();
  // Matching is exact, so "Morning" or a slot name not listed gives nullopt.
  if (slot == "morning" || slot == "midday" || slot == "evening" || slot == "night") return slot;
  return std::nullopt;
}

std::vector<Track> queueTracks(const GetChannelResponse& response) {
  std::unordered_set<std::string> seen;
  std::vector<Track> queue;
  for (const Track& track : response.tracks()) {
    // insert() reports false for an id already seen, so the first copy keeps its place: a, b, a
    // becomes a, b.
    if (seen.insert(track.id()).second) queue.push_back(track);
  }
  return queue;
}

std::optional<int> slotVolume(const ScheduleEntry& entry) {
  // An unset volume reads as 0 and so means no volume for the slot, not silence.
  if (entry.volume() >= 1 && entry.volume() <= 100) return entry.volume();
  return std::nullopt;
}

bool isWeeklyEntry(const ScheduleEntry& entry) {
  // A season with both bounds 0 counts as no season. If just one bound is 0, the entry is neither
  // weekly nor seasonal and is kept in neither list.
  return !entry.has_season() || (entry.season().start_md() == 0 && entry.season().end_md() == 0);
}

bool isSeasonalEntry(const ScheduleEntry& entry) {
  // The bounds are not compared with each other, so a season across the new year, such as 1201 to
  // 228, is accepted.
  return entry.has_season() && inMonthDayRange(entry.season().start_md()) &&
         inMonthDayRange(entry.season().end_md());
}

Schedule keptSchedule(const Schedule& schedule) {
  // Copying the whole schedule and then clearing both lists carries the other fields over without
  // naming them. An entry in the wrong list is dropped, not moved.
  Schedule kept = schedule;
  kept.clear_entries();
  kept.clear_seasonal_entries();
  for (const ScheduleEntry& entry : schedule.entries()) {
    if (isWeeklyEntry(entry)) *kept.add_entries() = entry;
  }
  for (const ScheduleEntry& entry : schedule.seasonal_entries()) {
    if (isSeasonalEntry(entry)) *kept.add_seasonal_entries() = entry;
  }
  return kept;
}

bool isScheduleFor(const Schedule& schedule, std::string_view deviceId) {
  return schedule.device_id() == deviceId;
}

bool isWellFormedPlayback(const StationPlayback& playback) {
  if (!playback.has_resolved_at()) return false;
  const int poolSize = playback.tracks_size();
  for (const ResolvedStationBlock& block : playback.blocks()) {
    // The two lists run in parallel, one source channel per track index, so unequal lengths would
    // leave a track without its channel.
    if (block.track_indexes_size() != block.track_source_channel_ids_size()) return false;
    for (const int index : block.track_indexes()) {
      // Indexes point into the playback's track pool: with 3 tracks, 0 to 2 are valid and 3
      // rejects the whole playback, not just its block.
      if (index < 0 || index >= poolSize) return false;
    }
  }
  return true;
}

const ResolvedStationBlock* blockAt(const StationPlayback& playback, DateTime moment) {
  for (const ResolvedStationBlock& block : playback.blocks()) {
    // The start is included and the end is not, so at the instant one block ends and the next
    // starts, the next one is chosen. If blocks overlap, the first in list order wins.
    if (toDateTime(block.starts_at()) <= moment && moment < toDateTime(block.valid_until())) {
      return &block;
    }
  }
  return nullptr;
}

LogLevel logLevelFromText(std::string_view level) {
  if (level == "debug") return LOG_LEVEL_DEBUG;
  if (level == "info") return LOG_LEVEL_INFO;
  if (level == "warn") return LOG_LEVEL_WARN;
  if (level == "error") return LOG_LEVEL_ERROR;
  // Text is matched exactly, so "WARN" ends up here too.
  return LOG_LEVEL_UNSPECIFIED;
}

bool isAcceptableAccessToken(std::string_view token, std::string_view deviceTokenPrefix) {
  // The empty test must come first, because front() and back() need at least one character.
  if (token.empty() || isSpace(token.front()) || isSpace(token.back())) return false;
  // Every string starts with an empty prefix, so without the first test an empty prefix would
  // refuse all tokens.
  return deviceTokenPrefix.empty() || !token.starts_with(deviceTokenPrefix);
}

bool isAcceptedLogin(const LoginResponse& response, std::string_view deviceTokenPrefix) {
  return isAcceptableAccessToken(response.access_token(), deviceTokenPrefix) &&
         !response.refresh_token().empty() && response.has_user() &&
         !response.user().customer_id().empty();
}

// Needs no user, unlike a login: only the two tokens are checked.
bool isAcceptedRefresh(const RefreshResponse& response, std::string_view deviceTokenPrefix) {
  return isAcceptableAccessToken(response.access_token(), deviceTokenPrefix) &&
         !response.refresh_token().empty();
}

bool isAcceptedMe(const MeResponse& response) {
  return response.has_user() && !response.user().customer_id().empty();
}

}  // namespace yosk::music::v1
