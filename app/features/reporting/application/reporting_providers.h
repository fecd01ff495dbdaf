#pragma once
// The reporting service of a player runtime and what the runtime gets from
// it: the play and download reporters and the shutdown's reporting steps.
#include <memory>
#include <vector>

#include "core/di/di.h"
#include "features/reporting/application/reporting_service.h"
#include "features/reporting/domain/diagnostics_uploader.h"
#include "gen/rpc/transport.h"

namespace yosk::reporting {

// The player's device gateway transport; every reporting call goes over it.
extern const di::Provider<std::shared_ptr<rpc::Transport>> reportingServiceClientProvider;

// One per player runtime: built from the player's "reporting" folder, its
// transport and its device-scoped logger, started at once, disposed with
// the provider. Client logs pass only while telemetry auto-ship is on, read
// afresh at every flush.
extern const di::FutureProvider<std::shared_ptr<ReportingService>> reportingServiceProvider;

// The player's diagnostics bundle upload: its own lines of the on-disk log,
// over the reporting transport.
extern const di::Provider<std::shared_ptr<DiagnosticsUploader>> diagnosticsUploaderProvider;

// What a player container overrides so that the player reports through its
// service: the play reporter, the download event reporter and the runtime's
// reporting port, and support's diagnostics requests.
// The player's reporting service as its play reporter.
async::Future<std::shared_ptr<PlayReporter>> reportingServicePlayReporter(di::Ref ref);

std::vector<di::Override> reportingRuntimeOverrides();

}  // namespace yosk::reporting
