/*
 * Runs three network probes and turns what happens, including cancellation and time-outs, into a
 * HealthProbeResult. The two coroutine probes wrap their network steps in boundedStep, catch a
 * failure as an exception_ptr, and map it to a reason only after leaving the try block. They then
 * clean up on one shared path, so the result is built first and handed back last. The gateway
 * probe does no I/O and judges only the snapshot in its context. Context arrives by reference and
 * is read after suspension points, so the caller must keep it alive until the returned future
 * settles.
 */
#include "features/reporting/health/application/network_health_probes.h"

#include "core/network/http/transport_errors.h"
#include "core/network/http/transport_failure.h"
#include "core/utils/errors.h"
#include "core/utils/utf16.h"
#include "features/player/data/cache/cache_errors.h"

namespace yosk::health {
namespace {

using S = HealthProbeStatus;
using R = HealthReasonCode;
using namespace std::chrono;

// Registered with the token, raced against its cancellation, bounded in time.
template <class T>
async::Future<T> boundedStep(async::Future<T> f, const std::shared_ptr<HealthCancellationToken>& token,
                             milliseconds bound) {
  // The time-out wraps the race, so the bound covers the whole step. With a stepBound of 4 s, two
  // steps in a row may take up to about 8 s together.
  return raceHealthCancellation(token->track(std::move(f)), token).timeout(bound);
}

// Cuts the host out of a URL, or returns an empty string when there is no scheme separator. An
// authority of user@media:8443 becomes media:8443 and then media. The result is not yet checked,
// so callers pass it through normalizeHealthHostname.
std::string hostOfUrl(const std::string& url) {
  auto start = url.find("://");
  if (start == std::string::npos) return {};
  start += 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // The user part goes before the port is looked for, because it may hold a colon of its own. The
  // last @ is the one that ends it.
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority[0] == '[') return authority;  // IPv6: refused by normalisation
  if (auto colon = authority.rfind(':'); colon != std::string::npos) authority = authority.substr(0, colon);
  return authority;
}

// Reads the liveness body until 256 bytes have come or it ends.
async::Future<void> consumeLivezBody(std::shared_ptr<network::HttpBody> body) {
  std::size_t total = 0;
  // Pieces are counted whole, so the total may pass 256: pieces of 200 and 100 bytes stop the loop
  // at 300. A body that sends enough and then stays open therefore still counts as live.
  while (total < 256) {
    auto read = body->read();
    auto piece = co_await read;
    if (!piece) co_return;
    total += piece->size();
  }
}

}  // namespace

