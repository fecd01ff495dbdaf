/*
 * Authorises tracks, opens their audio over HTTPS and hands each body out as a stream trimmed to
 * the range asked for. FetchSteps holds the request side as coroutines: it sends the request, goes
 * through the refresher once after a 401 or 403, and turns an acceptable answer into a window over
 * the body. BodyPump holds the reading side and cuts the pieces down to that window. The two meet
 * in AudioBodyState, which lets a body be read by a stream or drained, but not both at once. A
 * caller opens first, then takes the body or drains it.
 */
#include "features/player/data/cache/track_fetch_policy.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>

#include "core/async/event_loop.h"
#include "core/network/audio/audio_http_client.h"
#include "core/network/http/service_address.h"
#include "core/network/http/transport_errors.h"
#include "features/player/data/cache/cache_errors.h"
#include "gen/reading_rules.h"

namespace yosk::player::cache {

namespace detail {

// The body of an accepted response, read by one owner: a body stream, or a
// drain. `stop` is set while a body stream may still read.
struct AudioBodyState {
  std::shared_ptr<network::HttpBody> body;
  // Goes true once and is never reset; a response whose body was streamed or drained cannot be
  // streamed again.
  bool taken = false;
  // Set when the owner is done with the body, so that drainResponse can hand out the same future
  // and not start a second read.
  std::optional<async::Future<void>> drained;
  std::function<void()> stop;
};

}  // namespace detail

namespace {

using detail::AudioBodyState;
using network::HttpBody;
using network::HttpResponse;

// Accepts digits only: no sign, no space, no empty text. Eighteen digits reach at most
// 999,999,999,999,999,999, which fits in 64 signed bits, so the multiplication below cannot
// overflow.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// A header that is absent, or present with a value that may not parse.
struct HeaderNumber {
  bool present = false;
  std::optional<std::int64_t> value;
};

HeaderNumber contentLengthOf(const network::HttpHeaders& headers) {
  auto text = headers.get("content-length");
  if (!text) return {};
  return {true, parseDecimal(*text)};
}

// The last position is inclusive, as in the header, while AudioRange and the response window use
// exclusive ends. An empty total means the server sent "*".
struct ContentRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
  std::optional<std::int64_t> total;
};

// "bytes <first>-<last>/<total>" or "bytes <first>-<last>/*".
std::optional<ContentRange> parseContentRange(const std::optional<std::string>& header) {
  if (!header) return std::nullopt;
  std::string_view text = *header;
  constexpr std::string_view kUnit = "bytes ";
  if (text.size() < kUnit.size()) return std::nullopt;
  // The unit is matched without regard to case, so "Bytes 0-9/10" parses too.
  for (std::size_t i = 0; i < kUnit.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kUnit[i]) return std::nullopt;
  }
  text.remove_prefix(kUnit.size());
  const auto dash = text.find('-');
  const auto slash = text.find('/');
  // For "1000-66535/200000" the dash is at 4 and the slash at 10, so the last position is the 5
  // characters from index 5, "66535". A dash found only after the slash belongs to no range.
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  auto first = parseDecimal(text.substr(0, dash));
  auto last = parseDecimal(text.substr(dash + 1, slash - dash - 1));
  if (!first || !last) return std::nullopt;
  ContentRange range{*first, *last, std::nullopt};
  const auto total = text.substr(slash + 1);
  // An unknown total is allowed, but one that is neither "*" nor a number spoils the whole header.
  if (total != "*") {
    range.total = parseDecimal(total);
    if (!range.total) return std::nullopt;
  }
  return range;
}

// Turns the exclusive end into the header's inclusive one: {0, 4096} gives "bytes=0-4095", and
// {1000, none} gives "bytes=1000-". An end without a start would be lost here, which is why open()
// refuses it first.
std::optional<std::string> rangeHeaderOf(const AudioRange& range) {
  if (!range.start) return std::nullopt;
  std::string header = "bytes=" + std::to_string(*range.start) + "-";
  if (range.end) header += std::to_string(*range.end - 1);
  return header;
}

