// The reporting service's batches, as the service keeps them: per player
// (the device its token names, "" without one) and per kind, every report
// that arrived, in arrival order, and the highest clientSeq acknowledged.
// An answer acknowledges through the highest seq the player ever sent of
// that kind, so an empty batch reads the player's base. `deliveries` counts
// each report by its clientSeq, so a test sees a report that came twice.
const map = (state, key) => (state[key] ??= {});

export function createReporting(double) {
  const s = () => double.state;
  const report = (kind, items, ctx) => {
    const deviceId = double.playerOf(ctx).deviceId ?? "";
    const reports = map(map(s(), "reports"), kind);
    const acked = map(map(s(), "acked"), kind);
    const deliveries = (map(map(s(), "deliveries"), kind)[deviceId] ??= {});
    (reports[deviceId] ??= []).push(...items);
    for (const item of items) {
      const id = String(item.clientSeq ?? "0");
      deliveries[id] = (deliveries[id] ?? 0) + 1;
      const seq = BigInt(item.clientSeq ?? "0");
      if (seq > BigInt(acked[deviceId] ?? "0")) acked[deviceId] = seq.toString();
    }
    return { accepted: items.length, ackedThroughSeq: acked[deviceId] ?? "0" };
  };
  return {
    "ReportingService/BatchReportPlays": (req, ctx) => report("plays", req.plays ?? [], ctx),
    "ReportingService/BatchReportDownloads": (req, ctx) => report("downloads", req.downloads ?? [], ctx),
    "ReportingService/BatchReportClientLogs": (req, ctx) => report("logs", req.logs ?? [], ctx),
  };
}
