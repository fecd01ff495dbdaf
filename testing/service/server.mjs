// The service double: an in-memory Connect server of every call of the
// yosk.music.v1 API, for tests. See README.md beside this file.
//
//   node server.mjs --gen <dir with yosk/music/v1/*_pb.js> [--port 0] [--host 127.0.0.1]
//        [--tls-cert <pem> --tls-key <pem> [--audio-port 0] [--audio-dir <dir>]
//         [--tls-untrusted-cert <pem> --tls-untrusted-key <pem>]] [--keepalive-seconds 0]
//        [--state-file <json>]
//
// With a state file it starts from what the file holds (the demo when there is
// none) and writes its state there whenever a call changed it, so that a
// program run again against a new double meets the venue it set up.
// With a certificate it also serves the audio network over HTTPS (audio.mjs);
// the untrusted pair is what the audio network presents under that fault
// (faults.mjs). With keepalive seconds, open gateway streams get a frame
// without a command that often, as the real gateway sends them.
// Prints "audio_port=<n>" (when it has the audio listener) and then
// "port=<n>" on standard output once everything listens.
import fs from "node:fs";
import http from "node:http";
import https from "node:https";
import path from "node:path";
import { pathToFileURL } from "node:url";

import { createRegistry, fromJson, toJson } from "@bufbuild/protobuf";
import { Code, ConnectError, createContextKey, createContextValues } from "@connectrpc/connect";
import { connectNodeAdapter } from "@connectrpc/connect-node";

import { AudioNetwork } from "./audio.mjs";
import { createArtwork } from "./artwork.mjs";
import { createDefaults } from "./defaults.mjs";
import { demoState } from "./demo.mjs";
import { createPairing } from "./pairing.mjs";
import { createHealth } from "./health.mjs";
import { createSupport } from "./support.mjs";
import { Faults, isLoopback, parseFaults } from "./faults.mjs";

const FILES = ["types", "device", "gateway", "customer", "playback", "catalog", "channel", "schedule",
  "station", "analytics", "auth"];