// `work`'s result, or AudioFetchAborted as soon as `abort` fires first (the
// late result is then dropped).
template <class T>
async::Future<T> raceAbort(async::Future<T> work, const rpc::AbortSignal& abort) {
  struct Race {
    async::Promise<T> promise;
    rpc::AbortRegistration registration;
  };
  auto race = std::make_shared<Race>();
  // The abort signal may live much longer than the work, so its callback holds the race weakly.
  // The callback on the work holds it strongly and keeps the promise alive until the work ends.
  std::weak_ptr<Race> weak = race;
  race->registration = abort.onAbort([weak](std::exception_ptr) {
    if (auto r = weak.lock(); r && !r->promise.isCompleted()) r->promise.completeError(AudioFetchAborted());
  });
  auto result = race->promise.future();
  work.onComplete([race](const async::Future<T>& done) {
    race->registration.cancel();
    // After an abort the promise is already completed, and completing it again must be avoided.
    // The work itself is not stopped by losing the race.
    if (!race->promise.isCompleted()) race->promise.completeFrom(done);
  });
  return result;
}

// Turns a throw from the call itself into a failed future, so callers meet one kind of failure
// whether it comes before or after the first suspension.
template <class F>
auto callSafely(F&& f) -> decltype(f()) {
  using R = decltype(f());
  try {
    return f();
  } catch (...) {
    return R::error(std::current_exception());
  }
}

// Reads a body away: to its end, or until kDrainByteLimit bytes or
// kDrainTimeLimit, then drops the connection. Never fails.
async::Future<void> drainBody(std::shared_ptr<HttpBody> body) {
  // Owned by the callback of the read in progress, so it lives exactly as long as something may
  // still arrive or the caller's frame holds it.
  struct Drain : std::enable_shared_from_this<Drain> {
    std::shared_ptr<HttpBody> body;
    async::Promise<void> done;
    std::size_t read = 0;
    bool finished = false;
    async::Timer deadline;

    void finish(bool dropConnection) {
      // The deadline and a read may both try to finish; only the first counts.
      if (finished) return;
      finished = true;
      deadline.cancel();
      if (dropConnection) body->cancel();
      done.complete();
    }
    void next() {
      auto piece = callSafely([&] { return body->read(); });
      piece.onComplete([self = shared_from_this()](const async::Future<std::optional<std::string>>& s) {
        if (self->finished) return;
        if (s.hasError()) return self->finish(true);
        const auto& bytes = s.get();
        if (!bytes) return self->finish(false);
        self->read += bytes->size();
        // Checked after a piece has been counted, so the total may pass the limit by part of one
        // piece.
        if (self->read >= TrackFetchPolicy::kDrainByteLimit) return self->finish(true);
        self->next();
      });
    }
  };
  auto drain = std::make_shared<Drain>();
  drain->body = std::move(body);
  // A response without a body has nothing to wait for.
  if (!drain->body) return async::Future<void>::value();
  auto done = drain->done.future();
  // The drain owns its timer, so a strong capture in the timer's callback would form a cycle.
  std::weak_ptr<Drain> weak = drain;
  drain->deadline = async::Timer::oneShot(TrackFetchPolicy::kDrainTimeLimit, [weak] {
    if (auto d = weak.lock()) d->finish(true);
  });
  drain->next();
  return done;
}

// Reads one response's body into a stream: trimmed to the window, ended by
// an abort, failed by a stall, and drained whichever way it stops.
class BodyPump : public std::enable_shared_from_this<BodyPump> {
 public:
  // skip is the number of body bytes ahead of the window and take is the window's length, or none
  // to read to the end. When a 200 answers a request for {1000, 66536} and the file is longer than
  // that, skip is 1000 and take is 65,536.
  BodyPump(std::shared_ptr<AudioBodyState> state, rpc::AbortSignal abort,
           std::optional<std::chrono::milliseconds> idle, DrainCompletion drain, std::int64_t skip,
           std::optional<std::int64_t> take)
      : state_(std::move(state)), abort_(std::move(abort)), idle_(idle), drain_(std::move(drain)), skip_(skip),
        remaining_(take) {}

