// What the double holds when it starts, so that the program run against it
// (scripts/run) meets a small venue: a customer with one branch and one zone
// to pair players into, a channel of tone tracks with audio, and a radio
// station whose day plan plays those tones block by block.
// It also holds the browsing catalogue (catalogue.mjs) and tailors the
// explore page to a café in Ho Chi Minh City's time zone.
// Tests begin with `reset`, which forgets it. The files are the tones that
// the build makes (CMakeLists.txt beside this file).
import { catalogueState } from "./catalogue.mjs";

const TONES = [
  { id: "demo-a4", title: "A4 · 440 Hz", durationMs: 4000, file: "tone_440hz_4s.mp3", gainDb: -1.9 },
  { id: "demo-e5", title: "E5 · 660 Hz", durationMs: 4000, file: "tone_660hz_4s.mp3" },
  { id: "demo-a5", title: "A5 · 880 Hz", durationMs: 6000, file: "tone_880hz_6s.mp3" },
  { id: "demo-a3-long", title: "A3 · 220 Hz, one minute", durationMs: 60000, file: "tone_220hz_60s.flac", gainDb: 1.2 },
];

const DEMO_CUSTOMER = "5f0c2a1e-8b7d-4c3a-9e21-6d4b3a2c1f00";
const DEMO_BRANCH = "6a1d3b2f-9c8e-4d4b-8f32-7e5c4b3d2a11";
const DEMO_ZONE = "7b2e4c30-ad9f-4e5c-9043-8f6d5c4e3b22";

export function demoState() {
  const browse = catalogueState();
  const tracks = TONES.map(({ id, title, durationMs }) =>
    ({ id, title, artist: "Yosk Test Tones", album: "Tones", durationMs }));
  const nightTracks = ["demo-a3-long", "demo-a4"].map((id) => tracks.find((t) => t.id === id));
  return {
    // UUID ids, as the modern provisioning answers need them.
    customers: [{ id: DEMO_CUSTOMER, name: "Demo Cafe" }],
    // The venue owner's account, for the host's setup sign-in.
    accounts: [{
      email: "owner@demo-cafe.test", password: "demo-password",
      user: { id: "demo-owner", customerId: DEMO_CUSTOMER, email: "owner@demo-cafe.test", displayName: "Demo owner",
        role: "ROLE_CUSTOMER_ADMIN" },
    }],
    branches: [{ id: DEMO_BRANCH, customerId: DEMO_CUSTOMER, name: "Old Town" }],
    zones: [{ id: DEMO_ZONE, customerId: DEMO_CUSTOMER, branchId: DEMO_BRANCH, name: "Main floor", maxDevices: 5 }],
    tracks: [...tracks, ...browse.tracks],
    channels: [{ id: "demo-lounge", name: "Lounge tones", featured: true, saved: true, trackCount: tracks.length,
      venues: ["cafe"], times: ["morning", "midday", "evening", "night"], moods: ["calm"], vibe: "ambient" },
    { id: "demo-night", name: "Night tones", saved: true, trackCount: nightTracks.length,
      venues: ["cafe"], times: ["night"], moods: ["calm"], vibe: "ambient" },
    ...browse.channels],
    channelTracks: { "demo-lounge": tracks, "demo-night": nightTracks, ...browse.channelTracks },
    channelTrackAddedDates: browse.channelTrackAddedDates,
    taxonomy: browse.taxonomy,
    albums: browse.albums,
    albumTracks: browse.albumTracks,
    artists: browse.artists,
    artistTracks: browse.artistTracks,
    explore: { venue: "cafe", customerVenueType: "cafe", timezone: "Asia/Ho_Chi_Minh" },
    // Every hour of the week, in the venue's zone, so that the demo plays
    // whenever it is set up: the lounge weekdays 07:00-22:00 and a later
    // weekend, and the night tones quieter through each night between.
    zoneSchedules: {
      [DEMO_ZONE]: {
        enabled: true, timezone: "Asia/Ho_Chi_Minh",
        entries: [
          { dowMask: 31, startMinute: 420, endMinute: 1320, channelId: "demo-lounge" },
          { dowMask: 96, startMinute: 540, endMinute: 1380, channelId: "demo-lounge", volume: 70 },
          // Monday to Thursday night, into a weekday morning.
          { dowMask: 15, startMinute: 1320, endMinute: 420, channelId: "demo-night", volume: 50 },
          // Friday night, into Saturday's later morning.
          { dowMask: 16, startMinute: 1320, endMinute: 540, channelId: "demo-night", volume: 50 },
          // Saturday night, into Sunday's.
          { dowMask: 32, startMinute: 1380, endMinute: 540, channelId: "demo-night", volume: 50 },
          // Sunday night, into Monday's early one.
          { dowMask: 64, startMinute: 1380, endMinute: 420, channelId: "demo-night", volume: 50 },
        ],
      },
    },
    audio: { ...Object.fromEntries(TONES.map((t) => [t.id, { file: t.file }])), ...browse.audio },
    stations: [{ id: "demo-radio", name: "Tone radio", description: "Tones by the hour", artworkUrl: "",
      venueTypes: ["cafe"], featured: true, sortOrder: 1, published: true, version: "3", blockCount: 4 }],
    stationPlans: {
      "demo-radio": {
        version: 3,
        timezone: "Asia/Ho_Chi_Minh",
        tracks,
        blocks: [
          { blockId: "night", name: "Night hum", startMinute: 0, minutes: 360, trackIds: ["demo-a3-long"] },
          { blockId: "morning", name: "Morning bells", startMinute: 360, minutes: 360,
            trackIds: ["demo-a4", "demo-e5", "demo-a5"] },
          { blockId: "afternoon", name: "Afternoon", startMinute: 720, minutes: 360,
            trackIds: ["demo-a5", "demo-a4"], sourceChannelIds: ["demo-lounge", "demo-lounge"] },
          { blockId: "evening", name: "Evening", startMinute: 1080, minutes: 360,
            trackIds: ["demo-e5", "demo-a3-long"] },
        ],
      },
    },
    loudness: Object.fromEntries(TONES.filter((t) => t.gainDb !== undefined).map((t) => [t.id,
      { gainDb: t.gainDb, analyzerVersion: 1, measuredAt: "2026-01-01T00:00:00Z" }])),
  };
}
