// Default answers of the service double, computed from its in-memory state.
// Each handler takes the request as protobuf JSON and returns the response as
// protobuf JSON. A call without a handler answers an empty response; a seeded
// `responses["Service/Call"]` or a script overrides any handler.
import { Code, ConnectError } from "@connectrpc/connect";
import { createBrowse } from "./browse.mjs";
import { createProvisioning } from "./provisioning.mjs";
import { createReporting } from "./reporting.mjs";
import { createSchedule } from "./schedule.mjs";
import { createStations } from "./station.mjs";

const notFound = (what) => new ConnectError(`${what} not found`, Code.NotFound);
const list = (state, key) => (state[key] ??= []);
const map = (state, key) => (state[key] ??= {});
const now = () => new Date().toISOString();

function session(state, id) {
  const found = map(state, "supportSessions")[id];
  if (!found) throw notFound(`support session ${id}`);
  return found;
}

// The setup account's calls refuse an access token that a test expired
// (`expiredAccessTokens`, token to true), as the service does once an access
// token's life is over; the caller refreshes and tries again.
function requireLiveBearer(state, ctx) {
  const bearer = /^Bearer (.+)$/.exec(ctx?.requestHeader.get("authorization") ?? "");
  if (bearer && map(state, "expiredAccessTokens")[bearer[1]]) {
    throw new ConnectError("access token expired", Code.Unauthenticated);
  }
}

