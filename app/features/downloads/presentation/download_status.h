#pragma once
// Where one track's download stands, as the download widgets show it.
#include <string>

namespace yosk::downloads {

enum class DownloadFailureKind { storageFull, noConnection, other };

struct DownloadStatus {
  enum class Kind { none, queued, downloading, downloaded, failed };
  Kind kind = Kind::none;
  // 0..1 while downloading.
  double progress = 0;
  // While failed: the controller's English message (for logs), whether the
  // user can do something about it, and which failure it was (the screens
  // show the localised text of the kind).
  std::string message;
  bool actionable = false;
  DownloadFailureKind failure = DownloadFailureKind::other;

  bool operator==(const DownloadStatus&) const = default;

  static DownloadStatus none() { return {}; }
  static DownloadStatus queued() { return of(Kind::queued); }
  static DownloadStatus downloading(double progress) {
    auto s = of(Kind::downloading);
    s.progress = progress;
    return s;
  }
  static DownloadStatus downloaded() { return of(Kind::downloaded); }
  static DownloadStatus failed(DownloadFailureKind failure, bool actionable, std::string message = {}) {
    auto s = of(Kind::failed);
    s.message = std::move(message);
    s.actionable = actionable;
    s.failure = failure;
    return s;
  }

 private:
  static DownloadStatus of(Kind kind) {
    DownloadStatus s;
    s.kind = kind;
    return s;
  }
};

}  // namespace yosk::downloads
