/*
 * Turns one table of calls, kept as a macro per service, into a constexpr Method object for each
 * row, placed in a namespace named after its service. Typed callers take a Method and get the
 * message types at compile time; code that handles calls generically takes the plain MethodInfo
 * from allMethods() or findMethod(). Both views expand the same rows, so a call added to the table
 * reaches both. A row compiles only if the messages named Call plus Request and Call plus Response
 * exist.
 */
#pragma once
// Descriptions of the 12 services and 52 calls of yosk.music.v1: for each call
// its path, kind (unary or server stream) and request and response types.
// `DeviceService::StartPairing` names the description of that call;
// `allMethods()` lists them all.
#include <string_view>
#include <vector>

#include "yosk/music/v1/analytics.pb.h"
#include "yosk/music/v1/auth.pb.h"
#include "yosk/music/v1/catalog.pb.h"
#include "yosk/music/v1/channel.pb.h"
#include "yosk/music/v1/customer.pb.h"
#include "yosk/music/v1/device.pb.h"
#include "yosk/music/v1/gateway.pb.h"
#include "yosk/music/v1/playback.pb.h"
#include "yosk/music/v1/schedule.pb.h"
#include "yosk/music/v1/station.pb.h"
#include "yosk/music/v1/types.pb.h"

namespace yosk::music::v1 {

// The enumerator names double as the fourth column of the call table, where they are pasted after
// `MethodKind::`, so renaming one means changing its rows too.
enum class MethodKind { unary, serverStream };

// An aggregate that YOSK_V1_DESCRIBE_CALL fills by position: keep the field order and that
// initializer in step, because two swapped string_view fields would still compile. It owns
// nothing. The descriptions made below view string literals, so a copy is cheap and stays valid
// for the whole program.
struct MethodInfo {
  std::string_view service;       // "DeviceService"
  std::string_view name;          // "StartPairing"
  // The key that findMethod() compares in full, so the leading slash, the package and the letter
  // case all have to match.
  std::string_view path;          // "/yosk.music.v1.DeviceService/StartPairing"
  MethodKind kind;
  // Without a leading slash or dot, as in "yosk.music.v1.StartPairingRequest", which is the form
  // Descriptor::full_name() returns.
  std::string_view requestType;   // full protobuf names
  std::string_view responseType;
  // The compiled schema's descriptions of both messages.
  const google::protobuf::Descriptor* (*requestDescriptor)();
  // Both are functions rather than descriptor pointers because descriptors exist only at run time,
  // while the address of a static descriptor() function can be part of a constexpr object.
  const google::protobuf::Descriptor* (*responseDescriptor)();
};

// A call description that also carries its message types for typed callers.
template <class Request, class Response>
struct Method {
  using RequestType = Request;
  using ResponseType = Response;
  // Has the same type whatever Request and Response are, which lets allMethods() gather
  // differently typed Methods in one vector. The copies there no longer carry the message types.
  MethodInfo info;
};

// X(Service, Call, lowerCamelCall, kind), one line per call.
#define YOSK_V1_DEVICE_SERVICE_CALLS(X)                                        \
  X(DeviceService, StartPairing, startPairing, unary)                          \
  X(DeviceService, PollPairing, pollPairing, unary)                            \
  X(DeviceService, RegisterDevice, registerDevice, unary)                      \
  X(DeviceService, ListDevices, listDevices, unary)                            \
  X(DeviceService, RevokeDevice, revokeDevice, unary)                          \
  X(DeviceService, GetDeviceSetupCapabilities, getDeviceSetupCapabilities, unary) \
  X(DeviceService, FinalizeDevicePairing, finalizeDevicePairing, unary)        \
  X(DeviceService, RecoverDeviceProvisioning, recoverDeviceProvisioning, unary) \
  X(DeviceService, AcknowledgeDeviceProvisioning, acknowledgeDeviceProvisioning, unary) \
  X(DeviceService, AttachPlaybackHost, attachPlaybackHost, unary)

// Subscribe is the only serverStream row in the table. Its response type describes one frame of
// the stream, not the whole answer.
#define YOSK_V1_DEVICE_GATEWAY_SERVICE_CALLS(X)                                \
  X(DeviceGatewayService, Subscribe, subscribe, serverStream)                  \
  X(DeviceGatewayService, PublishState, publishState, unary)                   \
  X(DeviceGatewayService, RespondSupportSession, respondSupportSession, unary) \
  X(DeviceGatewayService, GetSupportSession, getSupportSession, unary)         \
  X(DeviceGatewayService, EndSupportSession, endSupportSession, unary)         \
  X(DeviceGatewayService, ReconcileSupportSession, reconcileSupportSession, unary) \
  X(DeviceGatewayService, PublishCommandResult, publishCommandResult, unary)   \
  X(DeviceGatewayService, PublishLogs, publishLogs, unary)                     \
  X(DeviceGatewayService, ReportDeviceTelemetryConsent, reportDeviceTelemetryConsent, unary)

// A service with a single call still gets its own macro, so that YOSK_V1_ALL_CALLS can list
// services uniformly and a second call is just one more row.
#define YOSK_V1_CUSTOMER_SERVICE_CALLS(X) X(CustomerService, GetCustomer, getCustomer, unary)
#define YOSK_V1_ZONE_SERVICE_CALLS(X) X(ZoneService, ListZones, listZones, unary)
#define YOSK_V1_BRANCH_SERVICE_CALLS(X) X(BranchService, ListBranches, listBranches, unary)

#define YOSK_V1_PLAYBACK_SERVICE_CALLS(X)                                      \
  X(PlaybackService, AcquirePlaybackSlot, acquirePlaybackSlot, unary)          \
  X(PlaybackService, ReleasePlaybackSlot, releasePlaybackSlot, unary)          \
  X(PlaybackService, GetOfflineLease, getOfflineLease, unary)

#define YOSK_V1_CATALOG_SERVICE_CALLS(X)                                       \
  X(CatalogService, ListTracks, listTracks, unary)                             \
  X(CatalogService, GetStreamHandle, getStreamHandle, unary)                   \
  X(CatalogService, GetDownloadHandle, getDownloadHandle, unary)               \
  X(CatalogService, GetTrackLoudness, getTrackLoudness, unary)                 \
  X(CatalogService, ListAlbums, listAlbums, unary)                             \
  X(CatalogService, GetAlbum, getAlbum, unary)                                 \
  X(CatalogService, ListArtists, listArtists, unary)                           \
  X(CatalogService, GetArtist, getArtist, unary)

#define YOSK_V1_CHANNEL_SERVICE_CALLS(X)                                       \
  X(ChannelService, ListChannels, listChannels, unary)                         \
  X(ChannelService, GetChannel, getChannel, unary)                             \
  X(ChannelService, SaveChannel, saveChannel, unary)                           \
  X(ChannelService, UnsaveChannel, unsaveChannel, unary)                       \
  X(ChannelService, GetTaxonomy, getTaxonomy, unary)                           \
  X(ChannelService, GetExploreContext, getExploreContext, unary)

#define YOSK_V1_SCHEDULE_SERVICE_CALLS(X)                                      \
  X(ScheduleService, GetSchedule, getSchedule, unary)                          \
  X(ScheduleService, SetSchedule, setSchedule, unary)

#define YOSK_V1_STATION_SERVICE_CALLS(X)                                       \
  X(StationService, ListStations, listStations, unary)                         \
  X(StationService, GetStationPlayback, getStationPlayback, unary)

#define YOSK_V1_REPORTING_SERVICE_CALLS(X)                                     \
  X(ReportingService, ReportHealthDiagnosticRun, reportHealthDiagnosticRun, unary) \
  X(ReportingService, BatchReportPlays, batchReportPlays, unary)               \
  X(ReportingService, BatchReportDownloads, batchReportDownloads, unary)       \
  X(ReportingService, BatchReportClientLogs, batchReportClientLogs, unary)     \
  X(ReportingService, UploadDiagnosticsBundle, uploadDiagnosticsBundle, unary) \
  X(ReportingService, UploadStartupFailureReport, uploadStartupFailureReport, unary)

#define YOSK_V1_AUTH_SERVICE_CALLS(X)                                          \
  X(AuthService, Login, login, unary)                                          \
  X(AuthService, Refresh, refresh, unary)                                      \
  X(AuthService, Me, me, unary)

// The order here is the order of allMethods(). A new service macro must be added to this list, or
// its calls get neither a Method object nor an entry in the vector. This macro stays defined after
// the header because service_descriptors.cpp expands it again with its own X.
#define YOSK_V1_ALL_CALLS(X)                                                   \
  YOSK_V1_DEVICE_SERVICE_CALLS(X)                                              \
  YOSK_V1_DEVICE_GATEWAY_SERVICE_CALLS(X)                                      \
  YOSK_V1_CUSTOMER_SERVICE_CALLS(X)                                            \
  YOSK_V1_ZONE_SERVICE_CALLS(X)                                                \
  YOSK_V1_BRANCH_SERVICE_CALLS(X)                                              \
  YOSK_V1_PLAYBACK_SERVICE_CALLS(X)                                            \
  YOSK_V1_CATALOG_SERVICE_CALLS(X)                                             \
  YOSK_V1_CHANNEL_SERVICE_CALLS(X)                                             \
  YOSK_V1_SCHEDULE_SERVICE_CALLS(X)                                            \
  YOSK_V1_STATION_SERVICE_CALLS(X)                                             \
  YOSK_V1_REPORTING_SERVICE_CALLS(X)                                           \
  YOSK_V1_AUTH_SERVICE_CALLS(X)

// Reopens the service namespace for each row. X(DeviceService, StartPairing, startPairing, unary)
// gives DeviceService::StartPairing, a Method<StartPairingRequest, StartPairingResponse> whose
// path is joined from adjacent literals into "/yosk.music.v1.DeviceService/StartPairing". Message
// names are not scoped by service, so two services with a call of the same name would share its
// request and response types. `inline` keeps a single object across all sources that include the
// header.
#define YOSK_V1_DESCRIBE_CALL(Service, Call, lower, kind)                      \
  namespace Service {                                                          \
  inline constexpr Method<Call##Request, Call##Response> Call{                 \
      {#Service, #Call, "/yosk.music.v1." #Service "/" #Call, MethodKind::kind, \
       "yosk.music.v1." #Call "Request", "yosk.music.v1." #Call "Response",     \
       &Call##Request::descriptor, &Call##Response::descriptor}};               \
  }
YOSK_V1_ALL_CALLS(YOSK_V1_DESCRIBE_CALL)
#undef YOSK_V1_DESCRIBE_CALL

// Every call of the package, grouped by service.
const std::vector<MethodInfo>& allMethods();

// The description of the call at `path`, or nullptr.
const MethodInfo* findMethod(std::string_view path);

}  // namespace yosk::music::v1
