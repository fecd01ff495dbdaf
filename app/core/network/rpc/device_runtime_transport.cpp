/*
 * Wraps a Connect transport so that its calls can be ended together, and attaches a device's
 * credential to what goes out. A call passes DeviceRuntimeTransport, which adds its own abort
 * signal, then ConnectTransport with its interceptor, which puts the token into the headers and
 * inspects failures on the way back. An unauthenticated answer, whether to a unary call, to the
 * opening of a stream or at a stream's end, asks the credential to clear the generation that was
 * sent; the error reaches the caller after that. The factories wire these layers: a main and a
 * gateway transport share credential and HTTP client but close separately.
 */
#include "core/network/rpc/device_runtime_transport.h"

#include "core/async/attempt.h"
#include "core/network/rpc/auth_interceptor.h"
#include "core/network/rpc/connect_transport.h"
#include "core/network/identity/device_token_form.h"
#include "core/network/http/service_address.h"

namespace yosk::network {
namespace {

// Given to calls made after close(); calls in flight at that moment get kClosingMessage instead.
// Both carry the code `canceled`.
constexpr const char* kClosedMessage = "Device runtime transport is closed";
constexpr const char* kClosingMessage = "Device runtime transport closed";

// Whichever comes first decides: the call, or the runtime signal.
template <class T>
async::Future<T> raceAgainst(async::Future<T> call, const rpc::AbortSignal& signal) {
  // Shared by both callbacks below. On close() the combined signal also aborts the inner call, so
  // both may want to complete it; the isCompleted checks let the first one win and drop the other.
  async::Promise<T> promise;
  // Shared so that the completion callback keeps the registration and can cancel it.
  auto registration = std::make_shared<rpc::AbortRegistration>(signal.onAbort([promise](std::exception_ptr reason) {
    if (!promise.isCompleted()) promise.completeError(reason);
  }));
  call.onComplete([promise, registration](const async::Future<T>& done) {
    // The runtime signal lives as long as the transport, so a finished call takes its callback off
    // it; otherwise callbacks would pile up with each call.
    registration->cancel();
    if (promise.isCompleted()) return;
    if (done.hasError()) {
      promise.completeError(done.errorPtr());
    } else {
      promise.complete(done.get());
    }
  });
  return promise.future();
}

using React = std::function<async::Future<void>(std::exception_ptr)>;

// The messages of `inner`, unchanged; a terminal Connect error first goes
// through `react`, whose own failure then ends the stream instead.
// Cancelling the result cancels `inner`.
// Until `out` is listened to, the listener of `inner` holds it weakly: `out`
// holds that listener's subscription, so a strong hold would keep a stream
// dropped unheard (and its open request) alive for good. Once listened to,
// the listener holds it until the end or the cancel, which drop the hooks.
struct ReactingTarget {
  // `weak` serves until the first listen, `held` from then until the cancel. get() prefers `held`
  // and returns nullopt once the controller is gone, so its callers must check.
  async::WeakStreamController<std::string> weak;
  std::optional<async::StreamController<std::string>> held;
  std::optional<async::StreamController<std::string>> get() const { return held ? held : weak.lock(); }
};

async::Stream<std::string> reacting(async::Stream<std::string> inner, React react) {
  auto out = async::StreamController<std::string>::singleSubscription(true);
  auto target = std::make_shared<ReactingTarget>(ReactingTarget{out.weak(), std::nullopt});
  // Allocated before listen() so that the cancel hook can share the subscription.
  auto upstream = std::make_shared<async::Subscription>();
  // The end that follows an error waits for the reaction to that error.
  auto reacting = std::make_shared<bool>(false);
  // Ends the result with an error, at most once: a controller that is gone or already closed is
  // left alone. It captures `target` and not `out`, which would be the strong hold described
  // above.
  auto finish = [target](std::exception_ptr error) {
    auto o = target->get();
    if (!o || o->isClosed()) return;
    o->addError(std::move(error));
    o->close();
  };
  *upstream = inner.listen(
      [target](const std::string& message) {
        auto o = target->get();
        if (o && !o->isClosed()) o->add(message);
      },
      [react, reacting, finish](std::exception_ptr error) {
        // Errors of other types carry no Connect code to react to, so they end the stream at once.
        if (!async::isError<ConnectError>(error)) {
          finish(error);
          return;
        }
        *reacting = true;
        // The error is passed on after the reaction has finished, so a listener that sees an
        // unauthenticated error finds the credential already dealt with.
        react(error).then([finish, error] { finish(error); }).catchError([finish](std::exception_ptr reactionError) {
          finish(reactionError);
        });
      },
      [target, reacting] {
        // While a reaction runs, closing is left to finish(); closing here would make finish()
        // return early and lose the error.
        auto o = target->get();
        if (o && !*reacting && !o->isClosed()) o->close();
      });
  out.setOnListen([target] { target->held = target->weak.lock(); });
  out.setOnCancel([upstream, target] {
    // Dropping the hold breaks the cycle from the controller through its cancel hook, the upstream
    // subscription and that listener's target back to the controller.
    target->held.reset();
    upstream->cancel();
  });
  return out.stream();
}

// Ties each call to the credential snapshot taken at its start. The token sent and the generation
// cleared on rejection come from that same snapshot, so a late rejection cannot be blamed on a
// newer token: a call sent with generation 3 asks to clear 3, even if the credential has moved on
// to 4.
class DeviceRuntimeAuthInterceptor : public Interceptor {
 public:
  DeviceRuntimeAuthInterceptor(std::shared_ptr<DeviceRuntimeCredential> credential, std::function<void()> onUnauthenticated)
      : credential_(std::move(credential)), onUnauthenticated_(std::move(onUnauthenticated)) {}

