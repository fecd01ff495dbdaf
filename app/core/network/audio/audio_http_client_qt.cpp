/*
 * Wires the audio client together as a coroutine. The security context is handed to the probe
 * first and then moved into the client's options, so those two steps cannot be swapped.
 */
#include "core/network/audio/audio_http_client.h"
#include "core/network/http/qt_http_client.h"
#include "core/network/http/service_address.h"

namespace yosk::network {

// The bundle is taken by value so that it lives in the coroutine frame across the co_await.
async::Future<std::shared_ptr<AudioHttpClient>> createAudioHttpClient(PlatformTrustBundle trustBundle) {
  SecurityContext audio = co_await createAudioSecurityContext(trustBundle);
  auto probe = makeQtAudioTlsProbe(systemSecurityContext(), audio);
  QtHttpClientOptions options;
  options.connectionTimeout = std::chrono::seconds(15);
  options.security = std::move(audio);
  options.followRedirects = true;  // never to plain http
  options.httpsOnly = true;
  co_return std::make_shared<AudioHttpClient>(std::make_shared<QtHttpClient>(std::move(options)), std::move(probe));
}

}  // namespace yosk::network
