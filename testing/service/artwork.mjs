// Cover artwork for the catalogue's channels: a PNG per channel id, drawn
// from the id (a two-colour diagonal blend with rings), served by the audio
// listener at /artwork/<id>.png. A channel seeded with `artworkPath` gets its
// absolute `artworkUrl` on that listener in every answer.
import zlib from "node:zlib";

const SIZE = 192;

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

function hue(h, s, l) {
  const a = s * Math.min(l, 1 - l);
  const f = (n) => {
    const k = (n + h / 30) % 12;
    return Math.round(255 * (l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
  };
  return [f(0), f(8), f(4)];
}

export function artworkPng(id) {
  let seed = 0;
  for (const ch of id) seed = (seed * 31 + ch.codePointAt(0)) >>> 0;
  const from = hue(seed % 360, 0.55, 0.38);
  const to = hue((seed * 7 + 140) % 360, 0.6, 0.62);
  const rows = [];
  for (let y = 0; y < SIZE; y++) {
    const row = Buffer.alloc(1 + SIZE * 3);
    for (let x = 0; x < SIZE; x++) {
      const t = (x + y) / (2 * SIZE);
      const r = Math.hypot(x - SIZE * 0.7, y - SIZE * 0.3);
      const ring = Math.sin(r / 9) > 0.6 ? 0.12 : 0;
      for (let c = 0; c < 3; c++) {
        const v = from[c] + (to[c] - from[c]) * t;
        row[1 + x * 3 + c] = Math.min(255, Math.round(v + 255 * ring * (1 - t)));
      }
    }
    rows.push(row);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header[8] = 8;  // bit depth
  header[9] = 2;  // RGB
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(Buffer.concat(rows))), chunk("IEND", Buffer.alloc(0))]);
}

export function createArtwork(double) {
  const cache = new Map();
  return {
    // The channel as the service answers it: `artworkPath` made absolute.
    channel(c) {
      if (!c || !c.artworkPath) return c;
      const { artworkPath, ...rest } = c;
      const origin = double.audio.origin;
      return { ...rest, artworkUrl: rest.artworkUrl || (origin ? `${origin}${artworkPath}` : "") };
    },
    // True when it answered the request.
    serve(req, res) {
      const match = /^\/artwork\/([^/]+)\.png$/.exec(new URL(req.url, "https://double").pathname);
      if (!match) return false;
      const id = decodeURIComponent(match[1]);
      if (!(double.state.channels ?? []).some((c) => c.id === id)) {
        res.writeHead(404, { "content-type": "text/plain" });
        res.end("no artwork");
        return true;
      }
      if (!cache.has(id)) cache.set(id, artworkPng(id));
      const png = cache.get(id);
      res.writeHead(200, { "content-type": "image/png", "content-length": png.length, "cache-control": "max-age=3600" });
      res.end(png);
      return true;
    },
  };
}
