#include "features/reporting/data/diagnostics_bundle_compression.h"

#include <zlib.h>

#include <stdexcept>

namespace yosk::reporting {

BundleBytes gzipBytes(std::span<const std::uint8_t> data) {
  z_stream stream{};
  // 15 + 16: the window of 15 bits with a gzip header and trailer.
  if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip could not start");
  }
  BundleBytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  const auto written = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) throw std::runtime_error("gzip did not finish");
  out.resize(written);
  return out;
}

namespace {

BundleBytes concatenated(const std::vector<BundleBytes>& chunks, std::size_t from) {
  BundleBytes data;
  for (std::size_t i = from; i < chunks.size(); ++i) data.insert(data.end(), chunks[i].begin(), chunks[i].end());
  return data;
}

}  // namespace

BundleBytes compressDiagnosticsBundle(std::vector<BundleBytes> chunks, std::size_t maxBytes) {
  BundleBytes data = concatenated(chunks, 0);
  BundleBytes out = gzipBytes(data);
  for (std::size_t first = 0; out.size() > maxBytes && first + 1 < chunks.size();) {
    ++first;
    data = concatenated(chunks, first);
    out = gzipBytes(data);
  }
  while (out.size() > maxBytes && data.size() >= 2) {
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(data.size() / 2));
    out = gzipBytes(data);
  }
  return out;
}

}  // namespace yosk::reporting