  async::Stream<ByteChunk> start() {
    auto self = shared_from_this();
    // The hooks keep the pump while the stream may still read; closing the
    // stream drops them.
    out_.setOnListen([self] { self->begin(); });
    out_.setOnCancel([self] { self->listenerLeft(); });
    // This hook and the two above hold the pump strongly, while the pump holds state_ and out_.
    // That is a cycle on purpose, and finish() must run to break it.
    state_->stop = [self] { self->stopAndDrain(); };
    std::weak_ptr<BodyPump> weak = self;
    abortRegistration_ = abort_.onAbort([weak](std::exception_ptr) {
      if (auto pump = weak.lock()) pump->aborted();
    });
    return out_.stream();
  }

 private:
  void begin() {
    // An abort or a stop may have ended the pump before anyone listened.
    if (finished_) return;
    // The idle limit counts from the moment of listening, not from the opening of the response.
    restartIdle();
    readNext();
  }

  void readNext() {
    auto piece = callSafely([&] { return state_->body->read(); });
    // A copy of the read's outcome without its value or error, so drainRest can wait for the read
    // even if it fails. It is stored before the callback is attached, because arrived() clears it.
    pending_ = piece.then([](const std::optional<std::string>&) {}).catchError([](std::exception_ptr) {});
    piece.onComplete(
        [self = shared_from_this()](const async::Future<std::optional<std::string>>& s) { self->arrived(s); });
  }

  void arrived(const async::Future<std::optional<std::string>>& s) {
    pending_.reset();
    // A piece that comes in after the pump has finished is dropped, and no further read is started
    // from here.
    if (finished_) return;
    if (s.hasError()) {
      // The abort fails the request's reads too; that is the end it asked for.
      if (abort_.aborted()) return aborted();
      return endDropped(s.errorPtr());
    }
    const auto& piece = s.get();
    if (!piece) return endDropped(nullptr);
    restartIdle();
    std::string_view bytes = *piece;
    // The window may start inside a piece: with skip_ at 1000 and a piece of 1600 bytes, 1000 are
    // dropped, 600 go on, and skip_ becomes 0.
    const auto skipped = static_cast<std::size_t>(std::min<std::int64_t>(skip_, bytes.size()));
    skip_ -= static_cast<std::int64_t>(skipped);
    bytes.remove_prefix(skipped);
    if (remaining_ && static_cast<std::int64_t>(bytes.size()) > *remaining_) {
      bytes = bytes.substr(0, static_cast<std::size_t>(*remaining_));
    }
    if (remaining_) *remaining_ -= static_cast<std::int64_t>(bytes.size());
    if (!bytes.empty()) out_.add(ByteChunk(bytes.begin(), bytes.end()));
    if (finished_) return;  // a synchronous listener stopped it
    // The window is full. The stream closes at once so that the listener does not wait for the
    // rest of the body, which is then read away behind it.
    if (remaining_ && *remaining_ == 0) {
      finish();
      out_.close();
      return drainRest();
    }
    readNext();
  }

  // An abort ends the stream without an error and cancels the body, as the caller no longer wants
  // to spend time on a drain.
  void aborted() {
    if (finished_) return;
    finish();
    out_.close();
    dropConnection();
  }

  void stalled() {
    if (finished_) return;
    finish();
    // The error must go in before the close, since a closed stream can deliver nothing more.
    out_.addError(audioBodyStalledError());
    out_.close();
    dropConnection();
  }

  void listenerLeft() {
    if (finished_) return;
    finish();
    drainRest();
  }

