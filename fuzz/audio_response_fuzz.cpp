// The audio network's answers as the fetch policy reads them, and the URLs
// the service gives for them. The input is lines: the URL, the status, the
// range asked for ("<start>-<end>", either side empty) and the answer's
// header fields ("Name: value"). A URL the policy refuses is never fetched;
// one it takes is https with a host and no user part. An answer the policy
// takes keeps its promises: a 206 window starts where asked, stays within
// the range and the file's stated length, and has the length its
// Content-Length states; a 200 starts at the file's start.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/manual_event_loop.h"
#include "core/network/http/service_address.h"
#include "core/network/testing/fake_http_client.h"
#include "features/player/data/cache/testing/fake_stream_authorization_repository.h"
#include "features/player/data/cache/track_fetch_policy.h"

namespace cache = yosk::player::cache;
using yosk::network::testing::FakeHttpClient;

namespace {

std::vector<std::string_view> linesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::int64_t> numberOf(std::string_view text) {
  if (text.empty() || text.size() > 15) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// What the header says as a plain decimal number, if it is one.
std::optional<std::int64_t> declaredLength(const yosk::network::HttpHeaders& headers) {
  const auto text = headers.get("content-length");
  return text ? numberOf(*text) : std::nullopt;
}

void checkUrl(const std::string& url) {
  if (!cache::isAcceptableAudioUrl(url)) return;
  const auto origin = yosk::network::parseUrlOrigin(url);
  if (!origin || origin->scheme != "https" || origin->host.empty()) std::abort();
  const auto start = url.find("://") + 3;
  const auto authority = url.substr(start, url.find_first_of("/?#", start) - start);
  if (authority.find('@') != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto lines = linesOf(std::string_view(reinterpret_cast<const char*>(data), size));
  if (lines.size() < 3) return 0;
  const std::string url(lines[0]);
  checkUrl(url);
  const auto status = numberOf(lines[1]);
  if (!status || *status < 100 || *status > 599) return 0;
  const auto dash = lines[2].find('-');
  if (dash == std::string_view::npos) return 0;
  cache::AudioRange range{numberOf(lines[2].substr(0, dash)), numberOf(lines[2].substr(dash + 1))};
  yosk::network::HttpHeaders headers;
  for (std::size_t i = 3; i < lines.size(); ++i) {
    const auto colon = lines[i].find(": ");
    if (colon == std::string_view::npos) continue;
    headers.add(std::string(lines[i].substr(0, colon)), std::string(lines[i].substr(colon + 2)));
  }

  yosk::async::ManualEventLoop loop(std::chrono::system_clock::now());
  auto http = std::make_shared<FakeHttpClient>();
  cache::TrackFetchPolicy policy(http, std::make_shared<cache::testing::FakeStreamAuthorizationRepository>());
  cache::DrainCompletion drain;
  const cache::UrlRefresher refresh = [url] { return yosk::async::Future<std::string>::value(url); };
  auto opened = policy.openAudioRange(url, {}, drain, refresh, range);
  // Every request (a refused credential asks again) gets the same answer,
  // with an empty body.
  for (std::size_t answered = 0; answered < 4; ++answered) {
    loop.runUntilIdle();
    if (answered >= http->exchanges.size()) break;
    http->exchanges[answered]->respond(static_cast<int>(*status), headers);
    http->exchanges[answered]->end();
  }
  loop.runUntilIdle();
  if (!cache::isAcceptableAudioUrl(url) && !http->exchanges.empty()) std::abort();
  if (opened.isCompleted() && !opened.hasError()) {
    const auto& response = opened.get();
    const auto length = declaredLength(headers);
    if (response.status() == 206) {
      if (!range.start || !response.rangeHonoured() || response.windowStart() != *range.start) std::abort();
      const auto end = response.windowEnd();
      if (!end || *end <= response.windowStart() || (range.end && *end > *range.end)) std::abort();
      if (response.totalLength() && *end > *response.totalLength()) std::abort();
      if (response.contentLength() != *end - response.windowStart()) std::abort();
      if (length && *length != *response.contentLength()) std::abort();
    } else if (response.status() == 200) {
      if (response.rangeHonoured() || response.windowStart() != range.start.value_or(0)) std::abort();
      if (length && response.totalLength() != length) std::abort();
      if (response.windowEnd() && response.windowEnd() < response.windowStart()) std::abort();
    } else {
      std::abort();
    }
  }
  http->settleAll();
  loop.runUntilIdle();
  return 0;
}
