// The plays ledger against a stand-in for the double's state: a play that is
// neither acknowledged nor queued is lost, and a play may arrive again only
// after a kill that left it queued once the double had it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { playId } from "../service/reporting.mjs";

const ledger = path.join(path.dirname(fileURLToPath(import.meta.url)), "plays.mjs");
const device = "dev-l";
const play = (n) => ({ trackId: `t-${n}`, sessionId: "s-1", playedAtIso: `2026-01-05T09:00:0${n}.250Z` });
const id = (n) => playId(device, play(n));

// One lane's folder and a double that answers its state with `sends`.
async function lane() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "yosk-plays-"));
  const app = path.join(dir, "app");
  const reporting = path.join(app, "devices", Buffer.from(device).toString("base64url"), "reporting");
  fs.mkdirSync(reporting, { recursive: true });
  const lane = {
    dir, sends: {},
    queue(...plays) {
      fs.writeFileSync(path.join(reporting, "play_log.json"), JSON.stringify({
        lastSeq: 9, plays: plays.map((n, i) => ({ seq: i + 1, payload: play(n) })) }));
    },
    run(cmd) {
      const args = cmd === "watch" ? [] : [String(server.address().port)];
      return new Promise((resolve) => execFile("node", [ledger, cmd, ...args, app, path.join(dir, "recorded"),
        path.join(dir, "allowed"), device], (error, stdout) => resolve({ code: error?.code ?? 0, stdout })));
    },
    close() { server.close(); fs.rmSync(dir, { recursive: true, force: true }); },
  };
  const server = http.createServer((req, res) => {
    res.end(JSON.stringify({ state: { playSends: lane.sends }, requests: [], audioRequests: [] }));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return lane;
}

// Each step: the queue on disk and the double's counts, then a kill (the
// ledger's "killed") or nothing; the final check's faults, "#n" for play n.
const cases = [
  { name: "acknowledged and gone from the queue", steps: [[[1], {}, "kill"], [[], { 1: 1 }]], faults: [] },
  { name: "still queued at the end", steps: [[[1], {}, "kill"], [[1], {}]], faults: [] },
  { name: "recorded, then neither queued nor at the double", steps: [[[1], {}, "kill"], [[], {}]], faults: ["lost: #1"] },
  { name: "sent again after a kill that left it queued at the double",
    steps: [[[1], { 1: 1 }, "kill"], [[], { 1: 2 }]], faults: [] },
  { name: "sent again twice after one such kill",
    steps: [[[1], { 1: 1 }, "kill"], [[], { 1: 3 }]], faults: ["sent 3 times after 1 unacknowledged kill(s): #1"] },
  { name: "sent again without a kill", steps: [[[], { 1: 2 }]], faults: ["sent 2 times after 0 unacknowledged kill(s): #1"] },
  { name: "sent again although the kill came before the double had it",
    steps: [[[1], {}, "kill"], [[], { 1: 2 }]], faults: ["sent 2 times after 0 unacknowledged kill(s): #1"] },
  { name: "only the play that lost its acknowledgement may come again",
    steps: [[[1, 2], { 1: 1 }, "kill"], [[], { 1: 2, 2: 2 }]], faults: ["sent 2 times after 0 unacknowledged kill(s): #2"] },
];

for (const c of cases) {
  test(c.name, async () => {
    const l = await lane();
    try {
      for (const [queued, sends, kill] of c.steps) {
        l.queue(...queued);
        l.sends = Object.fromEntries(Object.entries(sends).map(([n, count]) => [id(n), count]));
        if (kill) assert.equal((await l.run("killed")).code, 0);
      }
      const { code, stdout } = await l.run("final");
      const faults = stdout.split("\n").filter((line) => line && !line.startsWith("plays:"));
      assert.deepEqual(faults, c.faults.map((f) => f.replace(/#(\d)/, (_, n) => id(n))));
      assert.equal(code, c.faults.length ? 1 : 0);
    } finally {
      l.close();
    }
  });
}