  // Unlike listenerLeft, there may still be a listener here, so the stream is closed to give it an
  // end.
  void stopAndDrain() {
    if (finished_) return;
    finish();
    out_.close();
    drainRest();
  }

  // The body ended, or broke: nothing is left to read.
  void endDropped(std::exception_ptr error) {
    // Every ending calls finish() before it touches out_, so a listener that reacts by cancelling
    // or stopping finds finished_ set and does not start a second ending.
    finish();
    if (error) out_.addError(error);
    out_.close();
    if (error) state_->body->cancel();
    drained(async::Future<void>::value());
  }

  void dropConnection() {
    state_->body->cancel();
    // A cancelled body leaves nothing to wait for, so the drain counts as done at once.
    drained(async::Future<void>::value());
  }

  void drainRest() {
    auto body = state_->body;
    // A read still on its way finishes before the drain reads on.
    auto after = pending_ ? pending_->then([body] { return drainBody(body); }) : drainBody(body);
    pending_.reset();
    drained(after);
  }

  void drained(async::Future<void> done) {
    // Stored before it completes, because drainResponse looks for it right after calling stop.
    state_->drained = done;
    auto drain = drain_;
    done.then([drain] { drain.complete(); });
  }

  void finish() {
    finished_ = true;
    idleTimer_.cancel();
    abortRegistration_.cancel();
    // This destroys the function that stop() may be running from, so callers copy the hook out of
    // the state before they call it. Clearing the three hooks also releases the pump.
    state_->stop = nullptr;
    out_.setOnListen(nullptr);
    out_.setOnCancel(nullptr);
  }

  void restartIdle() {
    // Without an idle limit no timer is set and a silent body is waited for without end.
    if (!idle_) return;
    std::weak_ptr<BodyPump> weak = weak_from_this();
    idleTimer_ = async::Timer::oneShot(*idle_, [weak] {
      if (auto pump = weak.lock()) pump->stalled();
    });
  }

  std::shared_ptr<AudioBodyState> state_;
  rpc::AbortSignal abort_;
  std::optional<std::chrono::milliseconds> idle_;
  DrainCompletion drain_;
  std::int64_t skip_;
  std::optional<std::int64_t> remaining_;
  async::StreamController<ByteChunk> out_ = async::StreamController<ByteChunk>::singleSubscription();
  rpc::AbortRegistration abortRegistration_;
  async::Timer idleTimer_;
  std::optional<async::Future<void>> pending_;
  bool finished_ = false;
};

}  // namespace

bool isAcceptableAudioUrl(const std::string& url) {
  auto origin = network::parseUrlOrigin(url);
  if (!origin || origin->scheme != "https" || origin->host.empty()) return false;
  const auto start = url.find("://") + 3;
  const auto end = url.find_first_of("/?#", start);
  const std::string_view authority = std::string_view(url).substr(start, end == std::string::npos ? url.npos : end - start);
  return authority.find('@') == std::string_view::npos;
}

async::Stream<ByteChunk> AudioFetchResponse::body(const TrackFetchPolicy& policy, rpc::AbortSignal abort,
                                                  DrainCompletion drain) const {
  // No idle limit is set on this path; callers that want stalls reported use abortableBody
  // directly.
  return policy.abortableBody(*this, std::move(abort), std::nullopt, std::move(drain));
}

// Shared by the policy and its running fetches, and not changed after construction. probe is null
// when the client is not an AudioHttpClient, and TLS failures are then classified without
// evidence.
struct TrackFetchPolicy::Parts {
  std::shared_ptr<network::HttpClient> client;
  std::shared_ptr<StreamAuthorizationRepository> repository;
  std::shared_ptr<network::AudioTlsProbe> probe;
};

// The steps below take what they use by value: a caller may drop the policy
// while a fetch is under way.
struct FetchSteps {
  using PartsPtr = std::shared_ptr<const TrackFetchPolicy::Parts>;

