/*
 * Wraps each call in the same steps: resolve a credential, set or remove the header, run the next
 * stage, and report the credential if the answer was `unauthenticated`. Unary calls and streams
 * share the helpers for this and differ only in what they return.
 */
#include "core/network/rpc/auth_interceptor.h"

#include "core/async/attempt.h"

namespace yosk::network {
namespace {

class AuthInterceptor : public Interceptor {
 public:
  AuthInterceptor(CredentialResolver resolver, RejectionHandler onRejected)
      : resolver_(std::move(resolver)), onRejected_(std::move(onRejected)) {}

  async::Future<std::string> unary(ConnectRequest request, UnaryNext next) override {
    // Kept for the whole call, so a rejection names the credential that was sent even if the
    // current one has changed meanwhile.
    auto credential = resolve();
    applyCredential(request.headers, credential);
    auto calling = async::attempt([&] { return next(std::move(request)); });
    auto called = co_await calling;
    // Reporting only observes the failure, which still reaches the caller.
    if (called.failed()) report(called.error(), credential);
    co_return std::move(called.value());
  }

  // Covers the opening alone: an error that arrives once the stream is open is not reported from
  // here.
  async::Future<rpc::StreamResponse> stream(ConnectRequest request, StreamNext next) override {
    auto credential = resolve();
    applyCredential(request.headers, credential);
    auto opening = async::attempt([&] { return next(std::move(request)); });
    auto opened = co_await opening;
    if (opened.failed()) report(opened.error(), credential);
    co_return std::move(opened.value());
  }

 private:
  std::optional<Credential> resolve() const {
    auto credential = resolver_ ? resolver_() : std::nullopt;
    // An empty token becomes no credential, so a call sent without the header can't report one as
    // rejected.
    if (credential && credential->token.empty()) return std::nullopt;
    return credential;
  }

  void report(const std::exception_ptr& failure, const std::optional<Credential>& credential) const {
    if (credential && onRejected_ && isUnauthenticated(failure)) onRejected_(*credential);
  }

  CredentialResolver resolver_;
  RejectionHandler onRejected_;
};

}  // namespace

void applyCredential(HttpHeaders& headers, const std::optional<Credential>& credential) {
  if (credential && !credential->token.empty()) {
    headers.set("authorization", credential->scheme + " " + credential->token);
  } else {
    // Removed rather than left alone, so a value already on the request is not sent in place of a
    // credential.
    headers.remove("authorization");
  }
}

// An exception_ptr can be inspected only by rethrowing it. Null, other exception types and other
// Connect codes all give false.
bool isUnauthenticated(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const ConnectError& e) {
    return e.code() == ConnectCode::unauthenticated;
  } catch (...) {
    return false;
  }
}

std::shared_ptr<Interceptor> authInterceptor(CredentialResolver resolver, RejectionHandler onRejected) {
  return std::make_shared<AuthInterceptor>(std::move(resolver), std::move(onRejected));
}

}  // namespace yosk::network