  async::Future<std::string> unary(ConnectRequest request, UnaryNext next) override {
    auto snapshot = credential_->snapshot();
    present(request, snapshot);
    // The failure is held as a value because C++ does not allow co_await inside a catch handler,
    // and the reaction has to be awaited.
    auto calling = async::attempt([&] { return next(std::move(request)); });
    auto called = co_await calling;
    if (!called.failed()) co_return std::move(called.value());
    if (async::isError<ConnectError>(called.error())) {
      auto reaction = react(called.error(), snapshot);
      // Awaited before the rethrow, so the caller sees the error with the clearing done. If the
      // reaction itself throws, that error reaches the caller instead.
      co_await reaction;
    }
    std::rethrow_exception(called.error());
  }

  // A stream can be rejected at two points: while opening, handled here as in unary(), or by a
  // terminal error after messages have flowed, handled by reacting().
  async::Future<rpc::StreamResponse> stream(ConnectRequest request, StreamNext next) override {
    auto snapshot = credential_->snapshot();
    present(request, snapshot);
    auto opening = async::attempt([&] { return next(std::move(request)); });
    auto opened = co_await opening;
    if (opened.failed()) {
      if (async::isError<ConnectError>(opened.error())) {
        auto reaction = react(opened.error(), snapshot);
        co_await reaction;
      }
      opened.rethrowIfFailed();
    }
    auto& stream = opened.value();
    // Copied out of the interceptor because the returned stream may outlive it; the callback below
    // must not depend on `this`.
    auto credential = credential_;
    auto onUnauthenticated = onUnauthenticated_;
    co_return rpc::StreamResponse{
        std::move(stream.headers),
        reacting(std::move(stream.messages), [credential, onUnauthenticated, snapshot](std::exception_ptr e) {
          return reactWith(credential, onUnauthenticated, e, snapshot);
        })};
  }

 private:
  // Without a snapshot the call goes on with no credential instead of failing here.
  static void present(ConnectRequest& request, const std::optional<DeviceRuntimeCredentialSnapshot>& snapshot) {
    applyCredential(request.headers,
                    snapshot ? std::optional<Credential>(Credential{kDeviceScheme, snapshot->token}) : std::nullopt);
  }

  async::Future<void> react(std::exception_ptr error, std::optional<DeviceRuntimeCredentialSnapshot> snapshot) {
    return reactWith(credential_, onUnauthenticated_, std::move(error), std::move(snapshot));
  }