  static async::Future<StreamAuthorization> authorize(PartsPtr parts, std::string trackId, AudioQuality quality,
                                                      rpc::AbortSignal abort, bool download) {
    if (abort.aborted()) throw AudioFetchAborted();
    auto ask = [&] {
      return callSafely([&] {
        return download ? parts->repository->authorizeDownload(trackId, quality)
                        : parts->repository->authorize(trackId, quality);
      });
    };
    auto first = raceAbort(ask(), abort);
    StreamAuthorization authorization = co_await first;
    // A handle that is already past its expiry is asked for once more. The second answer is not
    // checked again, so a stale one shows up as a refusal when the URL is opened.
    if (authorization.isExpiredAt(async::EventLoop::current().wallNow())) {
      auto second = raceAbort(ask(), abort);
      authorization = co_await second;
    }
    if (music::v1::isBlank(authorization.url)) throw MissingStreamUrlException(trackId);
    if (!isAcceptableAudioUrl(authorization.url)) throw InvalidAudioUriException();
    co_return authorization;
  }

  static async::Future<network::AudioTlsFailureCategory> diagnose(PartsPtr parts, std::string url,
                                                                  rpc::AbortSignal abort) {
    std::optional<network::AudioTlsDiagnosticEvidence> evidence;
    if (parts->probe) {
      auto probed = raceAbort(callSafely([&] { return parts->probe->evidenceFor(url); }), abort);
      try {
        evidence = co_await probed;
      } catch (...) {
        // A probe that cannot tell leaves the failure unclassified.
      }
    }
    // The catch above also swallows the AudioFetchAborted that raceAbort raises, so the abort has
    // to be looked for again here.
    if (abort.aborted()) throw AudioFetchAborted();
    co_return network::classifyAudioTlsFailure(evidence);
  }

