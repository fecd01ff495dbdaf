// The double with a state file: a player paired and a schedule saved in one
// run are there in the next, new ids do not repeat the old ones, and without
// a file the double meets the demo venue.
//   YOSK_SERVICE_DOUBLE_GEN=<gen dir> node --test state_file_test.mjs
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";

const server = path.join(path.dirname(fileURLToPath(import.meta.url)), "server.mjs");
const gen = process.env.YOSK_SERVICE_DOUBLE_GEN;

// A double on a free port, with `stateFile`; resolves once it listens.
function startDouble(stateFile) {
  const child = spawn(process.execPath, [server, "--gen", gen, "--port", "0", "--state-file", stateFile],
    { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise((resolve) => child.once("exit", resolve));
  return new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (chunk) => {
      out += chunk;
      const port = /^port=(\d+)$/m.exec(out)?.[1];
      if (port) {
        resolve({
          call: async (name, body, token) => {
            const headers = { "content-type": "application/json" };
            if (token) headers.authorization = `Device ${token}`;
            const r = await fetch(`http://127.0.0.1:${port}/yosk.music.v1.${name}`,
              { method: "POST", headers, body: JSON.stringify(body) });
            const answer = await r.json();
            if (!r.ok) throw new Error(`${name}: ${JSON.stringify(answer)}`);
            return answer;
          },
          control: async (op, body) => {
            const r = await fetch(`http://127.0.0.1:${port}/control/${op}`,
              { method: "POST", body: JSON.stringify(body ?? {}) });
            return r.json();
          },
          stop: async () => { child.kill("SIGTERM"); return exited; },
        });
      }
    });
    exited.then((code) => reject(new Error(`the double exited (${code}) before it listened`)));
  });
}

async function pair(double) {
  const { pairingSessionId, code } = await double.call("DeviceService/StartPairing", { platform: "linux" });
  await double.control("approvePairing", { code });
  return double.call("DeviceService/PollPairing", { pairingSessionId });
}

const NIGHT = { dowMask: 127, startMinute: 1320, endMinute: 420, channelId: "demo-lounge" };

test("a second double on the same state file knows the first one's players and schedules", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "double-state-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "state.json");

  const first = await startDouble(file);
  const paired = await pair(first);
  assert.equal(paired.zoneName, "Main floor");
  const deviceId = paired.device.id;
  const before = await first.call("ScheduleService/GetSchedule", { deviceId });
  await first.call("ScheduleService/SetSchedule",
    { deviceId, expectedVersion: before.schedule.version, enabled: true, entries: [NIGHT] });
  assert.equal(await first.stop(), 0);

  const second = await startDouble(file);
  t.after(() => second.stop());
  const { schedule } = await second.call("ScheduleService/GetSchedule", { deviceId });
  assert.equal(schedule.enabled, true);
  assert.deepEqual(schedule.entries.map((e) => [e.dowMask, e.startMinute, e.endMinute, e.channelId]),
    [[127, 1320, 420, "demo-lounge"]]);
  assert.equal(BigInt(schedule.version), BigInt(before.schedule.version) + 1n);
  const { state } = await second.control("state");
  assert.deepEqual(state.devices.map((d) => d.id), [deviceId]);
  assert.equal(state.deviceTokens[paired.deviceToken], deviceId);
  const next = await pair(second);
  assert.notEqual(next.device.id, deviceId);
  assert.notEqual(next.deviceToken, paired.deviceToken);
});

test("without a state file the double starts from the demo venue and writes nothing it was not asked to", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "double-state-"));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, "state.json");
  const double = await startDouble(file);
  const { state } = await double.control("state");
  assert.equal(state.zones[0].name, "Main floor");
  assert.equal(await double.stop(), 0);
  assert.equal(fs.existsSync(file), false);
});
