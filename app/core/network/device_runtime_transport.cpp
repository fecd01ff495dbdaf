/*
 * Binds RPC calls to a device credential and to a transport that can be closed.
 * DeviceRuntimeTransport hands calls to an inner transport and races them against its runtime
 * signal, so close() ends pending calls and refuses later ones. The auth interceptor sends a
 * snapshot of the credential and, after an unauthenticated error, clears the credential if it is
 * still the one sent; ReactingStream extends this to errors met while reading. The factories at
 * the end assemble these parts over ConnectTransport.
 */
#include "core/network/device_runtime_transport.h"

#include "core/network/auth_interceptor.h"
#include "core/network/connect_error.h"
#include "core/network/connect_transport.h"
#include "core/network/device_token_form.h"
#include "core/network/service_address.h"

namespace yosk::network {
namespace {

// The first message is for calls made after close(), the second for calls that close() interrupts.
constexpr const char* kClosedMessage = "Device runtime transport is closed";
constexpr const char* kClosingMessage = "Device runtime transport closed";

// Whichever comes first decides: the call, or the runtime signal.
template <class T>
async::Future<T> raceAgainst(async::Future<T> call, const std::shared_ptr<AbortSignal>& signal) {
  // Both callbacks hold copies of this promise that complete the same future. Each checks
  // isCompleted() first, so the loser of the race does nothing.
  async::Promise<T> promise;
  // Shared because the completion callback outlives this function. It is released when the call
  // ends, so that the runtime signal, which spans many calls, does not gather a listener for each
  // finished one.
  auto registration = std::make_shared<AbortSignal::Registration>(
      signal->onAbort([promise](std::exception_ptr reason) {
        if (!promise.isCompleted()) promise.completeError(reason);
      }));
  call.state()->onComplete([promise, registration](async::detail::State<T>& state) {
    registration->reset();
    if (promise.isCompleted()) return;
    if (state.hasError()) {
      promise.completeError(state.error());
    } else {
      promise.complete(state.value());
    }
  });
  return promise.future();
}

// A server stream whose terminal Connect error first goes through `react`.
class ReactingStream : public ServerStream, public std::enable_shared_from_this<ReactingStream> {
 public:
  using React = std::function<async::Future<void>(std::exception_ptr)>;
  ReactingStream(std::shared_ptr<ServerStream> inner, React react) : inner_(std::move(inner)), react_(std::move(react)) {}

  async::Future<std::optional<std::string>> next() override {
    auto self = shared_from_this();
    std::exception_ptr failure;
    std::optional<std::string> message;
    // The error is only stored in the handler, because C++ does not allow co_await inside a catch
    // block and the reaction has to be awaited.
    try {
      message = co_await inner_->next();
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return message;
    // An ended stream repeats its error on every further next(); the flag keeps the reaction from
    // running again each time.
    if (!reacted_ && async::isError<ConnectError>(failure)) {
      reacted_ = true;
      co_await react_(failure);  // a failed reaction replaces the stream's error
    }
    std::rethrow_exception(failure);
  }
  void cancel() override { inner_->cancel(); }
  const HttpHeaders& headers() const override { return inner_->headers(); }
  const HttpHeaders& trailers() const override { return inner_->trailers(); }

 private:
  std::shared_ptr<ServerStream> inner_;
  React react_;
  bool reacted_ = false;
};

// Takes the snapshot before sending and keeps it for the whole call, so that a rejection is tied
// to the token that was really sent and not to whatever the credential holds by then.
class DeviceRuntimeAuthInterceptor : public Interceptor {
 public:
  DeviceRuntimeAuthInterceptor(std::shared_ptr<DeviceRuntimeCredential> credential, std::function<void()> onUnauthenticated)
      : credential_(std::move(credential)), onUnauthenticated_(std::move(onUnauthenticated)) {}

