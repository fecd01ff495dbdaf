#pragma once
// Tells, after a failed handshake with the audio network, why the platform
// rejected the host: it tries the host once with the platform's roots alone
// and once with the audio client's context (platform roots plus the pinned ones).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/future.h"
#include "core/network/audio/audio_tls.h"
#include "core/network/audio/audio_trust.h"

namespace yosk::network {

inline constexpr std::chrono::milliseconds kAudioTlsProbeTimeout{3000};

// One TLS connection attempt; completes with a result, never an error that
// matters (the probe turns errors into `inconclusive`).
using AudioTlsProbeFunction = std::function<async::Future<AudioTlsProbeResult>(const AudioTlsProbeEndpoint&)>;

class AudioTlsProbe {
 public:
  AudioTlsProbe(AudioTlsProbeFunction systemProbe, AudioTlsProbeFunction pinnedProbe,
                std::chrono::milliseconds bound = kAudioTlsProbeTimeout);

  // `succeeded`, `inconclusive`, or `rejected` for any verification failure.
  async::Future<AudioTlsProbeResult> probeSystem(const AudioTlsProbeEndpoint& endpoint);
  async::Future<AudioTlsProbeResult> probePinned(const AudioTlsProbeEndpoint& endpoint);
  // Nothing when the platform accepts the host, the host is unreachable, or
  // the pinned context gives no clearer answer.
  async::Future<std::optional<AudioTlsDiagnosticEvidence>> evidenceFor(const std::string& uri);

 private:
  static async::Future<AudioTlsProbeResult> bounded(AudioTlsProbeFunction probe, AudioTlsProbeEndpoint endpoint,
                                                    std::chrono::milliseconds bound);
  static async::Future<std::optional<AudioTlsDiagnosticEvidence>> diagnose(AudioTlsProbeEndpoint endpoint,
                                                                          AudioTlsProbeFunction system,
                                                                          AudioTlsProbeFunction pinned,
                                                                          std::chrono::milliseconds bound);

  AudioTlsProbeFunction system_;
  AudioTlsProbeFunction pinned_;
  std::chrono::milliseconds bound_;
};

// A probe attempt over Qt's TLS socket with the given trust (qt_tls_probe.cpp).
async::Future<AudioTlsProbeResult> probeTlsEndpoint(const AudioTlsProbeEndpoint& endpoint,
                                                    const SecurityContext& context,
                                                    std::chrono::milliseconds timeout = kAudioTlsProbeTimeout);
std::shared_ptr<AudioTlsProbe> makeQtAudioTlsProbe(SecurityContext system, SecurityContext pinned,
                                                   std::chrono::milliseconds timeout = kAudioTlsProbeTimeout);

}  // namespace yosk::network
