/*
 * Runs up to two time-limited connection attempts, one after the other, and turns their results
 * into evidence about a failed handshake. The first, with the system's trust, decides whether
 * there is anything to explain; the second, with the pinned trust, supplies the explanation. Both
 * go through one helper that turns errors and timeouts into an inconclusive result, so a failed
 * attempt reaches the caller as a value.
 */
#include "core/network/audio/audio_tls_probe.h"

namespace yosk::network {

AudioTlsProbe::AudioTlsProbe(AudioTlsProbeFunction systemProbe, AudioTlsProbeFunction pinnedProbe,
                             std::chrono::milliseconds bound)
    : system_(std::move(systemProbe)), pinned_(std::move(pinnedProbe)), bound_(bound) {}

// Probe and endpoint come by value so that the coroutine owns them while it is suspended.
async::Future<AudioTlsProbeResult> AudioTlsProbe::bounded(AudioTlsProbeFunction probe, AudioTlsProbeEndpoint endpoint,
                                                          std::chrono::milliseconds bound) {
  AudioTlsProbeResult result = AudioTlsProbeResult::inconclusive;
  // Covers a throw from the call itself as well as a future that fails or times out.
  try {
    result = co_await probe(endpoint).timeout(bound);
  } catch (...) {
    result = AudioTlsProbeResult::inconclusive;
  }
  co_return result;
}

async::Future<AudioTlsProbeResult> AudioTlsProbe::probeSystem(const AudioTlsProbeEndpoint& endpoint) {
  auto result = co_await bounded(system_, endpoint, bound_);
  co_return systemProbeResult(result);
}

async::Future<AudioTlsProbeResult> AudioTlsProbe::probePinned(const AudioTlsProbeEndpoint& endpoint) {
  return bounded(pinned_, endpoint, bound_);
}

async::Future<std::optional<AudioTlsDiagnosticEvidence>> AudioTlsProbe::evidenceFor(const std::string& uri) {
  auto endpoint = AudioTlsProbeEndpoint::fromUri(uri);
  if (!endpoint) return async::Future<std::optional<AudioTlsDiagnosticEvidence>>::value(std::nullopt);
  // The diagnosis holds its own copies: the probe may go while it runs.
  return diagnose(*endpoint, system_, pinned_, bound_);
}

async::Future<std::optional<AudioTlsDiagnosticEvidence>> AudioTlsProbe::diagnose(AudioTlsProbeEndpoint endpoint,
                                                                                AudioTlsProbeFunction system,
                                                                                AudioTlsProbeFunction pinned,
                                                                                std::chrono::milliseconds bound) {
  const AudioTlsProbeResult systemResult = co_await bounded(system, endpoint, bound);
  // Success and inconclusive both end here, so the pinned attempt runs only after a rejection.
  // Each attempt has its own limit: with 3000 ms the two waits can add up to about 6 seconds.
  if (systemProbeResult(systemResult) != AudioTlsProbeResult::rejected) co_return std::nullopt;
  const AudioTlsProbeResult pinnedResult = co_await bounded(pinned, endpoint, bound);
  co_return evidenceFromPinnedResult(pinnedResult);
}

}  // namespace yosk::network
