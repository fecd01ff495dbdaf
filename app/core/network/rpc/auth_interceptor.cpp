#include "core/network/rpc/auth_interceptor.h"


namespace yosk::network {
namespace {

class AuthInterceptor : public Interceptor {
 public:
  AuthInterceptor(CredentialResolver resolver, RejectionHandler onRejected)
      : resolver_(std::move(resolver)), onRejected_(std::move(onRejected)) {}

  async::Future<std::string> unary(ConnectRequest request, UnaryNext next) override {
    auto credential = resolve();
    applyCredential(request.headers, credential);
    std::exception_ptr failure;
    std::string response;
    try {
      response = co_await next(std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      report(failure, credential);
      std::rethrow_exception(failure);
    }
    co_return response;
  }

  async::Future<rpc::StreamResponse> stream(ConnectRequest request, StreamNext next) override {
    auto credential = resolve();
    applyCredential(request.headers, credential);
    std::exception_ptr failure;
    std::optional<rpc::StreamResponse> stream;
    try {
      stream = co_await next(std::move(request));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      report(failure, credential);
      std::rethrow_exception(failure);
    }
    co_return std::move(*stream);
  }

 private:
  std::optional<Credential> resolve() const {
    auto credential = resolver_ ? resolver_() : std::nullopt;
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
    headers.remove("authorization");
  }
}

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