  static async::Future<HttpResponse> get(PartsPtr parts, std::string url, std::optional<std::string> range,
                                         rpc::AbortSignal abort) {
    if (abort.aborted()) throw AudioFetchAborted();
    network::HttpRequest request;
    request.url = url;
    if (range) request.headers.set("range", *range);
    request.signal = abort;
    auto sent = callSafely([&] { return parts->client->send(std::move(request)); });
    std::optional<HttpResponse> response;
    // C++ does not allow co_await inside a catch handler, and the diagnosis below has to be
    // awaited, so the failure is carried out of the handler.
    std::exception_ptr failure;
    try {
      response = co_await sent;
    } catch (...) {
      failure = std::current_exception();
    }
    // An abort wins over both a response and a failure. A response that still came has no other
    // owner, so its body is cancelled here.
    if (abort.aborted()) {
      if (response && response->body) response->body->cancel();
      throw AudioFetchAborted();
    }
    if (async::isError<network::TlsHandshakeError>(failure)) {
      auto diagnosed = diagnose(parts, url, abort);
      throw AudioTlsFailure(co_await diagnosed);
    }
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*response);
  }

  // Drains a refused answer; an abort meanwhile wins over its status.
  static async::Future<void> refuse(HttpResponse response, rpc::AbortSignal abort) {
    auto drained = drainBody(response.body);
    co_await drained;
    if (abort.aborted()) throw AudioFetchAborted();
    throw AudioHttpFailure(response.status);
  }

  // Gives the window the answer covers, or nothing when the answer does not fit the request;
  // open() then refuses it under its own status, even if that is 200 or 206.
  static std::optional<AudioFetchResponse> accept(const HttpResponse& response, const AudioRange& range) {
    const HeaderNumber length = contentLengthOf(response.headers);
    // A missing length is tolerated, but one that does not parse rejects the answer.
    if (length.present && !length.value) return std::nullopt;
    AudioFetchResponse out;
    out.status_ = response.status;
    out.headers_ = response.headers;
    out.body_ = std::make_shared<AudioBodyState>();
    out.body_->body = response.body;
    if (response.status == 206) {
      if (!range.start) return std::nullopt;
      const auto cut = parseContentRange(response.headers.get("content-range"));
      if (!cut || cut->first != *range.start || cut->last < cut->first) return std::nullopt;
      // The server may send less than was asked but not more. For an end of 66536 the last
      // position may be 66535 at most.
      if (range.end && cut->last >= *range.end) return std::nullopt;
      // Both ends are inclusive, so 1000 to 66535 is 65,536 bytes, and a Content-Length must agree
      // with that.
      const std::int64_t size = cut->last - cut->first + 1;
      if (length.value && *length.value != size) return std::nullopt;
      out.windowStart_ = cut->first;
      out.windowEnd_ = cut->last + 1;
      out.totalLength_ = cut->total;
      out.contentLength_ = size;
      out.rangeHonoured_ = true;
      // The body begins where the window does, so the pump skips nothing.
      out.bodyStart_ = cut->first;
      return out;
    }
    if (response.status == 200) {
      // The server sent the whole file, perhaps ignoring the range. The bytes before the start
      // must be read and thrown away, so a start beyond kMaxWholeFileSkip is refused.
      const std::int64_t start = range.start.value_or(0);
      if (start > AudioFetchResponse::kMaxWholeFileSkip) return std::nullopt;
      if (length.value && *length.value < start) return std::nullopt;
      out.windowStart_ = start;
      out.totalLength_ = length.value;
      if (length.value) {
        // The window is clipped to the file: for {1000, 66536} and a length of 50,000 it ends at
        // 50,000 and holds 49,000 bytes.
        out.windowEnd_ = range.end ? std::min(*range.end, *length.value) : *length.value;
        out.contentLength_ = *out.windowEnd_ - start;
      } else {
        // Without a length the window keeps the requested end, or stays open, and contentLength_
        // stays unset.
        out.windowEnd_ = range.end;
      }
      out.bodyStart_ = 0;
      return out;
    }
    return std::nullopt;
  }

  static async::Future<AudioFetchResponse> open(PartsPtr parts, std::string url, rpc::AbortSignal abort,
                                                UrlRefresher refresh, AudioRange range) {
    // An end needs a start, the start may not be negative, and the range may not be empty, so {5,
    // 5} fails. This comes before anything is sent.
    if ((range.end && !range.start) || (range.start && *range.start < 0) ||
        (range.start && range.end && *range.start >= *range.end)) {
      throw InvalidAudioRangeException();
    }
    if (!isAcceptableAudioUrl(url)) throw InvalidAudioUriException();
    const auto header = rangeHeaderOf(range);
    auto first = get(parts, url, header, abort);
    HttpResponse response = co_await first;
    if (response.status == 401 || response.status == 403) {
      auto drained = drainBody(response.body);
      co_await drained;
      if (abort.aborted()) throw AudioFetchAborted();
      if (!refresh) throw AudioHttpFailure(response.status);
      // The refresher is caller code that may throw or hang, so it is wrapped and raced against
      // the abort like the repository calls.
      auto refreshed = raceAbort(callSafely([&] { return refresh(); }), abort);
      const std::string fresh = co_await refreshed;
      // A refreshed URL has to pass the same check as the first one before any request goes to it.
      if (!isAcceptableAudioUrl(fresh)) throw InvalidAudioUriException();
      auto second = get(parts, fresh, header, abort);
      response = co_await second;
      // There is no third try: refuse() throws, so control does not return here.
      if (response.status == 401 || response.status == 403) {
        auto refused = refuse(response, abort);
        co_await refused;
      }
    }
    if (auto accepted = accept(response, range)) co_return std::move(*accepted);
    auto refused = refuse(response, abort);
    co_await refused;
    // Never reached, as refuse() throws; it gives the coroutine an ending on this path.
    throw StateError("unreachable");
  }
};