// Sends one GET-style liveness request and passes on a 2xx status once enough of the body has
// come. The client, the body and the cancellation handler live outside the try block so that the
// cleanup at the end can reach them on success and failure alike.
async::Future<HealthProbeResult> ApiTlsHealthProbe::run(const HealthProbeContext& context,
                                                        std::shared_ptr<HealthCancellationToken> token) {
  const auto started = systemHealthNow();
  const auto kind = HealthProbeKind::apiTls;
  const std::string host = normalizeHealthHostname(context.apiBaseUri.host);
  // Plain http is skipped before the host is looked at, so it counts neither as a failure nor as a
  // pass.
  if (context.apiBaseUri.scheme == "http") co_return probeResult(kind, R::apiLocalHttpSkipped, started, S::skipped, std::nullopt, std::nullopt, host);
  // An empty host here means that normalisation refused it, as it does for 127.0.0.1. The probe
  // then fails without creating a client.
  if (context.apiBaseUri.scheme != "https" || host.empty())
    co_return probeResult(kind, R::apiConnectFailed, started, S::fail, std::nullopt, std::nullopt, host);
  auto client = context.apiClientFactory();
  // The flag is shared by the copies of the close function, one held by the token and one called
  // at the end, so the client is closed once whichever comes first.
  auto closed = std::make_shared<bool>(false);
  auto close = [client, closed] {
    if (*closed) return;
    *closed = true;
    client->close();
  };
  auto registration = token->registerCancellationHandler(std::function<void()>(close));
  std::shared_ptr<network::HttpBody> body;
  std::optional<HealthProbeResult> result;
  std::exception_ptr failure;
  try {
    network::HttpRequest request;
    request.url = "https://" + host +
                  (context.apiBaseUri.port ? ":" + std::to_string(*context.apiBaseUri.port) : std::string()) + "/livez";
    auto sent = boundedStep(client->send(std::move(request)), token, context.stepBound);
    const network::HttpResponse response = co_await sent;
    body = response.body;
    // The status is judged only after the body step. A server that sends 200 and then stays silent
    // ends as a time-out with no HTTP status in the result.
    if (body) {
      auto consumed = boundedStep(consumeLivezBody(body), token, context.stepBound);
      co_await consumed;
    }
    const bool ok = response.status >= 200 && response.status <= 299;
    result = probeResult(kind, ok ? R::ok : R::apiLivezStatusRejected, started, ok ? S::pass : S::fail,
                         response.status, std::nullopt, host);
  } catch (...) {
    failure = std::current_exception();
  }
  // The stored exception is thrown again so that its type can pick the reason. Cancellation and
  // the step's time-out have their own handlers, and what remains goes to the transport
  // classifier.
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const HealthOperationCancelled&) {
      result = cancelledProbeResult(kind, started);
    } catch (const TimeoutError&) {
      result = probeResult(kind, R::apiResponseTimedOut, started, S::fail, std::nullopt, std::nullopt, host);
    } catch (...) {
      R reason = R::apiConnectFailed;
      switch (network::classifyTransportFailure(failure)) {
        case network::TransportFailureKind::timedOut: reason = R::apiResponseTimedOut; break;
        case network::TransportFailureKind::dnsFailure: reason = R::apiDnsFailed; break;
        case network::TransportFailureKind::certificateInvalid: reason = R::apiCertificateInvalid; break;
        case network::TransportFailureKind::tlsHandshakeFailed: reason = R::apiTlsHandshakeFailed; break;
        // A failure the classifier cannot place more exactly is reported as a failed connection.
        default: reason = R::apiConnectFailed; break;
      }
      result = probeResult(kind, reason, started, S::fail, std::nullopt, std::nullopt, host);
    }
  }
  // The reader may have stopped after 256 bytes with more to come, so the body is cancelled on
  // success too.
  if (body) body->cancel();
  registration.dispose();
  close();
  // Result is set by now: either the try block ran to its end or one of the handlers above filled
  // it.
  co_return *result;
}

// Answers at once with a finished future. The order of checks matters: cancellation wins over the
// connection state, and the frame's age counts only when the state did not already decide the
// answer.
async::Future<HealthProbeResult> GatewayStreamHealthProbe::run(const HealthProbeContext& context,
                                                               std::shared_ptr<HealthCancellationToken> token) {
  const auto started = systemHealthNow();
  const auto kind = HealthProbeKind::gatewayStream;
  auto answer = [&](R reason, S status) { return async::Future<HealthProbeResult>::value(probeResult(kind, reason, started, status)); };
  if (token->isCancelled()) return async::Future<HealthProbeResult>::value(cancelledProbeResult(kind, started));
  const auto& snap = context.gatewaySnapshot;
  switch (snap.state) {
    case gateway::GatewayConnectionState::connecting: return answer(R::gatewayNotConnected, S::fail);
    case gateway::GatewayConnectionState::reconnecting:
      // A reconnect after a refused login gets its own reason, as it differs from an ordinary
      // dropped connection.
      return answer(snap.lastDisconnectCategory == gateway::GatewayDisconnectCategory::authRejected
                        ? R::gatewayAuthRejected
                        : R::gatewayReconnecting,
                    S::fail);
    case gateway::GatewayConnectionState::connected: break;
  }
  if (!snap.lastFrameAt) return answer(R::gatewayNotConnected, S::fail);
  const auto now = context.clock ? context.clock() : systemHealthNow();
  // The frame time is rounded down to whole microseconds before the subtraction, which can make
  // the age up to one microsecond larger.
  const auto age = now - floor<microseconds>(*snap.lastFrameAt);
  // With the default freshness a frame exactly 30 s old still passes and one a microsecond older
  // is stale. A frame time later than now gives a negative age and is stale too.
  if (age < microseconds(0) || age > freshness_) return answer(R::gatewayStreamStale, S::fail);
  return answer(R::ok, S::pass);
}

