/*
 * Stops audio requests that are not https before they reach the inner client, and puts together
 * the roots for audio connections. A refused URL, including one that does not parse, comes back as
 * a failed future and not as a throw, so callers have one error path.
 */
#include "core/network/audio/audio_http_client.h"

#include "core/async/event_loop.h"
#include "core/network/http/service_address.h"
#include "core/utils/errors.h"

namespace yosk::network {

async::Future<HttpResponse> AudioHttpClient::send(HttpRequest request) {
  auto origin = parseUrlOrigin(request.url);
  if (!origin || origin->scheme != "https") {
    return async::Future<HttpResponse>::error(
        std::make_exception_ptr(ArgumentError("Audio URLs must be absolute https URLs")));
  }
  return inner_->send(std::move(request));
}

async::Future<SecurityContext> createAudioSecurityContext(const PlatformTrustBundle& trustBundle) {
  SecurityContext context = trustBundle.createSecurityContext(async::EventLoop::current().wallNow());
  if (auto extra = extraTrustedRootPem()) context.trustedCertificatesPem.push_back(*extra);
  return async::Future<SecurityContext>::value(std::move(context));
}

}  // namespace yosk::network
