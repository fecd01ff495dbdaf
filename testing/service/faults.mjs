// Network faults a test puts between the program and the double: the service
// (Connect) and the audio network can each be cut, slowed or made to answer
// with an HTTP error; the audio network can present a certificate from a root
// the program does not trust; the gateway streams can stall while staying
// open. Set through POST /__faults (loopback peers only); the control
// endpoint itself is never faulted, so a test can always lift what it set.
//
//   { "service": { "cut": "refuse" | "drop", "latencySeconds": 2,
//                  "status": 503 | 429, "retryAfterSeconds": 5 },
//     "audio":   { same, and "untrustedCertificate": true },
//     "gateway": { "stall": true } }
//
// "refuse" resets each connection (the client fails at once); "drop" holds it
// without an answer (the client waits for its own time limit). A posted set
// replaces the previous one; {} lifts every fault. Every attempt that reached
// a listener is recorded with its time, faulted or not, so a test can tell a
// spaced reconnect from a storm; the audio network's requests are recorded
// one by one as well (with their URL and the status a fault answered).

const CUTS = new Set(["refuse", "drop"]);
const STATUSES = new Set([429, 500, 502, 503, 504]);

function side(name, body, extra = []) {
  if (body === undefined || body === null) return null;
  if (typeof body !== "object" || Array.isArray(body)) throw new Error(`${name} faults must be an object`);
  const known = new Set(["cut", "latencySeconds", "status", "retryAfterSeconds", ...extra]);
  for (const key of Object.keys(body)) if (!known.has(key)) throw new Error(`unknown ${name} fault ${key}`);
  if (body.cut !== undefined && !CUTS.has(body.cut)) throw new Error(`${name}.cut is refuse or drop`);
  for (const key of ["latencySeconds", "retryAfterSeconds"]) {
    const v = body[key];
    if (v !== undefined && !(typeof v === "number" && Number.isFinite(v) && v >= 0 && v <= 600)) {
      throw new Error(`${name}.${key} is 0..600 seconds`);
    }
  }
  if (body.status !== undefined && !STATUSES.has(body.status)) {
    throw new Error(`${name}.status is one of ${[...STATUSES].join(", ")}`);
  }
  if (body.retryAfterSeconds !== undefined && body.status === undefined) {
    throw new Error(`${name}.retryAfterSeconds goes with a status`);
  }
  return { ...body };
}

const sleep = (ms, socket) => new Promise((resolve) => {
  const timer = setTimeout(resolve, ms);
  socket?.once("close", () => { clearTimeout(timer); resolve(); });
});

export const isLoopback = (address) =>
  address === "127.0.0.1" || address === "::1" || address === "::ffff:127.0.0.1";

export class Faults {
  constructor() {
    this.current = { service: null, audio: null, gateway: null };
    this.attempts = { service: [], audio: [] };
    this.held = new Set();  // sockets a "drop" holds without an answer
    this.untrustedAvailable = false;
    this.onChange = () => {};
  }

  set(body) {
    if (typeof body !== "object" || body === null || Array.isArray(body)) throw new Error("faults are an object");
    for (const key of Object.keys(body)) {
      if (!["service", "audio", "gateway"].includes(key)) throw new Error(`unknown fault ${key}`);
    }
    const gateway = body.gateway ?? null;
    if (gateway !== null) {
      for (const key of Object.keys(gateway)) if (key !== "stall") throw new Error(`unknown gateway fault ${key}`);
      if (typeof gateway.stall !== "boolean") throw new Error("gateway.stall is a boolean");
    }
    const next = {
      service: side("service", body.service),
      audio: side("audio", body.audio, ["untrustedCertificate"]),
      gateway: gateway?.stall ? { stall: true } : null,
    };
    if (next.audio?.untrustedCertificate !== undefined && typeof next.audio.untrustedCertificate !== "boolean") {
      throw new Error("audio.untrustedCertificate is a boolean");
    }
    if (next.audio?.untrustedCertificate && !this.untrustedAvailable) {
      throw new Error("the double has no untrusted certificate");
    }
    const previous = this.current;
    this.current = next;
    // Held connections end with the fault that held them: the client sees a
    // reset, as after a network outage.
    for (const socket of this.held) socket.destroy();
    this.held.clear();
    this.onChange(previous, next);
    return this.report();
  }

  report() {
    return { faults: this.current, attempts: this.attempts };
  }

  // One attempt at a listener: its time (ms since the epoch) and what the
  // double knows of it.
  record(listener, detail) {
    this.attempts[listener].push({ at: Date.now(), ...detail });
  }

  get gatewayStalled() { return this.current.gateway?.stall === true; }
  get untrustedCertificate() { return this.current.audio?.untrustedCertificate === true; }

  // Applies the faults of one listener to a request before it is served.
  // Returns true when the request was answered or ended here.
  async intercept(listener, req, res) {
    const f = this.current[listener];
    if (!f) return false;
    if (f.cut === "refuse") {
      req.socket.resetAndDestroy();
      return true;
    }
    if (f.cut === "drop") {
      this.hold(req.socket);
      return true;
    }
    if (f.latencySeconds) {
      await sleep(f.latencySeconds * 1000, req.socket);
      if (req.socket.destroyed) return true;
    }
    if (f.status) {
      const headers = { "content-type": "text/plain" };
      if (f.retryAfterSeconds !== undefined) headers["retry-after"] = String(Math.ceil(f.retryAfterSeconds));
      res.writeHead(f.status, headers);
      res.end(f.status === 429 ? "too many requests" : "service unavailable");
      return true;
    }
    return false;
  }

  hold(socket) {
    this.held.add(socket);
    socket.once("close", () => this.held.delete(socket));
  }
}

export function parseFaults(raw) {
  return raw.length ? JSON.parse(raw.toString("utf8")) : {};
}