  async::Future<UnaryResponse> unary(ConnectRequest request, UnaryNext next) override {
    auto snapshot = credential_->snapshot();
    present(request, snapshot);
    std::exception_ptr failure;
    UnaryResponse response;
    try {
      response = co_await next(std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return response;
    // The reaction is awaited before the error goes on, so the caller sees the failure after the
    // credential has been dealt with. If the reaction itself fails, its error replaces the
    // original one.
    if (async::isError<ConnectError>(failure)) co_await react(failure, snapshot);
    std::rethrow_exception(failure);
  }

  async::Future<std::shared_ptr<ServerStream>> stream(ConnectRequest request, StreamNext next) override {
    auto snapshot = credential_->snapshot();
    present(request, snapshot);
    std::exception_ptr failure;
    std::shared_ptr<ServerStream> stream;
    try {
      stream = co_await next(std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      if (async::isError<ConnectError>(failure)) co_await react(failure, snapshot);
      std::rethrow_exception(failure);
    }
    // The stream can outlive this interceptor, so the lambda takes copies of the members and not
    // this.
    auto credential = credential_;
    auto onUnauthenticated = onUnauthenticated_;
    co_return std::make_shared<ReactingStream>(stream, [credential, onUnauthenticated, snapshot](std::exception_ptr e) {
      return reactWith(credential, onUnauthenticated, e, snapshot);
    });
  }

 private:
  static void present(ConnectRequest& request, const std::optional<DeviceRuntimeCredentialSnapshot>& snapshot) {
    applyCredential(request.headers,
                    snapshot ? std::optional<Credential>(Credential{kDeviceScheme, snapshot->token}) : std::nullopt);
  }

  async::Future<void> react(std::exception_ptr error, std::optional<DeviceRuntimeCredentialSnapshot> snapshot) {
    return reactWith(credential_, onUnauthenticated_, std::move(error), std::move(snapshot));
  }

  // Static, with parameters taken by value: they are copied into the coroutine frame, so it needs
  // neither the interceptor nor the lambda that started it.
  static async::Future<void> reactWith(std::shared_ptr<DeviceRuntimeCredential> credential,
                                       std::function<void()> onUnauthenticated, std::exception_ptr error,
                                       std::optional<DeviceRuntimeCredentialSnapshot> snapshot) {
    // A request sent without a credential has nothing to clear, and errors other than
    // unauthenticated say nothing about the token.
    if (!snapshot || !isUnauthenticated(error)) co_return;
    // Suppose a call goes out with generation 3 and the credential is replaced by generation 4
    // before the rejection arrives: clearing by generation 3 leaves the new credential alone.
    const bool cleared = co_await credential->clearIfGeneration(snapshot->generation);
    // Called only after a clear that took effect, so a late rejection of an old token does not
    // report the device as signed out.
    if (cleared && onUnauthenticated) onUnauthenticated();
  }

  std::shared_ptr<DeviceRuntimeCredential> credential_;
  std::function<void()> onUnauthenticated_;
};

// Makes the header value anew for each call. If make_ throws, next is not reached and nothing is
// sent; within ConnectTransport the exception becomes a failed future.
class HeaderInterceptor : public Interceptor {
 public:
  using Make = std::function<std::string()>;  // the header value; may throw
  explicit HeaderInterceptor(Make make) : make_(std::move(make)) {}
  async::Future<UnaryResponse> unary(ConnectRequest request, UnaryNext next) override {
    request.headers.set("authorization", make_());
    return next(std::move(request));
  }
  async::Future<std::shared_ptr<ServerStream>> stream(ConnectRequest request, StreamNext next) override {
    request.headers.set("authorization", make_());
    return next(std::move(request));
  }

 private:
  Make make_;
};

}  // namespace

DeviceRuntimeTransport::DeviceRuntimeTransport(std::int64_t credentialGeneration, std::shared_ptr<RpcTransport> inner)
    : credentialGeneration_(credentialGeneration), inner_(std::move(inner)) {
  if (credentialGeneration_ <= 0) throw NamedArgumentError("credentialGeneration", "must be positive");
}

// Lets the inner transport see an abort from the caller as well as one from close().
CallOptions DeviceRuntimeTransport::combine(CallOptions options) const {
  options.signal = AbortSignal::any({options.signal, runtimeSignal_});
  return options;
}

async::Future<UnaryResponse> DeviceRuntimeTransport::unary(const std::string& path, std::string message,
                                                           CallOptions options) {
  if (closed_) return async::Future<UnaryResponse>::error(ConnectError(ConnectCode::canceled, kClosedMessage));
  // The inner call already gets the runtime signal, but the race ends the returned future on
  // close() even if that call is slow to react.
  return raceAgainst(inner_->unary(path, std::move(message), combine(std::move(options))), runtimeSignal_);
}

async::Future<std::shared_ptr<ServerStream>> DeviceRuntimeTransport::stream(const std::string& path,
                                                                            std::string message, CallOptions options) {
  if (closed_) {
    return async::Future<std::shared_ptr<ServerStream>>::error(ConnectError(ConnectCode::canceled, kClosedMessage));
  }
  // The race covers only the opening. Once the stream is handed out, close() reaches it through
  // the combined signal.
  return raceAgainst(inner_->stream(path, std::move(message), combine(std::move(options))), runtimeSignal_);
}

async::Future<void> DeviceRuntimeTransport::close() {
  if (!closed_) {
    // Set before the abort, so that a call started by an abort listener is already refused.
    // close() does not wait for pending calls, and closing again changes nothing.
    closed_ = true;
    runtimeSignal_->abort(std::make_exception_ptr(ConnectError(ConnectCode::canceled, kClosingMessage)));
  }
  return async::Future<void>::value();
}

std::shared_ptr<Interceptor> deviceRuntimeAuthInterceptor(std::shared_ptr<DeviceRuntimeCredential> credential,
                                                          std::function<void()> onUnauthenticated) {
  return std::make_shared<DeviceRuntimeAuthInterceptor>(std::move(credential), std::move(onUnauthenticated));
}

std::shared_ptr<Interceptor> legacyDeviceProofInterceptor(std::string deviceToken) {
  return std::make_shared<HeaderInterceptor>([token = std::move(deviceToken)] {
    // Checked on each call and not when the interceptor is made, so a malformed token shows up as
    // a failed call and not as an error from create().
    if (!isDeviceTokenForm(token)) {
      throw NamedArgumentError("token", "must be a non-empty device token starting with the device-token prefix");
    }
    return std::string(kDeviceScheme) + " " + token;
  });
}

std::shared_ptr<Interceptor> setupProofInterceptor(std::string proof) {
  return std::make_shared<HeaderInterceptor>(
      [proof = std::move(proof)] { return std::string(kBearerScheme) + " " + proof; });
}

// Returns its argument so that a constructor can check it within its initialiser list and throw
// before the object exists. The reference lasts only as long as the argument does.
const std::string& requireBaseUrl(const std::string& baseUrl) {
  if (!parseUrlOrigin(baseUrl)) throw NamedArgumentError("baseUrl", "must be an absolute URL");
  return baseUrl;
}

DeviceRuntimeConnectClientFactory::DeviceRuntimeConnectClientFactory(std::shared_ptr<HttpClient> http,
                                                                     std::string baseUrl)
    : http_(std::move(http)), baseUrl_(requireBaseUrl(baseUrl)) {}

DeviceRuntimeTransports DeviceRuntimeConnectClientFactory::createTransports(
    const std::shared_ptr<DeviceRuntimeCredential>& credential, std::function<void()> onUnauthenticated) const {
  // Run once for main and once for gateway, so each gets its own inner transport and interceptor,
  // while both share the credential and the HTTP client.
  auto make = [&] {
    auto inner = std::make_shared<ConnectTransport>(
        baseUrl_, http_, std::vector<std::shared_ptr<Interceptor>>{deviceRuntimeAuthInterceptor(credential, onUnauthenticated)});
    // The constructor throws for a generation of 0 or less, so the credential must already have a
    // positive one here.
    return std::make_shared<DeviceRuntimeTransport>(credential->generation(), inner);
  };
  DeviceRuntimeTransports transports;
  transports.main = make();
  transports.gateway = make();
  return transports;
}

LegacyDeviceConnectTransportFactory::LegacyDeviceConnectTransportFactory(std::shared_ptr<HttpClient> http,
                                                                         std::string baseUrl)
    : http_(std::move(http)), baseUrl_(requireBaseUrl(baseUrl)) {}

std::shared_ptr<RpcTransport> LegacyDeviceConnectTransportFactory::create(std::string deviceToken) const {
  return std::make_shared<ConnectTransport>(
      baseUrl_, http_, std::vector<std::shared_ptr<Interceptor>>{legacyDeviceProofInterceptor(std::move(deviceToken))});
}

}  // namespace yosk::network
