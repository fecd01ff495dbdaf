/*
 * Turns an audio URI into diagnostic evidence by probing its endpoint with two injected functions.
 * evidenceFor() runs the system probe first and goes on to the pinned one only if the mapped
 * result is rejected. Both go through bounded(), which applies the time limit.
 */
#include "core/network/audio_tls_probe.h"

namespace yosk::network {

AudioTlsProbe::AudioTlsProbe(AudioTlsProbeFunction systemProbe, AudioTlsProbeFunction pinnedProbe,
                             std::chrono::milliseconds bound)
    : system_(std::move(systemProbe)), pinned_(std::move(pinnedProbe)), bound_(bound) {}

async::Future<AudioTlsProbeResult> AudioTlsProbe::bounded(const AudioTlsProbeFunction& probe,
                                                          AudioTlsProbeEndpoint endpoint) {
  AudioTlsProbeResult result = AudioTlsProbeResult::inconclusive;
  // A probe that throws when called and one whose future fails both count as inconclusive, so
  // evidenceFor() gets a result to compare instead of an exception.
  try {
    result = co_await probe(endpoint).timeout(bound_);
  } catch (...) {
    result = AudioTlsProbeResult::inconclusive;
  }
  co_return result;
}

async::Future<AudioTlsProbeResult> AudioTlsProbe::probeSystem(const AudioTlsProbeEndpoint& endpoint) {
  auto result = co_await bounded(system_, endpoint);
  co_return systemProbeResult(result);
}

async::Future<AudioTlsProbeResult> AudioTlsProbe::probePinned(const AudioTlsProbeEndpoint& endpoint) {
  return bounded(pinned_, endpoint);
}

async::Future<std::optional<AudioTlsDiagnosticEvidence>> AudioTlsProbe::evidenceFor(const std::string& uri) {
  auto endpoint = AudioTlsProbeEndpoint::fromUri(uri);
  if (!endpoint) co_return std::nullopt;
  if (co_await probeSystem(*endpoint) != AudioTlsProbeResult::rejected) co_return std::nullopt;
  co_return evidenceFromPinnedResult(co_await probePinned(*endpoint));
}

}  // namespace yosk::network
