// What the double holds when it starts, so that the program run against it
// (scripts/run) meets a small venue: a channel of tone tracks with audio.
// Tests begin with `reset`, which forgets it. The files are the tones that
// the build makes (CMakeLists.txt beside this file).
const TONES = [
  { id: "demo-a4", title: "A4 · 440 Hz", durationMs: 4000, file: "tone_440hz_4s.mp3", gainDb: -1.9 },
  { id: "demo-e5", title: "E5 · 660 Hz", durationMs: 4000, file: "tone_660hz_4s.mp3" },
  { id: "demo-a5", title: "A5 · 880 Hz", durationMs: 6000, file: "tone_880hz_6s.mp3" },
  { id: "demo-a3-long", title: "A3 · 220 Hz, one minute", durationMs: 60000, file: "tone_220hz_60s.flac", gainDb: 1.2 },
];

export function demoState() {
  const tracks = TONES.map(({ id, title, durationMs }) =>
    ({ id, title, artist: "Yosk Test Tones", album: "Tones", durationMs }));
  return {
    tracks,
    channels: [{ id: "demo-lounge", name: "Lounge tones", featured: true, saved: true, trackCount: tracks.length }],
    channelTracks: { "demo-lounge": tracks },
    audio: Object.fromEntries(TONES.map((t) => [t.id, { file: t.file }])),
    loudness: Object.fromEntries(TONES.filter((t) => t.gainDb !== undefined).map((t) => [t.id,
      { gainDb: t.gainDb, analyzerVersion: 1, measuredAt: "2026-01-01T00:00:00Z" }])),
  };
}
