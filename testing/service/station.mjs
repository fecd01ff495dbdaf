// Stations of the service double. A station's day plan (state.stationPlans)
// is resolved on every GetStationPlayback into the station's chain: its
// blocks placed on absolute instants for the station-local date of "now" and
// the day after it, with the service's clock (the double's clock moved by
// state.serverClockOffsetMs) as resolvedAt. A fixed answer seeded under
// state.stationPlayback[stationId] wins over a plan.
//
// A plan: { version, timezone, tracks: [Track JSON], blocks: [{ blockId, name,
//   startMinute, minutes, dowMask?, isShuffle?, trackIds, sourceChannelIds? }] }
// where startMinute is the local minute of the day and minutes the length.
import { Code, ConnectError } from "@connectrpc/connect";

const DAY_MS = 86_400_000;

// The zone's offset from UTC (ms) at `utcMs`.
function zoneOffsetMs(timezone, utcMs) {
  const parts = Object.fromEntries(new Intl.DateTimeFormat("en-US", {
    timeZone: timezone, hourCycle: "h23", year: "numeric", month: "2-digit", day: "2-digit",
    hour: "2-digit", minute: "2-digit", second: "2-digit",
  }).formatToParts(new Date(utcMs)).map((p) => [p.type, p.value]));
  const asUtc = Date.UTC(Number(parts.year), Number(parts.month) - 1, Number(parts.day), Number(parts.hour),
    Number(parts.minute), Number(parts.second));
  return asUtc - Math.floor(utcMs / 1000) * 1000;
}

// "yyyy-MM-dd" of the local date at `utcMs`.
function localDate(timezone, utcMs) {
  return new Date(utcMs + zoneOffsetMs(timezone, utcMs)).toISOString().slice(0, 10);
}

// The UTC instant of local midnight starting `date`.
function localMidnightUtc(timezone, date) {
  const naive = Date.parse(`${date}T00:00:00Z`);
  return naive - zoneOffsetMs(timezone, naive - zoneOffsetMs(timezone, naive));
}

export function resolveStationDay(plan, stationId, serverNowMs) {
  const timezone = plan.timezone ?? "UTC";
  const tracks = plan.tracks ?? [];
  const poolIndex = new Map(tracks.map((t, i) => [t.id, i]));
  const chainDate = localDate(timezone, serverNowMs);
  const blocks = [];
  for (const dayOffset of [0, 1]) {
    const midnight = localMidnightUtc(timezone, chainDate) + dayOffset * DAY_MS;
    const date = localDate(timezone, midnight + DAY_MS / 2);
    for (const b of plan.blocks ?? []) {
      const startsAt = midnight + b.startMinute * 60_000;
      const trackIds = b.trackIds ?? [];
      blocks.push({
        blockId: b.blockId,
        name: b.name ?? b.blockId,
        startMinute: b.startMinute,
        dowMask: b.dowMask ?? 127,
        isShuffle: b.isShuffle ?? false,
        localDate: date,
        startsAt: new Date(startsAt).toISOString(),
        validUntil: new Date(startsAt + b.minutes * 60_000).toISOString(),
        trackIndexes: trackIds.map((id) => poolIndex.get(id) ?? -1),
        trackSourceChannelIds: trackIds.map((id, i) => b.sourceChannelIds?.[i] ?? `src-${id}`),
      });
    }
  }
  return {
    stationId,
    stationVersion: String(plan.version ?? 1),
    timezone,
    resolvedAt: new Date(serverNowMs).toISOString(),
    localDate: chainDate,
    tracks,
    blocks,
  };
}

export function createStations(double) {
  const s = () => double.state;
  return {
    "StationService/ListStations": () => ({ stations: s().stations ?? [] }),
    "StationService/GetStationPlayback": (req) => {
      const fixed = s().stationPlayback?.[req.stationId];
      if (fixed) return { playback: fixed };
      const plan = s().stationPlans?.[req.stationId];
      if (!plan) throw new ConnectError(`station ${req.stationId} not found`, Code.NotFound);
      const serverNow = Date.now() + Number(s().serverClockOffsetMs ?? 0);
      return { playback: resolveStationDay(plan, req.stationId, serverNow) };
    },
  };
}
