#pragma once
// Where a player reports its downloads: one event when a track is kept for
// offline use (downloaded true) and one when it is given up (false), with the
// bytes the cache holds for it. The reporting service implements it inside
// each player runtime.
#include <cstdint>
#include <memory>
#include <string>

#include "core/async/future.h"
#include "core/di/di.h"
#include "core/utils/errors.h"

namespace yosk::reporting {

class DownloadEventReporter {
 public:
  virtual ~DownloadEventReporter() = default;
  virtual async::Future<void> enqueueDownload(std::string trackId, bool downloaded, std::int64_t bytes) = 0;
};

// A player runtime provides its reporter; outside one there is none, and
// reading this fails.
inline const auto downloadEventReporterProvider = di::FutureProvider<std::shared_ptr<DownloadEventReporter>>(
    "downloadEventReporterProvider", [](di::Ref) -> async::Future<std::shared_ptr<DownloadEventReporter>> {
      return async::Future<std::shared_ptr<DownloadEventReporter>>::error(
          StateError("no download event reporter outside a player runtime"));
    });

}  // namespace yosk::reporting
