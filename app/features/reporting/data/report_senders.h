#pragma once
// The three send functions of the report queues and the mapping of queued
// entries to the service's messages. A missing text member becomes "", a
// missing number 0, a missing flag false; a time that is missing or does not
// parse fails the whole batch (FormatError), so nothing is acknowledged.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/async/future.h"
#include "features/reporting/domain/queued_log.h"
#include "gen/rpc/transport.h"
#include "yosk/music/v1/analytics.pb.h"

namespace yosk::reporting {

inline constexpr std::size_t kClientLogBatchLimit = 500;

music::v1::PlayLog playLogOf(const QueuedLog& entry);
music::v1::DownloadLog downloadLogOf(const QueuedLog& entry);
music::v1::ClientLog clientLogOf(const QueuedLog& entry);

async::Future<std::int64_t> reportPlays(std::shared_ptr<rpc::Transport> transport, std::vector<QueuedLog> entries);
async::Future<std::int64_t> reportDownloads(std::shared_ptr<rpc::Transport> transport,
                                            std::vector<QueuedLog> entries);
// Sends at most the first 500 entries.
async::Future<std::int64_t> uploadClientLogs(std::shared_ptr<rpc::Transport> transport,
                                             std::vector<QueuedLog> entries);

}  // namespace yosk::reporting
