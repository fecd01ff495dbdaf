// The support desk: it opens (requests), extends and ends support sessions on
// a player and sends their commands over the player's gateway stream
// (control ops support/request, support/extend, support/end,
// support/command). Sessions live in state.supportSessions by id, in the
// JSON form of the SupportSession message. Approving a request activates it:
// the desk sends SUPPORT_SESSION_ACTIVATED, and the player's activation
// report (a command result without command id) makes the session active.
const COMMAND_LIFETIME_MS = 60_000;
// Issued a little before it is sent: the player's estimate of this clock
// trails it by the reconcile's round trip.
const ISSUE_LEAD_MS = 1_000;

export function createSupport(double) {
  const s = () => double.state;
  const sessions = () => (s().supportSessions ??= {});
  const iso = (ms) => new Date(ms).toISOString();

  // The client instance id the player subscribed with.
  function clientOf(player) {
    const subscribe = [...double.requests].reverse().find((r) => r.call === "DeviceGatewayService/Subscribe" &&
      (player === undefined || r.headers.authorization === `Device ${player}` ||
        s().deviceTokens?.[r.headers.authorization?.replace(/^Device /, "")] === player));
    return subscribe?.request?.clientInstanceId ?? "";
  }

  function send(session, type, extra = {}) {
    const at = Date.now();
    const command = {
      type, origin: "COMMAND_ORIGIN_YOSK_SUPPORT", commandId: double.nextId("support-command"),
      supportSessionId: session.id, targetClientInstanceId: session.clientInstanceId,
      issuedAt: iso(at - ISSUE_LEAD_MS), expiresAt: iso(at + COMMAND_LIFETIME_MS),
      requestedSupportScopes: session.approvedScopes?.length ? session.approvedScopes : session.requestedScopes,
      ...extra,
    };
    double.control("push", { player: session.player, commands: [command] });
    return command;
  }

  const handlers = {
    "DeviceGatewayService/RespondSupportSession": (req) => {
      const found = sessions()[req.sessionId];
      if (!found) throw new Error(`support session ${req.sessionId}`);
      if (req.approve) {
        found.state = "SUPPORT_SESSION_STATE_APPROVED";
        found.approvedScopes = req.approvedScopes ?? [];
        found.approvedAt = iso(Date.now());
        setImmediate(() => send(found, "COMMAND_TYPE_SUPPORT_SESSION_ACTIVATED"));
      } else {
        found.state = "SUPPORT_SESSION_STATE_DECLINED";
        found.endReason = "SUPPORT_SESSION_END_REASON_CONSENT_WITHDRAWN";
        found.endedAt = iso(Date.now());
      }
      return { session: found };
    },
    "DeviceGatewayService/PublishCommandResult": (req) => {
      const result = req.result ?? {};
      (s().commandResults ??= []).push(result);
      const found = sessions()[result.supportSessionId];
      if (found && !result.commandId && found.state === "SUPPORT_SESSION_STATE_APPROVED") {
        found.state = "SUPPORT_SESSION_STATE_ACTIVE";
        found.expiresAt = iso(Date.now() + (found.requestedDurationSeconds ?? 1800) * 1000);
      }
      return { result };
    },
  };

  function control(op, body) {
    switch (op) {
      case "request": {
        const now = Date.now();
        const session = {
          id: body.sessionId ?? double.nextId("support-session"),
          deviceId: body.deviceId ?? s().deviceTokens?.[body.player] ?? body.player ?? "",
          state: "SUPPORT_SESSION_STATE_PENDING",
          requestedScopes: body.scopes ?? ["SUPPORT_SESSION_SCOPE_PLAYBACK_CONTROL"],
          approvedScopes: [],
          requestedAt: iso(now),
          expiresAt: iso(now + (body.expiresInSeconds ?? 300) * 1000),
          requesterDisplayName: body.requester ?? "Yosk Support",
          reasonCategory: body.reasonCategory ?? "SUPPORT_SESSION_REASON_CATEGORY_PLAYBACK",
          note: body.note ?? "",
          requestedDurationSeconds: body.durationSeconds ?? 1800,
        };
        Object.defineProperty(session, "player", { value: body.player, enumerable: false, writable: true });
        Object.defineProperty(session, "clientInstanceId", {
          value: body.clientInstanceId ?? clientOf(body.player), enumerable: false, writable: true });
        sessions()[session.id] = session;
        const command = send(session, "COMMAND_TYPE_REQUEST_SUPPORT_SESSION");
        return { session, command };
      }
      case "extend": {
        const session = sessions()[body.sessionId];
        if (!session) throw new Error(`support session ${body.sessionId}`);
        session.expiresAt = iso(Date.parse(session.expiresAt) + (body.seconds ?? 600) * 1000);
        return { session };
      }
      case "end": {
        // Restoring first, so that the player hands its playback back.
        const session = sessions()[body.sessionId];
        if (!session) throw new Error(`support session ${body.sessionId}`);
        session.state = body.restore === false ? "SUPPORT_SESSION_STATE_ENDED" : "SUPPORT_SESSION_STATE_RESTORING";
        session.endReason = body.reason ?? "SUPPORT_SESSION_END_REASON_NORMAL";
        session.endedAt = iso(Date.now());
        const command = send(session, "COMMAND_TYPE_END_SUPPORT_SESSION");
        return { session, command };
      }
      case "command": {
        const session = sessions()[body.sessionId];
        if (!session) throw new Error(`support session ${body.sessionId}`);
        return { command: send(session, body.type, body.fields ?? {}) };
      }
      default:
        throw new Error(`unknown support operation ${op}`);
    }
  }

  return { handlers, control };
}
