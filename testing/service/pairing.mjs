// Plain code pairing and registration of DeviceService, and the approval of
// a code as the dashboard does it (the control op `approvePairing`).
// Sessions live in state.pairingSessions by session id: {pairingSessionId,
// code, expiresAt (ms since the epoch), platform, appVersion, claim?}; a
// seeded state.pairing answers StartPairing and PollPairing outright instead.
import { Code, ConnectError } from "@connectrpc/connect";
import crypto from "node:crypto";

const DEFAULT_LIFETIME_SECONDS = 600;

export function createPairing(double) {
  const s = () => double.state;
  const list = (key) => (s()[key] ??= []);
  const sessions = () => (s().pairingSessions ??= {});
  const live = (session, at = Date.now()) => !session.claim && session.expiresAt > at;

  // A code no live session (plain or modern) holds.
  function freshCode() {
    const taken = new Set([
      ...Object.values(sessions()).filter((p) => live(p)).map((p) => p.code),
      ...Object.values(s().pairings ?? {}).map((p) => p.code),
    ]);
    for (;;) {
      const code = String(crypto.randomInt(100000, 1000000));
      if (!taken.has(code)) return code;
    }
  }

  // A new active device in `zone` with its token, refused when the zone is at
  // its device limit (revoked devices do not count).
  function mintDevice(zoneId, name, platform, appVersion) {
    const zone = list("zones").find((z) => z.id === zoneId);
    const active = list("devices").filter((d) => d.zoneId === zoneId && d.status !== "DEVICE_STATUS_REVOKED");
    if (zone?.maxDevices && active.length >= zone.maxDevices) {
      throw new ConnectError(`zone ${zoneId} has no free device slot`, Code.ResourceExhausted);
    }
    const device = {
      id: double.nextId("device"), zoneId: zoneId ?? "", name: name ?? "", platform: platform ?? "",
      appVersion: appVersion ?? "", status: "DEVICE_STATUS_ACTIVE",
    };
    list("devices").push(device);
    const deviceToken = double.nextId("token");
    (s().deviceTokens ??= {})[deviceToken] = device.id;
    return { device, deviceToken, zoneName: zone?.name ?? "" };
  }

  return {
    startPairing(req) {
      if (s().pairing) {
        const pairing = s().pairing;
        pairing.pairingSessionId ??= double.nextId("pairing");
        pairing.code ??= "123456";
        return { pairingSessionId: pairing.pairingSessionId, code: pairing.code, expiresInSeconds: 600 };
      }
      const lifetime = s().pairingLifetimeSeconds ?? DEFAULT_LIFETIME_SECONDS;
      const session = {
        pairingSessionId: double.nextId("pairing"), code: freshCode(), expiresAt: Date.now() + lifetime * 1000,
        platform: req.platform ?? "", appVersion: req.appVersion ?? "",
      };
      sessions()[session.pairingSessionId] = session;
      return { pairingSessionId: session.pairingSessionId, code: session.code, expiresInSeconds: lifetime };
    },

    pollPairing(req) {
      if (s().pairing) {
        const p = s().pairing;
        return p.claimed
          ? { claimed: true, device: p.device, deviceToken: p.deviceToken, zoneName: p.zoneName }
          : { claimed: false };
      }
      const session = sessions()[req.pairingSessionId];
      if (!session) throw new ConnectError(`pairing session ${req.pairingSessionId} not found`, Code.NotFound);
      if (session.claim) {
        const device = list("devices").find((d) => d.id === session.claim.deviceId);
        return { claimed: true, device, deviceToken: session.claim.deviceToken, zoneName: session.claim.zoneName };
      }
      // An expired session is gone, as an unknown one is; the player's own
      // timer shows the expiry.
      if (!live(session)) throw new ConnectError("pairing code expired", Code.NotFound);
      return { claimed: false };
    },

    registerDevice(req) {
      return mintDevice(req.zoneId, req.deviceName, req.platform, req.appVersion);
    },

    // The control op: claims the live session of `code` into the zone (the
    // first one without `zoneId`). Plain sessions get their device and token
    // now; a modern session gets the approval its next poll reads.
    approve({ code, zoneId, deviceName } = {}) {
      if (typeof code !== "string" || code === "") throw new Error("approvePairing needs a code");
      const zone = zoneId == null ? list("zones")[0] : list("zones").find((z) => z.id === zoneId);
      if (!zone) throw new Error(zoneId == null ? "no zone to pair into" : `zone ${zoneId} not found`);
      const name = deviceName ?? `Player ${code}`;
      const plain = Object.values(sessions()).find((p) => p.code === code && live(p));
      if (plain) {
        const minted = mintDevice(zone.id, name, plain.platform, plain.appVersion);
        plain.claim = { deviceId: minted.device.id, deviceToken: minted.deviceToken, zoneName: minted.zoneName };
        return { pairingSessionId: plain.pairingSessionId, ...minted };
      }
      const modern = Object.values(s().pairings ?? {}).find((p) => p.code === code && !p.approval);
      if (modern) {
        modern.approval = { zoneId: zone.id, deviceName: name };
        return { pairingSessionId: modern.pairingSessionId, approval: modern.approval };
      }
      const known = Object.values(sessions()).some((p) => p.code === code);
      throw new Error(known ? `pairing code ${code} expired or already claimed` : `unknown pairing code ${code}`);
    },

    // The control op `expire` with a code: that code's live session expires now.
    expire(code) {
      const session = Object.values(sessions()).find((p) => p.code === code && live(p));
      if (!session) throw new Error(`no live pairing code ${code}`);
      session.expiresAt = Date.now();
      return { pairingSessionId: session.pairingSessionId };
    },
  };
}