TrackFetchPolicy::TrackFetchPolicy(std::shared_ptr<network::HttpClient> client,
                                   std::shared_ptr<StreamAuthorizationRepository> repository) {
  auto parts = std::make_shared<Parts>();
  // The probe is taken before client is moved from in the next statement.
  if (auto audio = std::dynamic_pointer_cast<network::AudioHttpClient>(client)) parts->probe = audio->sharedProbe();
  parts->client = std::move(client);
  parts->repository = std::move(repository);
  parts_ = std::move(parts);
}

async::Future<StreamAuthorization> TrackFetchPolicy::authorizeStream(std::string trackId, AudioQuality quality,
                                                                     rpc::AbortSignal abort) const {
  return FetchSteps::authorize(parts_, std::move(trackId), quality, std::move(abort), false);
}

async::Future<StreamAuthorization> TrackFetchPolicy::authorizeDownload(std::string trackId, AudioQuality quality,
                                                                       rpc::AbortSignal abort) const {
  return FetchSteps::authorize(parts_, std::move(trackId), quality, std::move(abort), true);
}

async::Future<AudioFetchResponse> TrackFetchPolicy::openAudioRange(std::string url, rpc::AbortSignal abort,
                                                                   DrainCompletion drain, UrlRefresher refresh,
                                                                   AudioRange range) const {
  auto opened = FetchSteps::open(parts_, std::move(url), std::move(abort), std::move(refresh), range);
  // A failed open leaves no body for a pump, so nobody else would complete the drain. On success
  // it is left to the body stream.
  return opened.catchError([drain](std::exception_ptr error) {
    drain.complete();
    return async::Future<AudioFetchResponse>::error(error);
  });
}

async::Future<AudioFetchResponse> TrackFetchPolicy::openAudioStream(std::string url, rpc::AbortSignal abort,
                                                                    UrlRefresher refresh, DrainCompletion drain) const {
  return openAudioRange(std::move(url), std::move(abort), std::move(drain), std::move(refresh), {});
}

async::Stream<ByteChunk> TrackFetchPolicy::abortableBody(const AudioFetchResponse& response, rpc::AbortSignal abort,
                                                         std::optional<std::chrono::milliseconds> idle,
                                                         DrainCompletion drain) const {
  auto state = response.body_;
  // A second taker gets a stream that fails at once, not a second reader on the same body.
  if (!state || state->taken) {
    auto failed = async::StreamController<ByteChunk>::singleSubscription();
    failed.addError(StateError("the audio body was already taken"));
    failed.close();
    return failed.stream();
  }
  state->taken = true;
  std::optional<std::int64_t> take;
  if (response.windowEnd_) take = std::max<std::int64_t>(0, *response.windowEnd_ - response.windowStart_);
  // The skip is the distance from the body's first byte to the window's: 0 for a 206, the
  // requested start for a 200.
  auto pump = std::make_shared<BodyPump>(state, std::move(abort), idle, std::move(drain),
                                         response.windowStart_ - response.bodyStart_, take);
  auto stream = pump->start();
  // An empty window arises when a 200's length equals the start. The pump notices a full window
  // only after a piece arrives, so it is stopped here without waiting for a listener.
  if (take && *take == 0) {
    auto stop = state->stop;
    stop();
  }
  return stream;
}

async::Future<void> TrackFetchPolicy::drainResponse(const AudioFetchResponse& response) const {
  auto state = response.body_;
  if (!state) return async::Future<void>::value();
  // Calling again, or after the stream has ended, returns the drain that is already known.
  if (state->drained) return *state->drained;
  if (state->stop) {
    auto stop = state->stop;
    stop();
    // stop() stores the drain before it returns, so the pump's own drain is the one handed back.
    if (state->drained) return *state->drained;
  }
  // Nobody has read this body yet; marking it taken keeps a later stream from reading alongside
  // the drain.
  state->taken = true;
  state->drained = drainBody(state->body);
  return *state->drained;
}

}  // namespace yosk::player::cache