function parseArgs(argv) {
  const args = { port: 0, host: "127.0.0.1", gen: process.env.YOSK_SERVICE_DOUBLE_GEN ?? "", audioPort: 0,
    tlsCert: "", tlsKey: "", audioDir: "", untrustedCert: "", untrustedKey: "", keepaliveSeconds: 0,
    stateFile: "" };
  for (let i = 0; i < argv.length; i++) {
    const next = () => {
      if (i + 1 >= argv.length) throw new Error(`${argv[i]} needs a value`);
      return argv[++i];
    };
    if (argv[i] === "--port") args.port = Number(next());
    else if (argv[i] === "--host") args.host = next();
    else if (argv[i] === "--gen") args.gen = next();
    else if (argv[i] === "--audio-port") args.audioPort = Number(next());
    else if (argv[i] === "--tls-cert") args.tlsCert = next();
    else if (argv[i] === "--tls-key") args.tlsKey = next();
    else if (argv[i] === "--audio-dir") args.audioDir = next();
    else if (argv[i] === "--tls-untrusted-cert") args.untrustedCert = next();
    else if (argv[i] === "--tls-untrusted-key") args.untrustedKey = next();
    else if (argv[i] === "--keepalive-seconds") args.keepaliveSeconds = Number(next());
    else if (argv[i] === "--state-file") args.stateFile = next();
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (!args.gen) throw new Error("--gen is required");
  for (const port of [args.port, args.audioPort]) {
    if (!Number.isInteger(port) || port < 0 || port > 65535) throw new Error("bad port");
  }
  if (!args.tlsCert !== !args.tlsKey) throw new Error("--tls-cert and --tls-key go together");
  if (!args.untrustedCert !== !args.untrustedKey) throw new Error("--tls-untrusted-cert and --tls-untrusted-key go together");
  if (!(args.keepaliveSeconds >= 0)) throw new Error("bad keepalive seconds");
  return args;
}

async function loadSchema(genDir) {
  const files = [];
  const services = [];
  for (const stem of FILES) {
    const mod = await import(pathToFileURL(path.resolve(genDir, "yosk/music/v1", `${stem}_pb.js`)).href);
    for (const value of Object.values(mod)) {
      if (value?.kind === "file") files.push(value);
      if (value?.kind === "service") services.push(value);
    }
  }
  return { registry: createRegistry(...files), services };
}

// Connect code from "failed_precondition", "failedPrecondition" or a number.
function codeOf(code) {
  if (typeof code === "number") return code;
  const camel = String(code).replace(/_([a-z])/g, (_, c) => c.toUpperCase());
  const key = Object.keys(Code).find((k) => k.toLowerCase() === camel.toLowerCase());
  if (key === undefined) throw new Error(`unknown Connect code ${code}`);
  return Code[key];
}

const sleep = (ms, signal) => new Promise((resolve) => {
  const timer = setTimeout(resolve, ms);
  signal?.addEventListener("abort", () => { clearTimeout(timer); resolve(); }, { once: true });
});

class Double {
  constructor(schema, audioDir) {
    this.schema = schema;
    this.faults = new Faults();
    this.jsonOptions = { registry: schema.registry };
    this.audio = new AudioNetwork({ dir: audioDir, tracks: () => this.state.audio });
    this.pairing = createPairing(this);
    this.health = createHealth(this);
    this.support = createSupport(this);
    this.artwork = createArtwork(this);
    this.reset();
  }

  reset() {
    this.state = {};
    this.faults.set({});
    this.faults.attempts = { service: [], audio: [] };
    this.audio.reset();
    this.health?.reset();
    this.requests = [];
    this.scripts = [];
    this.pendingFrames = [];
    this.gatewayRequests = [];
    this.streams?.forEach((s) => s.end(null));
    this.streams = new Set();
    this.counter = 0;
    if (this.keepaliveDefault !== undefined) this.setKeepalive(this.keepaliveDefault);
  }

  // Keepalive frames to every open stream that is not stalled, every
  // `seconds` (0: none).
  setKeepalive(seconds) {
    if (!(typeof seconds === "number" && seconds >= 0 && seconds <= 3600)) throw new Error("keepalive seconds 0..3600");
    clearInterval(this.keepaliveTimer);
    this.keepaliveTimer = undefined;
    this.keepaliveSeconds = seconds;
    if (seconds > 0) {
      this.keepaliveTimer = setInterval(() => {
        if (this.faults.gatewayStalled || this.faults.current.service?.cut) return;
        for (const s of this.streams) if (!s.stalled) s.keepalive();
      }, seconds * 1000);
      this.keepaliveTimer.unref();
    }
  }

  nextId(prefix) { return `${prefix}-${++this.counter}`; }

  // What a state file keeps: the state, the id counter (ids must not repeat
  // across runs) and the content keys (players keep audio under them).
  snapshot() {
    return JSON.stringify({
      state: this.state, counter: this.counter,
      contentKeys: Object.fromEntries([...this.audio.keys].map(([id, key]) => [id, key.toString("base64")])),
    });
  }

  restore(text) {
    const saved = JSON.parse(text);
    if (typeof saved?.state !== "object" || saved.state === null) throw new Error("a state file holds no state");
    this.state = saved.state;
    this.counter = Number.isInteger(saved.counter) ? saved.counter : 0;
    for (const [id, key] of Object.entries(saved.contentKeys ?? {})) this.audio.keys.set(id, Buffer.from(key, "base64"));
  }

  // Starts from `file` when it exists, else from the demo; later saves go there.
  useStateFile(file) {
    this.stateFile = file;
    if (fs.existsSync(file)) this.restore(fs.readFileSync(file, "utf8"));
    else Object.assign(this.state, demoState());
    this.savedSnapshot = this.snapshot();
  }

  // A write within a second of a call, so that a busy double does not write
  // on every call; stopping writes at once.
  persistSoon() {
    if (!this.stateFile || this.persistTimer) return;
    this.persistTimer = setTimeout(() => this.persist(), 1000);
  }

  // Writes the state when it changed since the last write, whole or not at all.
  persist() {
    clearTimeout(this.persistTimer);
    this.persistTimer = undefined;
    if (!this.stateFile) return;
    const text = this.snapshot();
    if (text === this.savedSnapshot) return;
    fs.mkdirSync(path.dirname(this.stateFile), { recursive: true });
    const tmp = `${this.stateFile}.tmp`;
    fs.writeFileSync(tmp, text, { mode: 0o600 });
    fs.renameSync(tmp, this.stateFile);
    this.savedSnapshot = text;
  }

  // Which player a call comes from: its device token ("Device <token>") and
  // the device id that token was registered for, when the double knows it.
  playerOf(ctx) {
    const token = /^Device (.+)$/.exec(ctx.requestHeader.get("authorization") ?? "")?.[1] ?? null;
    const deviceId = token ? (this.state.deviceTokens?.[token] ?? null) : null;
    return { token, deviceId };
  }

  // Open streams of `player` (a device token or id), every one without it.
  streamsOf(player) {
    return [...this.streams].filter((s) => player === undefined || s.token === player || s.deviceId === player);
  }

  // The first script for `call` that is still live, consumed once.
  takeScript(call) {
    const index = this.scripts.findIndex((s) => s.call === call || s.call === "*");
    if (index < 0) return undefined;
    const script = this.scripts[index];
    if (script.times !== 0) {
      script.times = (script.times ?? 1) - 1;
      if (script.times <= 0) this.scripts.splice(index, 1);
    }
    return script;
  }

  record(call, method, request, ctx) {
    const headers = {};
    ctx.requestHeader.forEach((value, key) => { headers[key] = value; });
    this.requests.push({
      call,
      at: Date.now(),
      request: toJson(method.input, request, { ...this.jsonOptions, alwaysEmitImplicit: false }),
      headers,
    });
  }

  async unary(call, method, defaults, request, ctx) {
    try {
      return await this.answer(call, method, defaults, request, ctx);
    } finally {
      this.persistSoon();
    }
  }

  async answer(call, method, defaults, request, ctx) {
    this.record(call, method, request, ctx);
    if (recordedGatewayCalls.has(call)) {
      this.gatewayRequests.push({ call, ...this.playerOf(ctx),
        request: toJson(method.input, request, { ...this.jsonOptions, alwaysEmitImplicit: false }) });
    }
    const script = ctx.values.get(scriptKey);
    if (script?.delayMs) await sleep(script.delayMs, ctx.signal);
    if (script?.error) {
      throw new ConnectError(script.error.message ?? "", codeOf(script.error.code ?? "unknown"));
    }
    let json;
    if (script?.response !== undefined) json = script.response;
    else if (this.state.responses?.[call] !== undefined) json = this.state.responses[call];
    else {
      const handler = defaults[call];
      json = handler ? await handler(toJson(method.input, request, this.jsonOptions), ctx) : {};
    }
    // Round-trip through text drops fields that a handler left undefined.
    return fromJson(method.output, JSON.parse(JSON.stringify(json ?? {})), this.jsonOptions);
  }

  async *subscribe(call, method, request, ctx) {
    this.record(call, method, request, ctx);
    const script = ctx.values.get(scriptKey);
    if (script?.delayMs) await sleep(script.delayMs, ctx.signal);
    if (script?.error) {
      throw new ConnectError(script.error.message ?? "", codeOf(script.error.code ?? "unknown"));
    }
    const stream = new OpenStream(ctx.values.get(responseKey), this.playerOf(ctx));
    const mine = (p) => p.player === undefined || p.player === stream.token || p.player === stream.deviceId;
    stream.queue.push(...this.pendingFrames.filter(mine).map((p) => p.frame));
    this.pendingFrames = this.pendingFrames.filter((p) => !mine(p));
    this.streams.add(stream);
    ctx.signal.addEventListener("abort", () => stream.end(null), { once: true });
    try {
      for (;;) {
        if (stream.queue.length > 0 && !stream.stalled && !this.faults.gatewayStalled
            && this.faults.current.service?.cut !== "drop") {
          yield fromJson(method.output, stream.queue.shift(), this.jsonOptions);
          continue;
        }
        if (stream.ended) {
          if (stream.error) throw stream.error;
          return;
        }
        await stream.wait();
      }
    } finally {
      this.streams.delete(stream);
    }
  }

  // The control endpoint: POST /control/<op> with a JSON body.
  control(op, body) {
    switch (op) {
      case "reset":
        this.reset();
        return {};
      case "seed":
        Object.assign(this.state, body);
        return {};
      // What the double starts with (demo.mjs), after a reset.
      case "seedDemo":
        Object.assign(this.state, demoState());
        return {};
      case "state":
        return { state: this.state, requests: this.requests, streams: this.streams.size,
          streamPlayers: [...this.streams].map((s) => ({ token: s.token, deviceId: s.deviceId, stalled: s.stalled })),
          pendingFrames: this.pendingFrames.length, audioRequests: this.audio.requests,
          audioRequestCounts: this.audio.counts() };
      case "script":
        for (const s of Array.isArray(body) ? body : [body]) {
          if (typeof s.call !== "string") throw new Error("script needs a call");
          this.scripts.push({ ...s });
        }
        return { scripts: this.scripts.length };
      case "unscript":
        this.scripts = this.scripts.filter((s) => body.call !== undefined && s.call !== body.call);
        return { scripts: this.scripts.length };
      case "push": {
        const frames = [...(body.frames ?? []), ...(body.commands ?? []).map((command) => ({ command }))];
        const targets = this.streamsOf(body.player);
        if (targets.length === 0) this.pendingFrames.push(...frames.map((frame) => ({ player: body.player, frame })));
        for (const s of targets) s.push(frames);
        return { streams: targets.length };
      }
      case "end": {
        const error = body.error
          ? new ConnectError(body.error.message ?? "", codeOf(body.error.code ?? "unknown")) : null;
        const targets = this.streamsOf(body.player);
        for (const s of targets) s.end(error);
        return { streams: targets.length };
      }
      case "cut":
      case "drop": {
        const targets = this.streamsOf(body.player);
        for (const s of targets) s.cut();
        return { streams: targets.length };
      }
      case "keepalive":
        this.setKeepalive(body.seconds ?? 0);
        return { seconds: this.keepaliveSeconds };
      case "stall": {
        const targets = this.streamsOf(body.player);
        for (const s of targets) s.stall(body.stalled ?? true);
        return { streams: targets.length };
      }
      case "gatewayRequests":
        return { requests: this.gatewayRequests.filter((r) => (body.call === undefined || r.call === body.call)
          && (body.player === undefined || r.token === body.player || r.deviceId === body.player)) };
      case "audioScript":
        return this.audio.script(body);
      case "health":
        return this.health.control(body);
      case "approvePairing":
        return this.pairing.approve(body);
      case "expire":
        return body.code !== undefined ? this.pairing.expire(body.code) : this.audio.expire(body);
      default:
        if (op.startsWith("support/")) return this.support.control(op.slice("support/".length), body);
        throw new Error(`unknown control operation ${op}`);
    }
  }
}

class OpenStream {
  constructor(res, player) {
    this.res = res;
    this.token = player.token;
    this.deviceId = player.deviceId;
    this.stalled = false;
    this.queue = [];
    this.ended = false;
    this.error = null;
    this.waiter = null;
  }
  wait() { return new Promise((resolve) => { this.waiter = resolve; }); }
  wake() { const w = this.waiter; this.waiter = null; w?.(); }
  push(frames) { this.queue.push(...frames); this.wake(); }
  end(error) { if (!this.ended) { this.ended = true; this.error = error; } this.wake(); }
  cut() { this.res?.socket?.destroy(); this.end(null); }
  // A stalled stream holds what is pushed and stays open.
  stall(stalled) { this.stalled = stalled; this.wake(); }
  // A frame without a command, unless something is already waiting to go.
  keepalive() { if (this.queue.length === 0) this.push([{}]); }
}

// The gateway calls whose every request `gatewayRequests` answers.
const recordedGatewayCalls = new Set(["DeviceGatewayService/PublishState", "DeviceGatewayService/PublishLogs"]);

const scriptKey = createContextKey(undefined, { description: "script" });
const responseKey = createContextKey(undefined, { description: "response" });

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => resolve(Buffer.concat(chunks)));
    req.on("error", reject);
  });
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  const schema = await loadSchema(args.gen);
  const double = new Double(schema, args.audioDir);
  if (args.stateFile) double.useStateFile(args.stateFile);
  else Object.assign(double.state, demoState());
  const defaults = createDefaults(double);

  const adapter = connectNodeAdapter({
    routes(router) {
      for (const service of schema.services) {
        const impl = {};
        for (const method of service.methods) {
          const call = `${service.name}/${method.name}`;
          impl[method.localName] = method.methodKind === "server_streaming"
            ? (req, ctx) => double.subscribe(call, method, req, ctx)
            : (req, ctx) => double.unary(call, method, defaults, req, ctx);
        }
        router.service(service, impl);
      }
    },
    contextValues: (req) => createContextValues()
      .set(scriptKey, req.yoskScript)
      .set(responseKey, req.yoskResponse),
  });

  // Connections that carried service calls, so that a cut can reset them.
  const serviceSockets = new Set();
  const server = http.createServer(async (req, res) => {
    try {
      const url = new URL(req.url, "http://double");
      if (url.pathname === "/__faults") {
        // Faults are a test's lever on this machine only.
        if (!isLoopback(req.socket.remoteAddress)) {
          res.writeHead(403, { "content-type": "text/plain" });
          res.end("loopback only");
          return;
        }
        const raw = await readBody(req);
        const answer = req.method === "POST" ? double.faults.set(parseFaults(raw)) : double.faults.report();
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(answer));
        return;
      }
      if (url.pathname.startsWith("/control/")) {
        const raw = await readBody(req);
        const body = raw.length ? JSON.parse(raw.toString("utf8")) : {};
        let answer;
        try {
          answer = double.control(url.pathname.slice("/control/".length), body);
        } finally {
          double.persistSoon();
        }
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify(answer));
        return;
      }
      const match = /^\/yosk\.music\.v1\.(\w+)\/(\w+)$/.exec(url.pathname);
      const token = /^Device (.+)$/.exec(req.headers.authorization ?? "")?.[1] ?? null;
      double.faults.record("service", { call: match ? `${match[1]}/${match[2]}` : url.pathname, token });
      if (!serviceSockets.has(req.socket)) {
        serviceSockets.add(req.socket);
        req.socket.once("close", () => serviceSockets.delete(req.socket));
      }
      if (await double.faults.intercept("service", req, res)) return;
      const script = match ? double.takeScript(`${match[1]}/${match[2]}`) : undefined;
      if (script?.cut || script?.httpStatus) {
        await readBody(req);
        if (script.delayMs) await sleep(script.delayMs);
        if (script.cut) {
          req.socket.destroy();
        } else {
          res.writeHead(script.httpStatus, { "content-type": "text/plain" });
          res.end(script.body ?? "");
        }
        return;
      }
      req.yoskScript = script;
      req.yoskResponse = res;
      adapter(req, res);
    } catch (e) {
      res.writeHead(400, { "content-type": "application/json" });
      res.end(JSON.stringify({ error: String(e?.message ?? e) }));
    }
  });

  // Every change is written when its call ends; this catches the rest.
  const shutdown = () => {
    double.persist();
    process.exit(0);
  };
  process.on("SIGTERM", shutdown);
  process.on("SIGINT", shutdown);

  const listen = (s, port) => new Promise((resolve, reject) => {
    s.once("error", reject);
    s.listen(port, args.host, () => resolve(s.address().port));
  });
  double.keepaliveDefault = args.keepaliveSeconds;
  double.faults.untrustedAvailable = !!args.untrustedCert;
  double.setKeepalive(args.keepaliveSeconds);
  const audioSockets = new Set();
  let audioServer = null;
  const identity = (untrusted) => (untrusted
    ? { cert: fs.readFileSync(args.untrustedCert), key: fs.readFileSync(args.untrustedKey) }
    : { cert: fs.readFileSync(args.tlsCert), key: fs.readFileSync(args.tlsKey) });
  double.faults.onChange = (previous, next) => {
    if (next.service?.cut === "refuse") for (const socket of serviceSockets) socket.resetAndDestroy();
    const untrusted = next.audio?.untrustedCertificate === true;
    if (audioServer && untrusted !== (previous.audio?.untrustedCertificate === true)) {
      audioServer.setSecureContext(identity(untrusted));
    }
    // Open audio connections would keep the old identity or slip past a cut.
    if (JSON.stringify(previous.audio) !== JSON.stringify(next.audio)) {
      for (const socket of audioSockets) socket.destroy();
    }
    for (const stream of double.streams) stream.wake();
  };
  if (args.tlsCert) {
    audioServer = https.createServer(
      identity(false),
      (req, res) => {
        // Each request too (connections are kept alive), with the fault that
        // answers it: a test reads a client's back-off from these times.
        double.faults.record("audio", { url: req.url, status: double.faults.current.audio?.status ?? null });
        return double.faults.intercept("audio", req, res).then((done) => {
          if (done) return undefined;
          if (req.url === "/livez") return double.health.livez(req, res);
          return double.artwork.serve(req, res) ? undefined : double.audio.serve(req, res);
        }).catch((e) => {
          if (res.headersSent) {
            res.destroy();
            return;
          }
          res.writeHead(500, { "content-type": "text/plain" });
          res.end(String(e?.message ?? e));
        });
      });
    // A cut audio network refuses or holds connections before any TLS.
    audioServer.on("connection", (socket) => {
      const cut = double.faults.current.audio?.cut;
      double.faults.record("audio", { cut: cut ?? null });
      if (cut === "refuse") {
        socket.resetAndDestroy();
        return;
      }
      if (cut === "drop") {
        double.faults.hold(socket);
        return;
      }
      audioSockets.add(socket);
      socket.once("close", () => audioSockets.delete(socket));
    });
    // Which identity each handshake met, and whether the client took it.
    audioServer.on("secureConnection", () => {
      double.faults.record("audio", { tls: "accepted", untrusted: double.faults.untrustedCertificate });
    });
    audioServer.on("tlsClientError", (e) => {
      double.faults.record("audio", { tls: "refused", untrusted: double.faults.untrustedCertificate,
        error: String(e?.code ?? e?.message ?? e) });
    });
    const audioPort = await listen(audioServer, args.audioPort);
    double.audio.origin = `https://${args.host}:${audioPort}`;
    process.stdout.write(`audio_port=${audioPort}\n`);
  }
  process.stdout.write(`port=${await listen(server, args.port)}\n`);
}

main().catch((e) => {
  process.stderr.write(`service double: ${e?.stack ?? e}\n`);
  process.exit(1);
});
