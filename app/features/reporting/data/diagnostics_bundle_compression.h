#pragma once
// The gzip form of a diagnostics bundle, cut to fit a size limit: whole old
// log files go first (never the newest), then the newest data is halved from
// the front until the compressed result fits. Pure and blocking: it runs on a
// background worker and takes its input by value.
#include <cstdint>
#include <span>
#include <vector>

namespace yosk::reporting {

using BundleBytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kMaxDiagnosticsBundleBytes = 8'388'608;

// RFC 1952 gzip at level 6, 15-bit window, memory level 8, default strategy.
BundleBytes gzipBytes(std::span<const std::uint8_t> data);

// The result may still exceed maxBytes when even the last two bytes of the
// newest data do not fit.
BundleBytes compressDiagnosticsBundle(std::vector<BundleBytes> chunks, std::size_t maxBytes);

}  // namespace yosk::reporting
