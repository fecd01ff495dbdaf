#include "features/reporting/data/diagnostics_bundle_compression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace yosk::reporting {
namespace {

// Inflates a gzip member; fails the test when it is not valid gzip.
BundleBytes gunzip(const BundleBytes& gzip) {
  z_stream stream{};
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  BundleBytes out;
  std::vector<std::uint8_t> buffer(1 << 16);
  stream.next_in = const_cast<Bytef*>(gzip.data());
  stream.avail_in = static_cast<uInt>(gzip.size());
  int result = Z_OK;
  while (result == Z_OK) {
    stream.next_out = buffer.data();
    stream.avail_out = static_cast<uInt>(buffer.size());
    result = inflate(&stream, Z_NO_FLUSH);
    out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - stream.avail_out));
  }
  EXPECT_EQ(result, Z_STREAM_END) << "not a complete gzip stream";
  EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip member";
  inflateEnd(&stream);
  return out;
}

// Log lines that barely compress: random tokens, as hashes and ids in logs are.
BundleBytes logLines(std::size_t bytes, std::uint32_t seed) {
  std::mt19937 random(seed);
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  BundleBytes out;
  out.reserve(bytes);
  while (out.size() < bytes) {
    const std::string head = "2026-03-04T08:00:00.000Z W player.session ";
    out.insert(out.end(), head.begin(), head.end());
    for (int i = 0; i < 120 && out.size() < bytes; ++i) out.push_back(static_cast<std::uint8_t>(kAlphabet[random() % 64]));
    out.push_back('\n');
  }
  out.resize(bytes);
  return out;
}

BundleBytes joined(const std::vector<BundleBytes>& chunks, std::size_t from) {
  BundleBytes out;
  for (std::size_t i = from; i < chunks.size(); ++i) out.insert(out.end(), chunks[i].begin(), chunks[i].end());
  return out;
}

BundleBytes tail(const BundleBytes& data, int halvings) {
  BundleBytes out = data;
  for (int i = 0; i < halvings; ++i) out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(out.size() / 2));
  return out;
}

TEST(DiagnosticsBundleCompressionTest, LogsBeyondEightMebibytesAreCutToTheLimitAndStayValidGzip) {
  // Five files: the whole set and the last three are too big once
  // compressed; the last two fit.
  std::vector<BundleBytes> files;
  for (std::uint32_t i = 0; i < 5; ++i) files.push_back(logLines(5 * 1024 * 1024, i));
  ASSERT_GT(gzipBytes(joined(files, 2)).size(), kMaxDiagnosticsBundleBytes);
  ASSERT_LE(gzipBytes(joined(files, 3)).size(), kMaxDiagnosticsBundleBytes);
  const auto bundle = compressDiagnosticsBundle(files, kMaxDiagnosticsBundleBytes);
  EXPECT_LE(bundle.size(), kMaxDiagnosticsBundleBytes);
  EXPECT_EQ(gunzip(bundle), joined(files, 3));
}

TEST(DiagnosticsBundleCompressionTest, TrimsAsLittleAsTheLimitNeeds) {
  const BundleBytes a = logLines(4000, 1), b = logLines(4000, 2), c = logLines(4000, 3);
  const std::size_t oneFile = gzipBytes(c).size();
  struct Case {
    const char* name;
    std::vector<BundleBytes> chunks;
    std::size_t maxBytes;
    BundleBytes expected;
  };
  const std::vector<Case> cases = {
      {"fits whole", {a, b, c}, gzipBytes(joined({a, b, c}, 0)).size(), joined({a, b, c}, 0)},
      {"drops the oldest", {a, b, c}, gzipBytes(joined({b, c}, 0)).size(), joined({b, c}, 0)},
      {"keeps the newest whole when it fits", {a, b, c}, oneFile, c},
      {"halves the newest", {a, b, c}, oneFile - 1, tail(c, 1)},
      {"a single chunk halves until it fits", {c}, gzipBytes(tail(c, 2)).size(), tail(c, 2)},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto out = compressDiagnosticsBundle(k.chunks, k.maxBytes);
    EXPECT_LE(out.size(), k.maxBytes);
    EXPECT_EQ(gunzip(out), k.expected);
  }
}

TEST(DiagnosticsBundleCompressionTest, WhatCannotFitIsReturnedAfterTheLastHalving) {
  const auto out = compressDiagnosticsBundle({logLines(64, 9)}, 5);
  EXPECT_GT(out.size(), 5u);
  EXPECT_EQ(gunzip(out).size(), 1u);
}

}  // namespace
}  // namespace yosk::reporting
