// The plays ledger of one lane of crash runs. A play the program recorded sits
// in its player's play_log.json until the service acknowledges it; the
// double counts every play it receives by its id (reporting.mjs).
//   plays.mjs watch <app support> <recorded file> <device>...
//     every 100 ms, adds the id of each play in the queue files to the
//     recorded file (one id a line), until killed
//   plays.mjs killed <port> <app support> <recorded file> <allowed file> <device>...
//     after a kill: records the queued plays, and allows one more send of
//     each that the double already has (its acknowledgement may not have
//     reached the disk before the kill)
//   plays.mjs final <port> <app support> <recorded file> <allowed file> <device>...
//     prints every fault: a recorded play neither at the double nor queued, a
//     play sent more often than its allowance; exits 1 when there is one
import fs from "node:fs";
import path from "node:path";
import { playId } from "../service/reporting.mjs";

const segment = (id) => Buffer.from(id, "utf8").toString("base64url");
const queueFile = (appSupport, device) => path.join(appSupport, "devices", segment(device), "reporting", "play_log.json");

function queued(appSupport, devices) {
  const ids = [];
  for (const d of devices) {
    let text;
    try { text = fs.readFileSync(queueFile(appSupport, d), "utf8"); } catch { continue; }
    let file;
    try { file = JSON.parse(text); } catch { continue; }  // the store check names a torn file
    for (const e of file.plays ?? []) ids.push(playId(d, e.payload ?? {}));
  }
  return ids;
}

async function doubleState(port) {
  const r = await fetch(`http://127.0.0.1:${port}/control/state`, { method: "POST", body: "{}" });
  if (!r.ok) throw new Error(`the double's state: ${r.status}`);
  return r.json();
}
const sends = async (port) => (await doubleState(port)).state.playSends ?? {};

const lines = (file) => (fs.existsSync(file) ? fs.readFileSync(file, "utf8").split("\n").filter(Boolean) : []);

const [cmd, ...args] = process.argv.slice(2);
if (cmd === "watch") {
  const [appSupport, recordedFile, ...devices] = args;
  const seen = new Set(lines(recordedFile));
  const poll = () => {
    const fresh = queued(appSupport, devices).filter((id) => !seen.has(id));
    for (const id of fresh) seen.add(id);
    if (fresh.length) fs.appendFileSync(recordedFile, fresh.map((id) => `${id}\n`).join(""));
  };
  setInterval(poll, 100);
  poll();
} else if (cmd === "killed") {
  const [port, appSupport, recordedFile, allowedFile, ...devices] = args;
  const now = queued(appSupport, devices);
  const seen = new Set(lines(recordedFile));
  const fresh = now.filter((id) => !seen.has(id));
  if (fresh.length) fs.appendFileSync(recordedFile, fresh.map((id) => `${id}\n`).join(""));
  const at = await sends(port);
  const again = now.filter((id) => at[id] > 0);
  if (again.length) fs.appendFileSync(allowedFile, again.map((id) => `${id}\n`).join(""));
} else if (cmd === "final") {
  const [port, appSupport, recordedFile, allowedFile, ...devices] = args;
  const all = await doubleState(port);
  const at = all.state.playSends ?? {};
  const still = new Set(queued(appSupport, devices));
  const allowed = {};
  for (const id of lines(allowedFile)) allowed[id] = (allowed[id] ?? 0) + 1;
  const recorded = new Set(lines(recordedFile));
  const faults = [];
  for (const id of recorded) if (!(at[id] > 0) && !still.has(id)) faults.push(`lost: ${id}`);
  let resent = 0;
  for (const [id, n] of Object.entries(at)) {
    if (n - 1 > (allowed[id] ?? 0)) faults.push(`sent ${n} times after ${allowed[id] ?? 0} unacknowledged kill(s): ${id}`);
    resent += n - 1;
  }
  console.log(`plays: ${recorded.size} recorded, ${Object.keys(at).length} at the double, ${still.size} queued, ` +
    `${resent} sent again after a kill; ${all.requests.filter((q) => q.call.startsWith("ReportingService/")).length} ` +
    `report batches, ${all.audioRequests.length} audio requests`);
  for (const f of faults) console.log(f);
  process.exit(faults.length ? 1 : 0);
} else {
  console.error("usage: plays.mjs watch|killed|final ...");
  process.exit(2);
}
