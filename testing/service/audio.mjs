// The double's audio network: plain audio files over HTTPS at signed URLs
// that expire, with byte ranges, and the faults a test asks for. The stream,
// download and lease calls (defaults.mjs) hand out its URLs and content keys.
//
// A URL is https://127.0.0.1:<port>/audio/<track id>/<file>?expires=<unix s>&sig=<hex>.
// The signature is random and known only to this double, so a URL cannot be
// made up or edited: an unknown signature, or one for another path or expiry,
// is answered 403; a URL at or past its expiry (or expired through control)
// is answered 401.
import crypto from "node:crypto";
import fs from "node:fs/promises";
import path from "node:path";

import { Code, ConnectError } from "@connectrpc/connect";

export const KEY_SCHEME = "AES-256-GCM";
export const DEFAULT_TTL_SECONDS = 3600;

const CONTENT_TYPES = { ".mp3": "audio/mpeg", ".flac": "audio/flac", ".wav": "audio/wav", ".ogg": "audio/ogg" };

const contentTypeOf = (entry, file) =>
  entry?.contentType ?? CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// bytes=a-b, bytes=a-, bytes=-n against a file of `size` bytes: {start, end}
// (end inclusive), "unsatisfiable", or null when the header is to be ignored
// (absent, malformed, several ranges) and the whole file served.
export function parseRange(header, size) {
  if (header === undefined) return null;
  const m = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!m || (m[1] === "" && m[2] === "")) return null;
  if (m[1] === "") {
    const suffix = Number(m[2]);
    if (suffix === 0 || size === 0) return "unsatisfiable";
    return { start: Math.max(0, size - suffix), end: size - 1 };
  }
  const start = Number(m[1]);
  const last = m[2] === "" ? Infinity : Number(m[2]);
  if (last < start) return null;
  if (start >= size) return "unsatisfiable";
  return { start, end: Math.min(last, size - 1) };
}

export class AudioNetwork {
  // tracks(): the seeded audio by track id (state.audio).
  constructor({ dir, tracks }) {
    this.dir = dir;
    this.tracks = tracks;
    this.origin = null;  // set once the listener listens
    this.keys = new Map();  // track id -> 32 bytes, for the life of the double
    this.files = new Map();  // file name -> bytes
    this.reset();
  }

  reset() {
    this.urls = new Map();  // signature -> {trackId, path, expires, revoked}
    this.scripts = [];
    this.requests = [];
  }

  contentKey(trackId) {
    if (!this.keys.has(trackId)) this.keys.set(trackId, crypto.randomBytes(32));
    return this.keys.get(trackId);
  }

  seeded(trackId) {
    const entry = this.tracks()?.[trackId];
    if (!entry) throw new ConnectError(`track ${trackId} not found`, Code.NotFound);
    if (typeof entry.file !== "string" || path.basename(entry.file) !== entry.file) {
      throw new ConnectError(`track ${trackId} has no audio file`, Code.Internal);
    }
    return entry;
  }

  issue(trackId, entry) {
    if (!this.origin) throw new ConnectError("the double has no audio listener", Code.Unavailable);
    const ttl = entry.ttlSeconds ?? DEFAULT_TTL_SECONDS;
    const expires = Math.floor(Date.now() / 1000) + ttl;
    const sig = crypto.randomBytes(16).toString("hex");
    const urlPath = `/audio/${encodeURIComponent(trackId)}/${encodeURIComponent(entry.file)}`;
    this.urls.set(sig, { trackId, path: urlPath, expires, revoked: false });
    return { url: `${this.origin}${urlPath}?expires=${expires}&sig=${sig}`, expires };
  }

  // A StreamHandle (protobuf JSON) for a seeded track, with a fresh URL.
  handle(trackId, loudness) {
    const entry = this.seeded(trackId);
    const { url, expires } = this.issue(trackId, entry);
    const handle = {
      trackId, url,
      contentType: contentTypeOf(entry, entry.file),
      expiresAt: new Date(expires * 1000).toISOString(),
    };
    if (!entry.plain) {
      handle.contentKey = this.contentKey(trackId).toString("base64");
      handle.keyScheme = KEY_SCHEME;
    }
    if (loudness) handle.loudness = loudness;
    return handle;
  }

