#pragma once
// Where a diagnostics report the venue or support asked for stands, in this
// order: nothing sent yet, on its way, delivered, stored for a later upload,
// failed.
namespace yosk::reporting {

enum class DiagnosticsUploadStatus { idle, sending, sent, queued, failed };

}  // namespace yosk::reporting
