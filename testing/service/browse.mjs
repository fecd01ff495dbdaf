// Browsing calls of the channel and catalogue services, answered from the
// state: channels filtered by venue, time, mood, vibe, vocals, featured and
// text, in pages; the library scope (saved channels); the explore context
// of the double's clock; tracks by text, genre, mood and vocals; albums and
// artists by text, in pages. A page token is the offset of the page.
import { Code, ConnectError } from "@connectrpc/connect";

const DEFAULT_PAGE_SIZE = 20;

const fold = (text) => String(text ?? "").normalize("NFD").replace(/[\u0300-\u036f]/g, "")
  .replace(/đ/g, "d").replace(/Đ/g, "D").toLowerCase().replace(/[_-]/g, " ");

const has = (values, key) => !key || (values ?? []).includes(key);

// `pageSize` 0 with `allWhenUnsized`: everything (the callers of old).
function paged(items, req, allWhenUnsized) {
  const start = Number(req.pageToken ?? 0) || 0;
  const size = req.pageSize || (allWhenUnsized ? items.length : DEFAULT_PAGE_SIZE);
  const page = items.slice(start, start + size);
  const next = start + size < items.length ? String(start + size) : "";
  return { page, next };
}

function vocalsMatch(vocals, hasVocals) {
  if (vocals === "VOCALS_FILTER_VOCALS") return Boolean(hasVocals);
  if (vocals === "VOCALS_FILTER_INSTRUMENTAL") return !hasVocals;
  return true;
}

// Minute-of-day windows of the four slots.
const SLOTS = [
  { key: "night", start: 0, end: 360 }, { key: "morning", start: 360, end: 660 },
  { key: "midday", start: 660, end: 1020 }, { key: "evening", start: 1020, end: 1260 },
  { key: "night", start: 1260, end: 1440 },
];

function localMinute(now, timezone) {
  const parts = new Intl.DateTimeFormat("en-GB", { timeZone: timezone, hour: "2-digit", minute: "2-digit",
    hourCycle: "h23" }).formatToParts(now);
  const get = (type) => Number(parts.find((p) => p.type === type).value);
  return get("hour") * 60 + get("minute");
}

export function createBrowse(double) {
  const s = () => double.state;
  const list = (key) => (s()[key] ??= []);
  const shown = (c) => double.artwork.channel(c);

  function exploreContext() {
    const explore = s().explore ?? {};
    const now = new Date(Date.now() + (s().serverClockOffsetMs ?? 0));
    const minute = localMinute(now, explore.timezone ?? "UTC");
    const slot = SLOTS.find((w) => minute >= w.start && minute < w.end);
    // The night runs 21:00-06:00 as one slot.
    const start = slot.key === "night" ? 1260 : slot.start;
    const end = slot.key === "night" ? 360 : slot.end;
    const minutesLeft = (((end - minute) % 1440) + 1440) % 1440;
    const endsAt = new Date(now.getTime() + minutesLeft * 60000);
    endsAt.setUTCSeconds(0, 0);
    const venue = explore.venue ?? "";
    const fits = list("channels").filter((c) => has(c.venues, venue) && has(c.times, slot.key));
    const ranked = [...fits.filter((c) => c.featured), ...fits.filter((c) => !c.featured)];
    const customer = list("customers")[0];
    return {
      customerVenueType: explore.customerVenueType ?? venue, venue, timeSlot: slot.key,
      slotStartMinute: start, slotEndMinute: end, slotEndsAt: endsAt.toISOString(),
      ...(ranked[0] ? { lead: shown(ranked[0]) } : {}), alternates: ranked.slice(1, 4).map(shown),
      customerName: explore.customerName ?? customer?.name ?? "",
    };
  }

  return {
    "ChannelService/ListChannels": (req) => {
      let channels = list("channels");
      if (req.scope === "CHANNEL_SCOPE_LIBRARY") channels = channels.filter((c) => c.saved);
      if (req.featuredOnly) channels = channels.filter((c) => c.featured);
      const query = fold(req.query).trim();
      channels = channels.filter((c) => has(c.venues, req.venue) && has(c.times, req.time)
        && has(c.moods, req.mood) && (!req.vibe || c.vibe === req.vibe) && vocalsMatch(req.vocals, c.hasVocals)
        && (!query || [c.name, c.description, c.vibe, ...(c.venues ?? []), ...(c.times ?? []), ...(c.moods ?? [])]
          .some((t) => fold(t).includes(query))));
      const { page, next } = paged(channels, req, true);
      return { channels: page.map(shown), nextPageToken: next, totalSize: channels.length };
    },
    "ChannelService/GetChannel": (req) => {
      const channel = list("channels").find((c) => c.id === req.channelId);
      if (!channel) throw new ConnectError(`channel ${req.channelId} not found`, Code.NotFound);
      return { channel: shown(channel), tracks: s().channelTracks?.[req.channelId] ?? [],
        trackAddedDates: s().channelTrackAddedDates?.[req.channelId] ?? [] };
    },
    "ChannelService/GetExploreContext": () => exploreContext(),

    "CatalogService/ListTracks": (req) => {
      const query = fold(req.query).trim();
      let tracks = list("tracks").filter((t) => (!query || [t.title, t.artist, t.album].some((x) => fold(x).includes(query)))
        && (!req.genre || (t.genres ?? []).includes(req.genre)) && (!req.mood || (t.moods ?? []).includes(req.mood))
        && vocalsMatch(req.vocals, t.hasVocals));
      if (req.pageSize) tracks = tracks.slice(0, req.pageSize);
      return { tracks };
    },
    "CatalogService/ListAlbums": (req) => {
      const query = fold(req.query).trim();
      const albums = list("albums").filter((a) => !query || fold(a.name).includes(query) || fold(a.artist).includes(query));
      const { page, next } = paged(albums, req, false);
      return { albums: page, nextPageToken: next };
    },
    "CatalogService/ListArtists": (req) => {
      const query = fold(req.query).trim();
      const artists = list("artists").filter((a) => !query || fold(a.name).includes(query));
      const { page, next } = paged(artists, req, false);
      return { artists: page, nextPageToken: next };
    },
  };
}
