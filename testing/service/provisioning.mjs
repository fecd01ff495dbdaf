// The modern provisioning calls of DeviceService, as the service answers
// them: a player's device token never travels in the clear, only sealed to
// the operation's recovery key (a compact JWE: RSA-OAEP-256, A256GCM, kid =
// the operation id), beside the verified customer, zone and branch.
// Operations live in state.provisioning (by operation id text), pairing
// sessions in state.pairings (by session id); a test approves a pairing by
// seeding pairings[id].approval = {zoneId, deviceName}, and shortens the
// codes' life by seeding pairingLifetimeSeconds.
import { Code, ConnectError } from "@connectrpc/connect";
import crypto from "node:crypto";
import { CompactEncrypt } from "jose";

const fail = (message, code) => new ConnectError(message, code);
const bytesOf = (b64) => Buffer.from(b64 ?? "", "base64");
const b64 = (buf) => Buffer.from(buf).toString("base64");
const b64url = (buf) => Buffer.from(buf).toString("base64url");

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
const uuidText = (buf) => {
  const h = buf.toString("hex");
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
};
const uuidBytes64 = (text) => {
  if (!UUID.test(text ?? "")) throw fail("stored id is not a UUID", Code.Internal);
  return b64(Buffer.from(text.replaceAll("-", ""), "hex"));
};

function operationIdOf(b64value) {
  const id = bytesOf(b64value);
  if (id.length !== 16 || (id[6] & 0xf0) !== 0x40 || (id[8] & 0xc0) !== 0x80) {
    throw fail("operation_id must be a version-4 UUID", Code.InvalidArgument);
  }
  return uuidText(id);
}

function requireSize(b64value, size, name) {
  if (bytesOf(b64value).length !== size) throw fail(`${name} must contain ${size} bytes`, Code.InvalidArgument);
}

function checkInput(input) {
  if (!input) throw fail("modern_provisioning is required", Code.InvalidArgument);
  const operationId = operationIdOf(input.operationId);
  requireSize(input.recoverySecret, 32, "recovery_secret");
  const host = input.hostAttachment ?? {};
  requireSize(host.hostId, 16, "host_id");
  requireSize(host.installationSecret, 32, "installation_secret");
  if (!host.hostName) throw fail("host_name is required", Code.InvalidArgument);
  let publicKey;
  try {
    publicKey = crypto.createPublicKey({ key: bytesOf(input.recoveryPublicKey), format: "der", type: "spki" });
  } catch {
    throw fail("recovery_public_key is not an RSA public key", Code.InvalidArgument);
  }
  if (publicKey.asymmetricKeyType !== "rsa") throw fail("recovery_public_key is not an RSA public key", Code.InvalidArgument);
  return { operationId, publicKey };
}

// Sealed with the JOSE library, not by hand, so that the app's receipt
// checks meet receipts as a standard implementation makes them.
async function sealToken(token, publicKey, operationId) {
  return new CompactEncrypt(new TextEncoder().encode(token))
    .setProtectedHeader({ alg: "RSA-OAEP-256", enc: "A256GCM", kid: operationId })
    .encrypt(publicKey);
}

