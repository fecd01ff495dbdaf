/*
 * Turns queued JSON reports into the service's messages and sends them in batches. Small readers
 * take members out of a payload and fall back to a default, except for times, which have to be
 * valid. Each send function maps its entries into one request, waits for the answer and returns
 * the sequence number the service acknowledged through. Mapping is finished before the call is
 * made, so an entry that cannot be mapped means that nothing of its batch is sent.
 */
#include "features/reporting/data/report_senders.h"

#include <string>

#include "core/logging/log_record.h"
#include "core/utils/app_version.h"
#include "core/utils/errors.h"
#include "gen/service_clients.h"
#include "gen/timestamps.h"

namespace yosk::reporting {

namespace {

namespace v1 = music::v1;

// A member of another type counts as missing, as in the other readers below; get would throw on
// it.
std::string text(const LogPayload& payload, const char* key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t number(const LogPayload& payload, const char* key) {
  const auto it = payload.find(key);
  if (it == payload.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  // The fraction is cut off, so 15000.9 becomes 15000.
  if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
  return 0;
}

bool flag(const LogPayload& payload, const char* key) {
  const auto it = payload.find(key);
  return it != payload.end() && it->is_boolean() && it->get<bool>();
}

// Has no default to fall back to; the error names the member so the bad report can be told from
// its message.
google::protobuf::Timestamp timeOf(const LogPayload& payload, const char* key) {
  const auto parsed = logging::parseLogTime(text(payload, key));
  if (!parsed) throw FormatError(std::string("queued report has no valid ") + key);
  return v1::fromDateTime(*parsed);
}

// The match is exact and in lower case: "WARN" ends as unspecified.
v1::LogLevel levelOf(const std::string& level) {
  if (level == "debug") return v1::LOG_LEVEL_DEBUG;
  if (level == "info") return v1::LOG_LEVEL_INFO;
  if (level == "warn") return v1::LOG_LEVEL_WARN;
  if (level == "error") return v1::LOG_LEVEL_ERROR;
  return v1::LOG_LEVEL_UNSPECIFIED;
}

}  // namespace

v1::PlayLog playLogOf(const QueuedLog& entry) {
  const auto& p = entry.payload;
  v1::PlayLog log;
  // The queue's own number travels with the report, so the acknowledged number can be compared
  // with the queue's entries.
  log.set_client_seq(entry.seq);
  log.set_track_id(text(p, "trackId"));
  log.set_channel_id(text(p, "channelId"));
  log.set_session_id(text(p, "sessionId"));
  *log.mutable_played_at() = timeOf(p, "playedAtIso");
  // The message field has 32 bits, enough for about 24 days in milliseconds.
  log.set_played_ms(static_cast<std::int32_t>(number(p, "playedMs")));
  log.set_was_offline(flag(p, "wasOffline"));
  log.set_station_id(text(p, "stationId"));
  log.set_station_block_id(text(p, "stationBlockId"));
  return log;
}

v1::DownloadLog downloadLogOf(const QueuedLog& entry) {
  const auto& p = entry.payload;
  v1::DownloadLog log;
  log.set_client_seq(entry.seq);
  log.set_track_id(text(p, "trackId"));
  // An entry without the flag reads as false and goes out as deleted.
  log.set_event(flag(p, "downloaded") ? v1::DOWNLOAD_EVENT_DOWNLOADED : v1::DOWNLOAD_EVENT_DELETED);
  log.set_bytes(number(p, "bytes"));
  *log.mutable_at() = timeOf(p, "atIso");
  return log;
}

v1::ClientLog clientLogOf(const QueuedLog& entry) {
  const auto& p = entry.payload;
  v1::ClientLog log;
  log.set_client_seq(entry.seq);
  log.set_level(levelOf(text(p, "level")));
  log.set_tag(text(p, "tag"));
  log.set_message(text(p, "message"));
  *log.mutable_at() = timeOf(p, "atIso");
  log.set_platform("windows");
  // Platform and version are filled in while sending, not when the entry was queued, so an entry
  // that waited through an update carries the newer version.
  log.set_app_version(kAppVersion);
  return log;
}

// Transport and entries are taken by value because the coroutine goes on after the caller's
// statement has ended; references could dangle by then.
async::Future<std::int64_t> reportPlays(std::shared_ptr<rpc::Transport> transport, std::vector<QueuedLog> entries) {
  v1::BatchReportPlaysRequest request;
  for (const auto& entry : entries) *request.add_plays() = playLogOf(entry);
  auto calling = v1::ReportingServiceClient(transport).batchReportPlays(request);
  const auto response = co_await calling;
  co_return response.acked_through_seq();
}

async::Future<std::int64_t> reportDownloads(std::shared_ptr<rpc::Transport> transport,
                                            std::vector<QueuedLog> entries) {
  v1::BatchReportDownloadsRequest request;
  for (const auto& entry : entries) *request.add_downloads() = downloadLogOf(entry);
  auto calling = v1::ReportingServiceClient(transport).batchReportDownloads(request);
  const auto response = co_await calling;
  co_return response.acked_through_seq();
}

async::Future<std::int64_t> uploadClientLogs(std::shared_ptr<rpc::Transport> transport,
                                             std::vector<QueuedLog> entries) {
  // Keeps the front of the list: of 1200 entries the first 500 go out, and the other 700 need
  // further calls.
  if (entries.size() > kClientLogBatchLimit) entries.resize(kClientLogBatchLimit);
  v1::BatchReportClientLogsRequest request;
  for (const auto& entry : entries) *request.add_logs() = clientLogOf(entry);
  auto calling = v1::ReportingServiceClient(transport).batchReportClientLogs(request);
  const auto response = co_await calling;
  co_return response.acked_through_seq();
}

}  // namespace yosk::reporting