ProbeAbort::ProbeAbort(const std::shared_ptr<HealthCancellationToken>& token) {
  signal_ = own_.signal();
  auto controller = own_;
  // The callback holds a copy of the controller and not this object, so it may run after the
  // ProbeAbort is gone.
  token->whenCancelled().onComplete([controller](const async::Future<void>&) {
    controller.abort(std::make_exception_ptr(player::cache::AudioFetchAborted()));
  });
  // A token that was cancelled before construction aborts right here, without waiting for the
  // callback.
  if (token->isCancelled()) cancel();
}

void ProbeAbort::cancel() {
  if (cancelled_) return;
  cancelled_ = true;
  own_.abort(std::make_exception_ptr(player::cache::AudioFetchAborted()));
}

// Goes through track selection, client, authorisation, opening and reading, each step needing the
// one before. A step that cannot go on sets a result or throws, and all paths meet at the cleanup
// below the handlers.
async::Future<HealthProbeResult> SignedAudioCdnHealthProbe::run(const HealthProbeContext& context,
                                                                std::shared_ptr<HealthCancellationToken> token) {
  using namespace player::cache;
  const auto started = systemHealthNow();
  const auto kind = HealthProbeKind::signedAudioCdn;
  if (token->isCancelled()) co_return cancelledProbeResult(kind, started);
  auto abort = std::make_shared<ProbeAbort>(token);
  auto abortRegistration = token->registerCancellationHandler(std::function<void()>([abort] { abort->cancel(); }));
  const auto bound = context.stepBound;
  // A step that runs out of time aborts the fetch and fails as a time-out.
  auto step = [&]<class T>(async::Future<T> f) {
    return boundedStep(std::move(f), token, bound).catchError([abort](std::exception_ptr e) -> T {
      try {
        // Errors other than a time-out leave this handler unchanged, so the later mapping still
        // sees their own types.
        std::rethrow_exception(e);
      } catch (const TimeoutError&) {
        abort->cancel();
        throw TimeoutError("diagnostic operation timed out");
      }
    });
  };
  std::shared_ptr<network::HttpClient> client;
  auto closed = std::make_shared<bool>(false);
  HealthCancellationRegistration clientRegistration;
  DrainCompletion drain;
  bool bodyOpened = false;
  std::string host;
  std::optional<int> httpStatus;
  std::optional<HealthProbeResult> result;
  std::exception_ptr failure;
  try {
    // A context without a selector is treated like a selector that found nothing.
    auto selecting = step(context.trackSelector ? context.trackSelector->select()
                                                : async::Future<std::optional<HealthTrackSelection>>::value(std::nullopt));
    const auto selection = co_await selecting;
    const std::string trackId = selection ? utils::trim(selection->trackId) : std::string();
    // An id of spaces alone is empty after trimming and is skipped as well, before any client is
    // created.
    if (trackId.empty()) {
      result = probeResult(kind, R::cdnNoTrackAvailable, started, S::skipped);
    } else {
      auto making = step(context.audioClientFactory());
      client = co_await making;
      if (!client) {
        result = probeResult(kind, R::cdnHandleFailed, started, S::fail);
      } else {
        clientRegistration = token->registerCancellationHandler(std::function<void()>([client, closed] {
          if (*closed) return;
          *closed = true;
          client->close();
        }));
        auto policy = context.fetchPolicyFactory(client, context.streamAuthorizationRepository);
        auto authorizing = step(policy->authorizeStream(trackId, player::AudioQuality::mp3128, abort->signal()));
        const StreamAuthorization auth = co_await authorizing;
        // Only the host name is carried into results, not the signed URL. It is stored outside the
        // try block, so failures after this point can name the host.
        host = normalizeHealthHostname(hostOfUrl(auth.url));
        if (host.empty()) {
          result = probeResult(kind, R::cdnSignedUrlRejected, started, S::fail);
        } else {
          auto signal = abort->signal();
          // Lets the fetch ask for a new URL for the same track, for instance when the first one
          // is answered with 401. It holds copies of what it needs and stays under the same abort
          // signal.
          UrlRefresher refresh = [policy, trackId, signal] {
            return policy->authorizeStream(trackId, player::AudioQuality::mp3128, signal)
                .then([](const StreamAuthorization& a) { return a.url; });
          };
          auto opening = step(policy->openAudioRange(auth.url, abort->signal(), drain, refresh, AudioRange{0, 1024}));
          const AudioFetchResponse response = co_await opening;
          bodyOpened = true;
          // Kept from here on so that a later failure, such as a time-out while reading, can still
          // report the status that was received.
          httpStatus = response.status();
          auto reading = step(readCappedHealthBody(response.body(*policy, abort->signal(), drain)));
          const ByteChunk bytes = co_await reading;
          const auto n = static_cast<std::int64_t>(bytes.size());
          // Emptiness is tested before the range, so an honoured range without bytes still fails.
          if (bytes.empty()) {
            result = probeResult(kind, R::cdnEmptyRange, started, S::fail, httpStatus, 0, host);
          } else if (response.rangeHonoured()) {
            result = probeResult(kind, R::ok, started, S::pass, httpStatus, n, host);
          } else {
            // Bytes did arrive, but the range was not kept: a 3000-byte answer with status 200 is
            // read up to 1024 bytes and rated degraded.
            result = probeResult(kind, R::cdnRangeIgnored, started, S::degraded, httpStatus, n, host);
          }
        }
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    auto fail = [&](R reason, std::optional<int> status = std::nullopt) {
      return probeResult(kind, reason, started, S::fail, status, std::nullopt, host);
    };
    try {
      std::rethrow_exception(failure);
    } catch (const HealthOperationCancelled&) {
      result = cancelledProbeResult(kind, started, host);
    } catch (const AudioTlsFailure&) {
      result = fail(R::cdnTlsHandshakeFailed);
    } catch (const AudioHttpFailure& e) {
      // 401 and 403 speak against the signed URL, while other statuses, such as 416, count against
      // the range request.
      result = fail(e.status() == 401 || e.status() == 403 ? R::cdnSignedUrlRejected : R::cdnRangeRejected, e.status());
    } catch (const InvalidAudioRangeException&) {
      result = fail(R::cdnRangeRejected, httpStatus);
    } catch (const InvalidAudioUriException&) {
      result = fail(R::cdnSignedUrlRejected);
    } catch (const MissingStreamUrlException&) {
      result = fail(R::cdnSignedUrlRejected);
    } catch (const AudioFetchAborted&) {
      // An abort has two possible sources. If the token is cancelled the run was stopped from
      // outside; otherwise a step ran out of time.
      result = token->isCancelled() ? cancelledProbeResult(kind, started, host) : fail(R::cdnResponseTimedOut, httpStatus);
    } catch (const TimeoutError&) {
      result = fail(R::cdnResponseTimedOut, httpStatus);
    } catch (const network::SocketError&) {
      result = fail(network::classifyTransportFailure(failure) == network::TransportFailureKind::dnsFailure
                        ? R::cdnDnsFailed
                        : R::cdnConnectFailed);
    } catch (const network::TlsHandshakeError&) {
      result = fail(R::cdnTlsHandshakeFailed);
    } catch (...) {
      // With no host known yet, the failure came before or during authorisation, so the handle is
      // blamed. Afterwards it is the connection.
      result = fail(host.empty() ? R::cdnHandleFailed : R::cdnConnectFailed, httpStatus);
    }
  }
  // Runs after success as well, and before the wait below, so that a fetch still going is told to
  // stop first.
  abort->cancel();
  abortRegistration.dispose();
  clientRegistration.dispose();
  // Gives an opened body up to 250 ms to finish before the client is closed. The wait's own
  // failure is swallowed so that it cannot replace the result, and the drain is then marked
  // complete either way.
  if (bodyOpened && !drain.isCompleted()) {
    auto drained = drain.future().timeout(milliseconds(250)).catchError([](std::exception_ptr) {});
    co_await drained;
    drain.complete();
  }
  if (client && !*closed) {
    *closed = true;
    client->close();
  }
  co_return *result;
}

}  // namespace yosk::health
