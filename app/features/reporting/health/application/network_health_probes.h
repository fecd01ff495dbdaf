#pragma once
// The probes of the network path: the service's liveness address over TLS,
// the gateway stream's freshness, and one signed kilobyte of the audio
// network. Each maps every expected failure to a result of its kind.
#include "features/reporting/health/application/health_probe.h"

namespace yosk::health {

class ApiTlsHealthProbe final : public HealthProbe {
 public:
  HealthProbeKind kind() const override { return HealthProbeKind::apiTls; }
  async::Future<HealthProbeResult> run(const HealthProbeContext& context,
                                       std::shared_ptr<HealthCancellationToken> token) override;
};

class GatewayStreamHealthProbe final : public HealthProbe {
 public:
  explicit GatewayStreamHealthProbe(std::chrono::seconds freshness = std::chrono::seconds(30)) : freshness_(freshness) {}
  HealthProbeKind kind() const override { return HealthProbeKind::gatewayStream; }
  async::Future<HealthProbeResult> run(const HealthProbeContext& context,
                                       std::shared_ptr<HealthCancellationToken> token) override;

 private:
  std::chrono::seconds freshness_;
};

class SignedAudioCdnHealthProbe final : public HealthProbe {
 public:
  HealthProbeKind kind() const override { return HealthProbeKind::signedAudioCdn; }
  async::Future<HealthProbeResult> run(const HealthProbeContext& context,
                                       std::shared_ptr<HealthCancellationToken> token) override;
};

// One audio probe's abort: fires on cancel or on the run's cancellation.
class ProbeAbort {
 public:
  explicit ProbeAbort(const std::shared_ptr<HealthCancellationToken>& token);
  void cancel();
  rpc::AbortSignal signal() const { return signal_; }

 private:
  rpc::AbortController own_;
  rpc::AbortSignal signal_;
  bool cancelled_ = false;
};

}  // namespace yosk::health