export function createDefaults(double) {
  const s = () => double.state;
  const audio = double.audio;
  const provisioning = createProvisioning(double);
  return {
    // --- DeviceService (plain pairing: pairing.mjs; modern provisioning: provisioning.mjs)
    "DeviceService/StartPairing": (req) =>
      req.modernProvisioning ? provisioning.startPairing(req) : double.pairing.startPairing(req),
    "DeviceService/PollPairing": (req) =>
      req.sessionSecret ? provisioning.pollPairing(req) : double.pairing.pollPairing(req),
    "DeviceService/RegisterDevice": (req) =>
      req.modernProvisioning ? provisioning.registerDevice(req) : double.pairing.registerDevice(req),
    "DeviceService/ListDevices": (req, ctx) => (requireLiveBearer(s(), ctx), {
      devices: list(s(), "devices").filter((d) => !req.zoneId || d.zoneId === req.zoneId),
    }),
    // A player revokes itself with its device token; the setup account removes
    // one with its access token, which the service may find expired.
    "DeviceService/RevokeDevice": (req, ctx) => {
      requireLiveBearer(s(), ctx);
      const device = list(s(), "devices").find((d) => d.id === req.deviceId);
      if (!device) throw notFound(`device ${req.deviceId}`);
      device.status = "DEVICE_STATUS_REVOKED";
      return { device };
    },
    "DeviceService/GetDeviceSetupCapabilities": () => ({
      supportedProtocolVersions: s().setupProtocolVersions ?? [1],
    }),
    "DeviceService/FinalizeDevicePairing": (req) => provisioning.finalizeDevicePairing(req),
    "DeviceService/RecoverDeviceProvisioning": (req) => provisioning.recoverDeviceProvisioning(req),
    "DeviceService/AcknowledgeDeviceProvisioning": (req, ctx) => provisioning.acknowledgeDeviceProvisioning(req, ctx),
    "DeviceService/AttachPlaybackHost": (req, ctx) => provisioning.attachPlaybackHost(req, ctx),

    // --- DeviceGatewayService
    "DeviceGatewayService/PublishState": (req) => {
      list(s(), "publishedStates").push(req.state ?? {});
      return {};
    },
    "DeviceGatewayService/RespondSupportSession": (req) => {
      const found = session(s(), req.sessionId);
      found.state = req.approve ? "SUPPORT_SESSION_STATE_APPROVED" : "SUPPORT_SESSION_STATE_DECLINED";
      if (req.approve) {
        found.approvedScopes = req.approvedScopes ?? [];
        found.approvedAt = now();
      }
      return { session: found };
    },
    "DeviceGatewayService/GetSupportSession": (req) => {
      const found = map(s(), "supportSessions")[req.sessionId];
      return found ? { session: found } : {};
    },
    "DeviceGatewayService/EndSupportSession": (req) => {
      const found = session(s(), req.sessionId);
      found.state = "SUPPORT_SESSION_STATE_ENDED";
      found.endReason = req.reason ?? "SUPPORT_SESSION_END_REASON_UNSPECIFIED";
      found.endedAt = now();
      return { session: found };
    },
    "DeviceGatewayService/ReconcileSupportSession": () => {
      const current = Object.values(map(s(), "supportSessions")).find((x) =>
        ["SUPPORT_SESSION_STATE_PENDING", "SUPPORT_SESSION_STATE_APPROVED", "SUPPORT_SESSION_STATE_ACTIVE",
          "SUPPORT_SESSION_STATE_RESTORING"].includes(x.state));
      return { serverTime: s().serverTime ?? now(), ...(current ? { session: current } : {}) };
    },
    "DeviceGatewayService/PublishCommandResult": (req) => {
      list(s(), "commandResults").push(req.result ?? {});
      return { result: req.result ?? {} };
    },
    "DeviceGatewayService/PublishLogs": (req) => {
      list(s(), "liveLogLines").push(...(req.lines ?? []));
      return { live: s().liveLogs ?? true };
    },
    "DeviceGatewayService/ReportDeviceTelemetryConsent": (req) => {
      s().telemetryConsent = req;
      return {};
    },

    // --- customers, zones, branches
    "CustomerService/GetCustomer": (req, ctx) => {
      requireLiveBearer(s(), ctx);
      const customer = list(s(), "customers").find((c) => c.id === req.customerId);
      if (!customer) throw notFound(`customer ${req.customerId}`);
      return { customer };
    },
    "ZoneService/ListZones": (req, ctx) => (requireLiveBearer(s(), ctx), {
      zones: list(s(), "zones").filter((z) => !req.customerId || z.customerId === req.customerId),
    }),
    "BranchService/ListBranches": (req, ctx) => (requireLiveBearer(s(), ctx), {
      branches: list(s(), "branches").filter((b) => !req.customerId || b.customerId === req.customerId),
    }),

    // --- PlaybackService
    "PlaybackService/AcquirePlaybackSlot": (req) => {
      const sessionId = double.nextId("slot");
      map(s(), "playbackSlots")[sessionId] = req.channelId ?? "";
      return { sessionId };
    },
    "PlaybackService/ReleasePlaybackSlot": (req) => {
      delete map(s(), "playbackSlots")[req.sessionId];
      return {};
    },
    "PlaybackService/GetOfflineLease": (req) => {
      const keys = map(s(), "contentKeys");
      const tracks = (req.trackIds ?? [])
        .map((trackId) => ({ trackId, contentKey: keys[trackId] ?? audio.leaseKey(trackId) }))
        .filter((t) => t.contentKey !== undefined);
      return { lease: { tracks, ...(s().leaseExpiresAt ? { expiresAt: s().leaseExpiresAt } : {}) } };
    },

    // --- CatalogService
    "CatalogService/GetStreamHandle": (req) => ({
      handle: map(s(), "streamHandles")[req.trackId] ?? audio.handle(req.trackId, map(s(), "loudness")[req.trackId]),
    }),
    "CatalogService/GetDownloadHandle": (req) => ({
      handle: map(s(), "downloadHandles")[req.trackId] ?? map(s(), "streamHandles")[req.trackId]
        ?? audio.handle(req.trackId, map(s(), "loudness")[req.trackId]),
    }),
    "CatalogService/GetTrackLoudness": (req) => {
      const known = map(s(), "loudness");
      const loudness = {};
      for (const id of req.trackIds ?? []) if (known[id]) loudness[id] = known[id];
      return { loudness };
    },
    "CatalogService/GetAlbum": (req) => {
      const album = list(s(), "albums").find((a) => a.id === req.albumId);
      if (!album) throw notFound(`album ${req.albumId}`);
      return { album, tracks: map(s(), "albumTracks")[req.albumId] ?? [] };
    },
    "CatalogService/GetArtist": (req) => {
      const artist = list(s(), "artists").find((a) => a.id === req.artistId);
      if (!artist) throw notFound(`artist ${req.artistId}`);
      return { artist, tracks: map(s(), "artistTracks")[req.artistId] ?? [] };
    },

    // --- ChannelService
    "ChannelService/SaveChannel": (req) => {
      const channel = list(s(), "channels").find((c) => c.id === req.channelId);
      if (!channel) throw notFound(`channel ${req.channelId}`);
      channel.saved = true;
      return { channel: double.artwork.channel(channel) };
    },
    "ChannelService/UnsaveChannel": (req) => {
      const channel = list(s(), "channels").find((c) => c.id === req.channelId);
      if (channel) channel.saved = false;
      return {};
    },
    "ChannelService/GetTaxonomy": () => ({ taxonomy: s().taxonomy ?? {} }),
    // Channel and catalogue listings, channels, the explore context (browse.mjs).
    ...createBrowse(double),

    // --- ScheduleService
    ...createSchedule(double),

    // --- StationService (station.mjs)
    ...createStations(double),

    // --- ReportingService
    ...createReporting(double),
    "ReportingService/ReportHealthDiagnosticRun": (req) => double.health.reportRun(req),
    "ReportingService/UploadDiagnosticsBundle": (req) => {
      const bundleId = double.nextId("bundle");
      list(s(), "bundles").push({ bundleId, trigger: req.trigger ?? "", note: req.note ?? "",
        diagnosticRunId: req.diagnosticRunId ?? "", gzip: req.gzip ?? "" });
      return { bundleId };
    },
    "ReportingService/UploadStartupFailureReport": (req) => {
      const bundleId = double.nextId("report");
      list(s(), "startupFailureReports").push({ bundleId, ...req });
      return { bundleId };
    },

    // --- AuthService
    "AuthService/Login": (req) => {
      const account = list(s(), "accounts").find((a) => a.email === req.email && a.password === req.password);
      if (!account) throw new ConnectError("invalid credentials", Code.Unauthenticated);
      const tokens = { accessToken: double.nextId("access"), refreshToken: double.nextId("refresh") };
      map(s(), "refreshTokens")[tokens.refreshToken] = account.email;
      map(s(), "accessTokens")[tokens.accessToken] = account.email;
      return { ...tokens, user: account.user ?? {} };
    },
    "AuthService/Refresh": (req) => {
      const refreshTokens = map(s(), "refreshTokens");
      const email = refreshTokens[req.refreshToken];
      if (email === undefined) throw new ConnectError("refresh token rejected", Code.Unauthenticated);
      delete refreshTokens[req.refreshToken];
      const tokens = { accessToken: double.nextId("access"), refreshToken: double.nextId("refresh") };
      refreshTokens[tokens.refreshToken] = email;
      map(s(), "accessTokens")[tokens.accessToken] = email;
      return tokens;
    },
    "AuthService/Me": (req, ctx) => {
      const bearer = /^Bearer (.+)$/.exec(ctx.requestHeader.get("authorization") ?? "");
      requireLiveBearer(s(), ctx);
      const email = bearer ? map(s(), "accessTokens")[bearer[1]] : undefined;
      const account = list(s(), "accounts").find((a) => a.email === email);
      if (!account) throw new ConnectError("not signed in", Code.Unauthenticated);
      return { user: account.user ?? {} };
    },
    // Support sessions as the support desk runs them (support.mjs).
    ...double.support.handlers,
  };
}
