// Returns as soon as the double receives a new call: a Connect call by name
// ("ReportingService/BatchReportPlays") or "audio" for the audio network;
// exits 1 after the time-out.
//   wait_for_call.mjs <port> <call|audio> <time-out ms>
const [port, call, timeoutMs] = process.argv.slice(2);
const count = async () => {
  const r = await fetch(`http://127.0.0.1:${port}/control/state`, { method: "POST", body: "{}" });
  const s = await r.json();
  return call === "audio" ? s.audioRequests.length : s.requests.filter((q) => q.call === call).length;
};
const before = await count();
const deadline = Date.now() + Number(timeoutMs);
while (Date.now() < deadline) {
  await new Promise((resolve) => setTimeout(resolve, 20));
  if ((await count()) > before) process.exit(0);
}
process.exit(1);