  // The content key of a seeded, encrypted track (base64), else undefined.
  leaseKey(trackId) {
    const entry = this.tracks()?.[trackId];
    return entry && !entry.plain ? this.contentKey(trackId).toString("base64") : undefined;
  }

  script(body) {
    for (const s of Array.isArray(body) ? body : [body]) this.scripts.push({ ...s });
    return { scripts: this.scripts.length };
  }

  // Expires the URL given, every URL of a track, or every URL issued.
  expire({ url, trackId }) {
    const sig = url ? new URL(url).searchParams.get("sig") : undefined;
    let n = 0;
    for (const [key, issued] of this.urls) {
      if ((url && key !== sig) || (trackId !== undefined && issued.trackId !== trackId)) continue;
      issued.revoked = true;
      n++;
    }
    return { expired: n };
  }

  counts() {
    const counts = {};
    for (const r of this.requests) counts[r.trackId] = (counts[r.trackId] ?? 0) + 1;
    return counts;
  }

  takeScript(trackId) {
    const index = this.scripts.findIndex((s) => s.trackId === undefined || s.trackId === trackId);
    if (index < 0) return undefined;
    const script = this.scripts[index];
    if (script.times !== 0) {
      script.times = (script.times ?? 1) - 1;
      if (script.times <= 0) this.scripts.splice(index, 1);
    }
    return script;
  }

  async file(name) {
    if (!this.files.has(name)) {
      if (!this.dir) throw new Error("no audio folder");
      this.files.set(name, await fs.readFile(path.join(this.dir, name)));
    }
    return this.files.get(name);
  }

  async serve(req, res) {
    const url = new URL(req.url, "https://double");
    const match = /^\/audio\/([^/]+)\/([^/]+)$/.exec(url.pathname);
    if (!match) return plain(res, 404, "not found");
    const trackId = decodeURIComponent(match[1]);
    const record = { trackId, range: req.headers.range ?? null, status: 0, at: Date.now() };
    this.requests.push(record);
    const answer = (status, text, headers) => { record.status = status; plain(res, status, text, headers); };
    if (req.method !== "GET") return answer(405, "GET only");

    const script = this.takeScript(trackId) ?? {};
    if (script.delayMs) await sleep(script.delayMs);
    if (script.httpStatus) return answer(script.httpStatus, script.body ?? "", script.headers);

    const issued = this.urls.get(url.searchParams.get("sig") ?? "");
    if (!issued || issued.path !== url.pathname || String(issued.expires) !== url.searchParams.get("expires")) {
      return answer(403, "bad signature");
    }
    if (issued.revoked || Date.now() >= issued.expires * 1000) return answer(401, "expired");

    const file = decodeURIComponent(match[2]);
    let bytes;
    try {
      bytes = await this.file(file);
    } catch {
      return answer(404, "no such audio file");
    }
    const range = parseRange(req.headers.range, bytes.length);
    if (range === "unsatisfiable") return answer(416, "", { "content-range": `bytes */${bytes.length}` });
    const headers = { "content-type": contentTypeOf(this.tracks()?.[trackId], file), "accept-ranges": "bytes" };
    let body = bytes;
    record.status = 200;
    if (range) {
      body = bytes.subarray(range.start, range.end + 1);
      headers["content-range"] = `bytes ${range.start}-${range.end}/${bytes.length}`;
      record.status = 206;
    }
    headers["content-length"] = String(body.length);
    res.writeHead(record.status, headers);
    await sendBody(res, body, script);
  }
}

// Writes the body, cut or stalled as the script says.
async function sendBody(res, body, script) {
  const closed = new Promise((resolve) => res.on("close", resolve));
  const write = (chunk) => new Promise((resolve) => {
    if (chunk.length === 0) resolve();
    else res.write(chunk, () => resolve());
  });
  if (script.cutAfterBytes !== undefined) {
    await write(body.subarray(0, script.cutAfterBytes));
    res.socket?.destroy();
    return;
  }
  if (script.stallAfterBytes !== undefined) {
    await write(body.subarray(0, script.stallAfterBytes));
    await (script.stallMs !== undefined ? Promise.race([sleep(script.stallMs), closed]) : closed);
    if (res.destroyed) return;
    body = body.subarray(script.stallAfterBytes);
  }
  res.end(body);
}

function plain(res, status, text, headers = {}) {
  res.writeHead(status, { "content-type": "text/plain", "content-length": Buffer.byteLength(text), ...headers });
  res.end(text);
}