  // A coroutine that takes its arguments by value, so they live in its frame across the co_await,
  // and static, so it needs no living interceptor.
  static async::Future<void> reactWith(std::shared_ptr<DeviceRuntimeCredential> credential,
                                       std::function<void()> onUnauthenticated, std::exception_ptr error,
                                       std::optional<DeviceRuntimeCredentialSnapshot> snapshot) {
    // With no snapshot no token was sent, so a rejection says nothing about a stored credential.
    // Other Connect codes, such as `unavailable`, leave the credential as it is.
    if (!snapshot || !isUnauthenticated(error)) co_return;
    const bool cleared = co_await credential->clearIfGeneration(snapshot->generation);
    // The runtime is told only if this call did the clearing, which keeps a stale rejection from
    // reporting a credential that is still good. The callback may be empty, as it is by default.
    if (cleared && onUnauthenticated) onUnauthenticated();
  }

  std::shared_ptr<DeviceRuntimeCredential> credential_;
  std::function<void()> onUnauthenticated_;
};

// Builds the authorization value afresh for each call and, unlike the class above, does nothing
// about rejections.
class HeaderInterceptor : public Interceptor {
 public:
  using Make = std::function<std::string()>;  // the header value; may throw
  explicit HeaderInterceptor(Make make) : make_(std::move(make)) {}
  async::Future<std::string> unary(ConnectRequest request, UnaryNext next) override {
    // Runs before next(), so a maker that throws stops the request from going further down the
    // chain.
    request.headers.set("authorization", make_());
    return next(std::move(request));
  }
  async::Future<rpc::StreamResponse> stream(ConnectRequest request, StreamNext next) override {
    request.headers.set("authorization", make_());
    return next(std::move(request));
  }

