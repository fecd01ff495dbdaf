#pragma once
// What readers of the service API's messages may rely on: required fields with
// their fixed error texts, filters and clamps. Kept beside the generated code,
// not inside it, and free of any feature's domain types.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gen/service_descriptors.h"
#include "gen/timestamps.h"

namespace yosk::music::v1 {

// --- identifiers -----------------------------------------------------------

// 16 bytes whose version nibble (high four bits of byte 6) is 4 and whose
// variant (two high bits of byte 8) is binary 10.
bool isVersion4Uuid(std::string_view bytes);
// The 36-character lower-case text form of a 16-byte UUID; ArgumentError when
// `bytes` is not 16 bytes long.
std::string uuidText(std::string_view bytes);
// The 16 bytes of a UUID in text form (either case), or none.
std::optional<std::string> uuidBytes(std::string_view text);

// True when `text` is empty or only white space.
bool isBlank(std::string_view text);

// --- device ----------------------------------------------------------------

// Only the states 1 to 8 are accepted; 0 is a protocol error.
bool isAcceptedProvisioningState(ProvisioningOperationState state);

// --- gateway ---------------------------------------------------------------

// A frame without a command only keeps the stream alive.
bool isKeepalive(const SubscribeResponse& frame);
// The session when it carries a non-empty id and deviceId and an expiresAt;
// StateError "invalid support session response" otherwise.
const SupportSession& requireSupportSession(const SupportSession& session);
// The session of an answer, each call with its fixed StateError text when the
// answer omits it.
const SupportSession& requireSession(const RespondSupportSessionResponse& response);
const SupportSession& requireSession(const EndSupportSessionResponse& response);
// The session of the answer, or nullptr: its absence means "no such session".
const SupportSession* sessionOrNull(const GetSupportSessionResponse& response);
const google::protobuf::Timestamp& requireServerTime(const ReconcileSupportSessionResponse& response);
const CommandResult& requireResult(const PublishCommandResultResponse& response);

// --- customer --------------------------------------------------------------

// Branches with a non-empty id and a name that is not blank.
std::vector<Branch> offeredBranches(const ListBranchesResponse& response);
// Zones with a non-empty id, a name that is not blank, a positive maxDevices
// and a branchId among `branches`.
std::vector<Zone> offeredZones(const ListZonesResponse& response, const std::vector<Branch>& branches);
// The customer of the signed-in user: same id, a name that is not blank.
bool isAcceptedCustomer(const Customer& customer, std::string_view userCustomerId);

// --- channel ---------------------------------------------------------------

// The lead suggestion when present with a non-empty id, else nullptr.
const Channel* leadSuggestion(const GetExploreContextResponse& response);
// "morning", "midday", "evening" or "night"; any other text is no time slot.
std::optional<std::string> timeSlot(const GetExploreContextResponse& response);
// The channel's tracks in the given order, each id only at its first place.
std::vector<Track> queueTracks(const GetChannelResponse& response);

// --- schedule --------------------------------------------------------------

// The volume a slot sets: 1 to 100; 0 and anything outside is none.
std::optional<int> slotVolume(const ScheduleEntry& entry);
// A weekly slot has no season, or one with both bounds 0.
bool isWeeklyEntry(const ScheduleEntry& entry);
// A seasonal slot has a season with both bounds between 101 and 1231.
bool isSeasonalEntry(const ScheduleEntry& entry);
// The schedule with the entries a reader keeps: weekly `entries` and seasonal
// `seasonalEntries` as above; other entries are dropped.
Schedule keptSchedule(const Schedule& schedule);
// The answer is for `deviceId`.
bool isScheduleFor(const Schedule& schedule, std::string_view deviceId);

// --- station ---------------------------------------------------------------

// resolvedAt is present and every block has one source channel per index and
// indexes within the pool of tracks.
bool isWellFormedPlayback(const StationPlayback& playback);
// The block with startsAt <= moment < validUntil, or nullptr.
const ResolvedStationBlock* blockAt(const StationPlayback& playback, DateTime moment);

// --- reporting -------------------------------------------------------------

// "debug", "info", "warn", "error"; any other text is LOG_LEVEL_UNSPECIFIED.
LogLevel logLevelFromText(std::string_view level);

// --- auth ------------------------------------------------------------------

// Not empty, no white space at either end, not a device token.
bool isAcceptableAccessToken(std::string_view token, std::string_view deviceTokenPrefix);
bool isAcceptedLogin(const LoginResponse& response, std::string_view deviceTokenPrefix);
bool isAcceptedRefresh(const RefreshResponse& response, std::string_view deviceTokenPrefix);
bool isAcceptedMe(const MeResponse& response);

}  // namespace yosk::music::v1
