// The reporting service's batches, as the service keeps them: per player
// (the device its token names, "" without one) and per kind, every report
// that arrived, in arrival order, and the highest clientSeq acknowledged.
// An answer acknowledges through the highest seq the player ever sent of
// that kind, so an empty batch reads the player's base. A report numbered at
// or below what was already acknowledged is dropped as a duplicate (as the
// real service may), so `reports` holds only what the service kept.
// `deliveries` counts each report that arrived by its clientSeq, so a test
// sees a report that came twice; plays are also counted by their id
// (playSends), which a player's restart does not renumber.
const map = (state, key) => (state[key] ??= {});

// A play's id: its player, session, track and start, the start written with
// nine fractional digits so that "…:05Z", "…:05.1Z" and "…:05.100Z" agree.
export function playId(deviceId, play) {
  const at = /^(.*T\d\d:\d\d:\d\d)(?:\.(\d{1,9}))?Z$/.exec(play.playedAt ?? play.playedAtIso ?? "");
  const start = at ? `${at[1]}.${(at[2] ?? "").padEnd(9, "0")}Z` : String(play.playedAt ?? play.playedAtIso);
  return [deviceId, play.sessionId ?? "", play.trackId ?? "", start].join("|");
}

export function createReporting(double) {
  const s = () => double.state;
  const report = (kind, items, ctx) => {
    const deviceId = double.playerOf(ctx).deviceId ?? "";
    const reports = map(map(s(), "reports"), kind);
    const acked = map(map(s(), "acked"), kind);
    const deliveries = (map(map(s(), "deliveries"), kind)[deviceId] ??= {});
    let accepted = 0;
    const kept = (reports[deviceId] ??= []);
    if (kind === "plays") {
      const sends = map(s(), "playSends");
      for (const item of items) { const id = playId(deviceId, item); sends[id] = (sends[id] ?? 0) + 1; }
    }
    for (const item of items) {
      const id = String(item.clientSeq ?? "0");
      deliveries[id] = (deliveries[id] ?? 0) + 1;
      const seq = BigInt(item.clientSeq ?? "0");
      if (seq <= BigInt(acked[deviceId] ?? "0")) continue;
      kept.push(item);
      accepted += 1;
      acked[deviceId] = seq.toString();
    }
    return { accepted, ackedThroughSeq: acked[deviceId] ?? "0" };
  };
  return {
    "ReportingService/BatchReportPlays": (req, ctx) => report("plays", req.plays ?? [], ctx),
    "ReportingService/BatchReportDownloads": (req, ctx) => report("downloads", req.downloads ?? [], ctx),
    "ReportingService/BatchReportClientLogs": (req, ctx) => report("logs", req.logs ?? [], ctx),
  };
}