 private:
  Make make_;
};

}  // namespace

DeviceRuntimeTransport::DeviceRuntimeTransport(std::int64_t credentialGeneration, std::shared_ptr<rpc::Transport> inner)
    : credentialGeneration_(credentialGeneration), inner_(std::move(inner)) {
  if (credentialGeneration_ <= 0) throw ArgumentError("credentialGeneration", "must be positive");
}

// Either signal ends the inner call: the caller's own or that of this transport. For a stream this
// matters after opening too, since raceAgainst() is over once the response has arrived.
rpc::CallOptions DeviceRuntimeTransport::combine(rpc::CallOptions options) const {
  options.signal = rpc::AbortSignal::any({options.signal, runtime_.signal()});
  return options;
}

async::Future<std::string> DeviceRuntimeTransport::unary(const rpc::MethodInfo& method, std::string request,
                                                         rpc::CallOptions options) {
  if (closed_) return async::Future<std::string>::error(ConnectError(ConnectCode::canceled, kClosedMessage));
  // The race answers the caller as soon as close() aborts, without waiting for the inner transport
  // to wind down.
  return raceAgainst(inner_->unary(method, std::move(request), combine(std::move(options))), runtime_.signal());
}

async::Future<rpc::StreamResponse> DeviceRuntimeTransport::stream(const rpc::MethodInfo& method, std::string request,
                                                                  rpc::CallOptions options) {
  if (closed_) return async::Future<rpc::StreamResponse>::error(ConnectError(ConnectCode::canceled, kClosedMessage));
  return raceAgainst(inner_->stream(method, std::move(request), combine(std::move(options))), runtime_.signal());
}

async::Future<void> DeviceRuntimeTransport::close() {
  if (!closed_) {
    // Set before the abort, so a call started by an abort callback is already refused. A second
    // close() finds the flag set and just returns a completed future.
    closed_ = true;
    runtime_.abort(std::make_exception_ptr(ConnectError(ConnectCode::canceled, kClosingMessage)));
  }
  return async::Future<void>::value();
}

std::shared_ptr<Interceptor> deviceRuntimeAuthInterceptor(std::shared_ptr<DeviceRuntimeCredential> credential,
                                                          std::function<void()> onUnauthenticated) {
  return std::make_shared<DeviceRuntimeAuthInterceptor>(std::move(credential), std::move(onUnauthenticated));
}

std::shared_ptr<Interceptor> legacyDeviceProofInterceptor(std::string deviceToken) {
  return std::make_shared<HeaderInterceptor>([token = std::move(deviceToken)] {
    if (!isDeviceTokenForm(token)) {
      throw ArgumentError("token", "must be a non-empty device token starting with the device-token prefix");
    }
    return std::string(kDeviceScheme) + " " + token;
  });
}

// The proof is sent as given; there is no check of its form as there is for the device token.
std::shared_ptr<Interceptor> setupProofInterceptor(std::string proof) {
  return std::make_shared<HeaderInterceptor>(
      [proof = std::move(proof)] { return std::string(kBearerScheme) + " " + proof; });
}

// Returns its argument so that constructors can validate in the initializer list. The reference is
// valid as long as the string passed in.
const std::string& requireBaseUrl(const std::string& baseUrl) {
  if (!parseUrlOrigin(baseUrl)) throw ArgumentError("baseUrl", "must be an absolute URL");
  return baseUrl;
}

// The shared client is wrapped in a maker that returns the same one each time, which leaves
// createTransports() a single path for both constructors.
DeviceRuntimeConnectClientFactory::DeviceRuntimeConnectClientFactory(std::shared_ptr<HttpClient> http,
                                                                     std::string baseUrl)
    : makeHttp_([http = std::move(http)] { return http; }), baseUrl_(requireBaseUrl(baseUrl)) {}

DeviceRuntimeConnectClientFactory::DeviceRuntimeConnectClientFactory(HttpClientMaker makeHttp, std::string baseUrl)
    : makeHttp_(std::move(makeHttp)), baseUrl_(requireBaseUrl(baseUrl)) {}

DeviceRuntimeTransports DeviceRuntimeConnectClientFactory::createTransports(
    const std::shared_ptr<DeviceRuntimeCredential>& credential, std::function<void()> onUnauthenticated) const {
  // Called once, outside `make`, so that both transports get the same client.
  const auto http = makeHttp_();
  // Used twice, so it copies onUnauthenticated and must not move it, or the gateway would get an
  // empty callback. Each transport gets its own interceptor and abort controller; closing one
  // leaves the other open.
  auto make = [&] {
    auto inner = std::make_shared<ConnectTransport>(
        baseUrl_, http, std::vector<std::shared_ptr<Interceptor>>{deviceRuntimeAuthInterceptor(credential, onUnauthenticated)});
    return std::make_shared<DeviceRuntimeTransport>(credential->generation(), inner);
  };
  DeviceRuntimeTransports transports;
  transports.main = make();
  transports.gateway = make();
  return transports;
}

DeviceRuntimeClientBundle DeviceRuntimeConnectClientFactory::create(
    const std::shared_ptr<DeviceRuntimeCredential>& credential, std::function<void()> onUnauthenticated) const {
  auto transports = createTransports(credential, std::move(onUnauthenticated));
  const auto& main = transports.main;
  // Aggregate initialization goes by position, so this order must match the members of
  // DeviceRuntimeClientBundle. The gateway client alone sits on the gateway transport, which keeps
  // its stream apart from the other calls.
  return DeviceRuntimeClientBundle{main,
                                   transports.gateway,
                                   music::v1::CatalogServiceClient(main),
                                   music::v1::ChannelServiceClient(main),
                                   music::v1::DeviceServiceClient(main),
                                   music::v1::PlaybackServiceClient(main),
                                   music::v1::ScheduleServiceClient(main),
                                   music::v1::StationServiceClient(main),
                                   music::v1::DeviceGatewayServiceClient(transports.gateway)};
}

LegacyDeviceConnectTransportFactory::LegacyDeviceConnectTransportFactory(std::shared_ptr<HttpClient> http,
                                                                         std::string baseUrl)
    : http_(std::move(http)), baseUrl_(requireBaseUrl(baseUrl)) {}

// Gives a plain ConnectTransport: no generation, no close(), and no reaction when the token is
// rejected.
std::shared_ptr<rpc::Transport> LegacyDeviceConnectTransportFactory::create(std::string deviceToken) const {
  return std::make_shared<ConnectTransport>(
      baseUrl_, http_, std::vector<std::shared_ptr<Interceptor>>{legacyDeviceProofInterceptor(std::move(deviceToken))});
}

}  // namespace yosk::network