export function createProvisioning(double) {
  const s = () => double.state;
  const operations = () => (s().provisioning ??= {});
  const pairings = () => (s().pairings ??= {});
  const list = (key) => (s()[key] ??= []);

  function customerContext(zoneId) {
    const zone = list("zones").find((z) => z.id === zoneId);
    if (!zone) throw fail(`zone ${zoneId} not found`, Code.NotFound);
    const branch = list("branches").find((b) => b.id === zone.branchId) ?? {};
    const customer = list("customers").find((c) => c.id === zone.customerId) ?? {};
    return {
      zone,
      context: {
        customerId: uuidBytes64(zone.customerId), customerName: customer.name ?? "",
        zoneId: uuidBytes64(zone.id), maxDevices: zone.maxDevices ?? 0, zoneName: zone.name ?? "",
        branchId: uuidBytes64(zone.branchId), branchName: branch.name ?? "",
      },
    };
  }

  function status(op) {
    const out = { operationId: b64(Buffer.from(op.operationId.replaceAll("-", ""), "hex")), state: op.state };
    if (op.approval) {
      out.authorizedCustomerContext = customerContext(op.approval.zoneId).context;
      out.authorizedDeviceName = op.approval.deviceName;
    }
    return out;
  }

  // Creates the player in the zone and seals its token to the operation's key.
  async function commit(op, zoneId, deviceName, platform, appVersion) {
    const { zone, context } = customerContext(zoneId);
    const active = list("devices").filter((d) => d.zoneId === zone.id && d.status !== "DEVICE_STATUS_REVOKED");
    if (zone.maxDevices && active.length >= zone.maxDevices) {
      throw fail(`zone ${zone.id} has no free device slot`, Code.ResourceExhausted);
    }
    const device = {
      id: double.nextId("device"), zoneId: zone.id, name: deviceName ?? "", platform: platform ?? "",
      appVersion: appVersion ?? "", status: "DEVICE_STATUS_ACTIVE",
    };
    list("devices").push(device);
    op.deviceId = device.id;
    op.deviceToken = `ydt_${b64url(crypto.randomBytes(32))}`;
    op.state = "PROVISIONING_OPERATION_STATE_COMMITTED_UNACKNOWLEDGED";
    op.context = context;
    op.receipt = await sealToken(op.deviceToken, crypto.createPublicKey({
      key: bytesOf(op.recoveryPublicKey), format: "der", type: "spki" }), op.operationId);
  }

  function receiptAnswer(op) {
    const device = list("devices").find((d) => d.id === op.deviceId);
    return { device, encryptedDeviceToken: op.receipt, provisioningStatus: status(op), customerContext: op.context };
  }

  function newOperation(input, kind) {
    const { operationId } = checkInput(input);
    if (operations()[operationId]) throw fail(`operation ${operationId} already exists`, Code.AlreadyExists);
    const op = {
      operationId, kind, state: "PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION",
      recoverySecret: input.recoverySecret, recoveryPublicKey: input.recoveryPublicKey,
      hostId: input.hostAttachment.hostId, hostName: input.hostAttachment.hostName,
    };
    operations()[operationId] = op;
    return op;
  }

  function sessionOf(req) {
    const session = pairings()[req.pairingSessionId];
    if (!session) throw fail(`pairing session ${req.pairingSessionId} not found`, Code.NotFound);
    if (!crypto.timingSafeEqual(bytesOf(session.sessionSecret), bytesOf(req.sessionSecret).length === 32
      ? bytesOf(req.sessionSecret) : Buffer.alloc(32, 0xff))) {
      throw fail("pairing session secret does not match", Code.PermissionDenied);
    }
    return session;
  }

  return {
    // The earlier single-player install adopted into a host, as the player
    // its device token names; the attachment is kept by device id.
    attachPlaybackHost(req, ctx) {
      const { deviceId } = double.playerOf(ctx);
      const device = list("devices").find((d) => d.id === deviceId);
      if (!device) throw fail("device token not recognised", Code.Unauthenticated);
      const host = req.hostAttachment ?? {};
      requireSize(host.hostId, 16, "host_id");
      requireSize(host.installationSecret, 32, "installation_secret");
      (s().hostAttachments ??= {})[device.id] = { hostId: host.hostId, hostName: host.hostName ?? "" };
      return { device, customerContext: customerContext(device.zoneId).context };
    },
    startPairing(req) {
      const op = newOperation(req.modernProvisioning, "pairing");
      const sessionId = double.nextId("pairing");
      pairings()[sessionId] = {
        pairingSessionId: sessionId, code: String(100000 + (double.counter * 7919) % 900000),
        sessionSecret: b64(crypto.randomBytes(32)), operationId: op.operationId,
      };
      const session = pairings()[sessionId];
      return {
        pairingSessionId: sessionId, code: session.code, expiresInSeconds: s().pairingLifetimeSeconds ?? 600,
        sessionSecret: session.sessionSecret,
        provisioningStatus: status(op),
      };
    },
    pollPairing(req) {
      const session = sessionOf(req);
      const op = operations()[session.operationId];
      if (session.approval && op.state === "PROVISIONING_OPERATION_STATE_PENDING_AUTHORIZATION") {
        op.approval = session.approval;
        op.state = "PROVISIONING_OPERATION_STATE_GRANT_AUTHORIZED";
      }
      return { claimed: Boolean(op.approval), provisioningStatus: status(op) };
    },
    async registerDevice(req) {
      const op = newOperation(req.modernProvisioning, "registration");
      try {
        await commit(op, req.zoneId, req.deviceName, req.platform, req.appVersion);
      } catch (error) {
        delete operations()[op.operationId];
        throw error;
      }
      return { ...receiptAnswer(op), zoneName: op.context.zoneName };
    },
    async finalizeDevicePairing(req) {
      const operationId = operationIdOf(req.operationId);
      const op = operations()[operationId];
      if (!op || op.kind !== "pairing") throw fail(`operation ${operationId} not found`, Code.NotFound);
      const session = Object.values(pairings()).find((p) => p.operationId === operationId);
      sessionOf({ pairingSessionId: session.pairingSessionId, sessionSecret: req.sessionSecret });
      if (!crypto.timingSafeEqual(bytesOf(op.recoverySecret), bytesOf(req.recoverySecret).length === 32
        ? bytesOf(req.recoverySecret) : Buffer.alloc(32, 0xff))) {
        throw fail("recovery secret does not match", Code.PermissionDenied);
      }
      if (bytesOf(req.hostAttachment?.hostId).compare(bytesOf(op.hostId)) !== 0) {
        throw fail("host does not match the pairing", Code.PermissionDenied);
      }
      requireSize(req.hostAttachment?.installationSecret, 32, "installation_secret");
      if (op.state === "PROVISIONING_OPERATION_STATE_GRANT_AUTHORIZED") {
        await commit(op, op.approval.zoneId, op.approval.deviceName, "windows", "");
      } else if (!op.receipt) {
        throw fail("pairing is not approved", Code.FailedPrecondition);
      }
      return receiptAnswer(op);
    },
    recoverDeviceProvisioning(req) {
      const operationId = operationIdOf(req.operationId);
      const op = operations()[operationId];
      if (!op) return {};
      if (!crypto.timingSafeEqual(bytesOf(op.recoverySecret), bytesOf(req.recoverySecret).length === 32
        ? bytesOf(req.recoverySecret) : Buffer.alloc(32, 0xff))) {
        throw fail("recovery secret does not match", Code.PermissionDenied);
      }
      if (!op.receipt || op.state !== "PROVISIONING_OPERATION_STATE_COMMITTED_UNACKNOWLEDGED") {
        return { provisioningStatus: status(op) };
      }
      return receiptAnswer(op);
    },
    acknowledgeDeviceProvisioning(req, ctx) {
      const operationId = operationIdOf(req.operationId);
      const op = operations()[operationId];
      if (!op || !op.deviceToken) throw fail(`operation ${operationId} not found`, Code.NotFound);
      if (ctx?.requestHeader.get("authorization") !== `Device ${op.deviceToken}`) {
        throw fail("acknowledgement needs the provisioned device's token", Code.Unauthenticated);
      }
      if (op.state === "PROVISIONING_OPERATION_STATE_COMMITTED_UNACKNOWLEDGED") {
        op.state = "PROVISIONING_OPERATION_STATE_ACKNOWLEDGED";
      }
      return { provisioningStatus: status(op) };
    },
  };
}
