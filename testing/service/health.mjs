// The double's side of health diagnostics: the reporting call that receives
// health runs (checked as the service checks them), the liveness address the
// API probe asks over HTTPS, and the control that scripts both.
import { Code, ConnectError } from "@connectrpc/connect";

// The five kinds in their one order, as the JSON form names them.
const PROBE_KINDS = ["API_TLS", "GATEWAY_STREAM", "SIGNED_AUDIO_CDN", "CACHE_READ_WRITE", "LOCAL_DECODER"].map(
  (k) => `HEALTH_PROBE_KIND_${k}`);

export function createHealth(double) {
  let addressOrigin = null;
  const state = () => {
    double.state.health ??= { runs: [], livez: { status: 200, body: "ok" } };
    return double.state.health;
  };
  return {
    // ReportingService/ReportHealthDiagnosticRun: one result per probe kind in
    // order, known enums, durations within ten minutes; a repeated run id is
    // answered as already present.
    reportRun(req) {
      const run = req.run;
      if (!run?.runId) throw new ConnectError("run id missing", Code.InvalidArgument);
      if (!run.trigger || !run.consentBasis) throw new ConnectError("trigger or consent unspecified", Code.InvalidArgument);
      // Numbers too, for a caller that hands over the message form.
      const kinds = (run.probeResults ?? []).map((p) => (typeof p.kind === "number" ? PROBE_KINDS[p.kind - 1] : p.kind));
      if (kinds.join() !== PROBE_KINDS.join()) throw new ConnectError("probe results out of order", Code.InvalidArgument);
      for (const p of run.probeResults) {
        if (!p.status || !p.reason) throw new ConnectError("probe outcome unspecified", Code.InvalidArgument);
        if (p.durationMs < 0 || p.durationMs > 600000) throw new ConnectError("probe duration out of range", Code.InvalidArgument);
      }
      const runs = state().runs;
      const alreadyPresent = runs.some((r) => r.runId === run.runId);
      if (!alreadyPresent) runs.push(run);
      // A scripted answer id lets a test see a run the service renamed.
      const runId = state().answerRunId ?? run.runId;
      return { runId, alreadyPresent };
    },

    // Back to the audio network's address form (the double's reset).
    reset() {
      if (addressOrigin) double.audio.origin = addressOrigin;
    },

    // GET /livez on the HTTPS listener.
    async livez(req, res) {
      const l = state().livez;
      if (req.method !== "GET") {
        res.writeHead(405);
        res.end();
        return;
      }
      res.writeHead(l.status, { "content-type": "text/plain" });
      if (l.body) res.write(l.body);
      if (l.stallMs) await new Promise((resolve) => { const t = setTimeout(resolve, l.stallMs); res.on("close", () => { clearTimeout(t); resolve(); }); });
      res.end();
    },

    // POST /control/health: {livez: {status, body, stallMs}}, {answerRunId},
    // {audioHost: "localhost"} (the audio URLs' host name instead of the address).
    control(body) {
      if (body.livez) state().livez = { status: 200, body: "", ...body.livez };
      if ("answerRunId" in body) state().answerRunId = body.answerRunId ?? undefined;
      if (body.audioHost && double.audio.origin) {
        addressOrigin ??= double.audio.origin;
        const origin = new URL(addressOrigin);
        origin.hostname = body.audioHost;
        double.audio.origin = origin.origin;
      }
      return { runs: state().runs, origin: double.audio.origin };
    },
  };
}
