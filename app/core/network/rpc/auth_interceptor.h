#pragma once
// Puts the current credential on every call and reports a credential that
// the service rejected.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/network/rpc/connect_interceptor.h"

namespace yosk::network {

inline constexpr const char* kBearerScheme = "Bearer";
inline constexpr const char* kDeviceScheme = "Device";

struct Credential {
  std::string scheme;  // "Bearer" or "Device"
  std::string token;
};

// Called once per call, so it always sees the current tokens.
using CredentialResolver = std::function<std::optional<Credential>()>;
// Called, without being waited for, with a credential the service answered
// `unauthenticated` to.
using RejectionHandler = std::function<void(const Credential&)>;

std::shared_ptr<Interceptor> authInterceptor(CredentialResolver resolver, RejectionHandler onRejected = {});

// Sets or removes the "authorization" header for a credential.
void applyCredential(HttpHeaders& headers, const std::optional<Credential>& credential);

bool isUnauthenticated(const std::exception_ptr& error);

}  // namespace yosk::network
