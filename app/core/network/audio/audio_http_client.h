#pragma once
// The HTTP client of the audio network: https only, the platform's roots plus
// the pinned ones, a 15-second connection time-out, and the TLS probe that
// explains a rejected handshake. Each user creates one and reuses it.
#include <memory>

#include "core/async/future.h"
#include "core/network/audio/audio_tls_probe.h"
#include "core/network/audio/audio_trust.h"
#include "core/network/http/http_client.h"

namespace yosk::network {

class AudioHttpClient : public HttpClient {
 public:
  AudioHttpClient(std::shared_ptr<HttpClient> inner, std::shared_ptr<AudioTlsProbe> probe)
      : inner_(std::move(inner)), probe_(std::move(probe)) {}

  // Fails with ArgumentError for any URL that is not https.
  async::Future<HttpResponse> send(HttpRequest request) override;
  void close() override { inner_->close(); }
  AudioTlsProbe& probe() { return *probe_; }
  std::shared_ptr<AudioTlsProbe> sharedProbe() const { return probe_; }

 private:
  std::shared_ptr<HttpClient> inner_;
  std::shared_ptr<AudioTlsProbe> probe_;
};

// The audio security context: the bundle's anchors valid now, plus the extra
// root of YOSK_EXTRA_ROOT_CERT when it is set.
async::Future<SecurityContext> createAudioSecurityContext(const PlatformTrustBundle& trustBundle = PlatformTrustBundle());

// Builds the context, the probe and the Qt client (audio_http_client_qt.cpp).
async::Future<std::shared_ptr<AudioHttpClient>> createAudioHttpClient(
    PlatformTrustBundle trustBundle = PlatformTrustBundle());

}  // namespace yosk::network
