// The demo account's catalogue: a taxonomy of venues, moods and styles, 48
// tracks by eight artists on sixteen albums, and 30 curated channels across
// venue types, moods, styles and time slots, each with its tracks (and, for
// two in three, its artwork from artwork.mjs). Every
// track has its own tone (catalog_tones.txt, made by the build). demo.mjs
// merges this into the state the double starts with.
import fs from "node:fs";

// YOSK_DOUBLE_CATALOG_TONES names another list of the same files and pitches
// with other lengths (the soak's long tracks), served from its own audio dir.
const TONES = fs.readFileSync(process.env.YOSK_DOUBLE_CATALOG_TONES || new URL("./catalog_tones.txt", import.meta.url), "utf8")
  .split("\n").filter((l) => l && !l.startsWith("#"))
  .map((l) => { const [file, hz, seconds] = l.split("|"); return { file, hz: Number(hz), seconds: Number(seconds) }; });

export const TAXONOMY = {
  venues: [
    { key: "cafe", label: "Café" }, { key: "restaurant", label: "Restaurant" }, { key: "bar", label: "Bar" },
    { key: "spa", label: "Spa" }, { key: "gym", label: "Gym" }, { key: "hotel", label: "Hotel lobby" },
    { key: "retail", label: "Retail store" }, { key: "cafe_bar", label: "Café bar" },
  ],
  moods: [
    { key: "calm", label: "Calm" }, { key: "uplifting", label: "Uplifting" }, { key: "energetic", label: "Energetic" },
    { key: "romantic", label: "Romantic" }, { key: "focused", label: "Focused" }, { key: "happy", label: "Happy" },
  ],
  vibes: [
    { key: "lofi", label: "Lo-fi" }, { key: "jazz", label: "Jazz" }, { key: "acoustic", label: "Acoustic" },
    { key: "deep_house", label: "Deep house" }, { key: "bossa_nova", label: "Bossa nova" },
    { key: "ambient", label: "Ambient" }, { key: "indie_pop", label: "Indie pop" },
  ],
  times: ["morning", "midday", "evening", "night"],
};

// Artist, genre, moods, vocals; each artist has a style and 6 tracks on 2 albums.
const ARTISTS = [
  { id: "ar-linh", name: "Linh Tran Trio", genre: "Jazz", moods: ["Calm", "Romantic"], vocals: false },
  { id: "ar-mira", name: "Mira Sol", genre: "Acoustic", moods: ["Happy", "Uplifting"], vocals: true },
  { id: "ar-saigon", name: "Saigon Lo-fi Club", genre: "Electronic", moods: ["Calm"], vocals: false },
  { id: "ar-nova", name: "Nova Bossa", genre: "Jazz", moods: ["Romantic", "Happy"], vocals: true },
  { id: "ar-deep", name: "Deep Harbour", genre: "Electronic", moods: ["Energetic", "Dark"], vocals: false },
  { id: "ar-ambra", name: "Ambra", genre: "Ambient", moods: ["Calm", "Sad"], vocals: false },
  { id: "ar-paper", name: "Paper Lanterns", genre: "Pop", moods: ["Uplifting", "Happy"], vocals: true },
  { id: "ar-river", name: "River Stone", genre: "Rock", moods: ["Energetic"], vocals: true },
];

const ALBUM_NAMES = [
  ["Blue Hour", "Late Set"], ["Open Windows", "Small Rooms"], ["Rain Tapes", "Night Bus"],
  ["Copacabana Mornings", "Sunday Samba"], ["Harbour Lights", "Pressure"], ["Still Water", "Fog"],
  ["Paper Boats", "Festival"], ["Gravel Roads", "Amplified"],
];

const TITLE_WORDS = ["Morning", "Window", "Lantern", "Harbour", "Velvet", "Cedar", "Lotus", "Amber", "Tide",
  "Street", "Garden", "Echo", "Silk", "Market", "River", "Ember", "Cloud", "Balcony", "Orchid", "Copper",
  "Monsoon", "Terrace", "Willow", "Neon"];

function catalogue() {
  const tracks = [];
  const albums = [];
  const albumTracks = {};
  const artistTracks = {};
  const audio = {};
  ARTISTS.forEach((artist, a) => {
    artistTracks[artist.id] = [];
    ALBUM_NAMES[a].forEach((albumName, b) => {
      const albumId = `al-${artist.id.slice(3)}-${b + 1}`;
      albumTracks[albumId] = [];
      for (let k = 0; k < 3; k++) {
        const n = a * 6 + b * 3 + k;
        const tone = TONES[n];
        const id = `cat-${String(n + 1).padStart(2, "0")}`;
        const track = {
          id, title: `${TITLE_WORDS[n % TITLE_WORDS.length]} ${["Song", "Waltz", "Drift"][k]}`,
          artist: artist.name, album: albumName, durationMs: tone.seconds * 1000,
          genres: [artist.genre], moods: artist.moods, hasVocals: artist.vocals, bpm: 70 + ((n * 7) % 60),
        };
        tracks.push(track);
        albumTracks[albumId].push(track);
        artistTracks[artist.id].push(track);
        audio[id] = { file: tone.file };
      }
      albums.push({ id: albumId, name: albumName, artist: artist.name, trackCount: 3 });
    });
  });
  const artists = ARTISTS.map((a) => ({ id: a.id, name: a.name, trackCount: 6 }));
  return { tracks, albums, albumTracks, artists, artistTracks, audio };
}

// name, venues, moods, vibe, times, vocals, featured, saved, artists whose tracks it holds.
const CHANNELS = [
  ["Morning Espresso", ["cafe", "cafe_bar"], ["uplifting", "happy"], "acoustic", ["morning"], true, true, true, [1, 6]],
  ["Slow Pour", ["cafe"], ["calm"], "lofi", ["morning", "midday"], false, true, false, [2, 5]],
  ["Café Jazz Corner", ["cafe", "restaurant"], ["calm", "romantic"], "jazz", ["midday", "evening"], false, true, false, [0, 3]],
  ["Afternoon Study", ["cafe"], ["focused", "calm"], "lofi", ["midday"], false, false, false, [2]],
  ["Sunny Terrace", ["cafe", "hotel"], ["happy"], "bossa_nova", ["midday"], true, false, false, [3, 1]],
  ["Golden Hour Café", ["cafe_bar"], ["romantic"], "indie_pop", ["evening"], true, false, false, [6, 1]],
  ["Candlelit Dinner", ["restaurant"], ["romantic", "calm"], "jazz", ["evening"], false, true, false, [0, 3]],
  ["Bistro Lunch", ["restaurant"], ["happy"], "bossa_nova", ["midday"], true, false, false, [3]],
  ["Fine Dining", ["restaurant", "hotel"], ["calm"], "ambient", ["evening", "night"], false, false, false, [5, 0]],
  ["Family Brunch", ["restaurant", "cafe"], ["uplifting"], "acoustic", ["morning"], true, false, false, [1, 6]],
  ["Cocktail Hour", ["bar"], ["energetic", "happy"], "deep_house", ["evening"], false, true, false, [4]],
  ["Late Night Lounge", ["bar", "hotel"], ["romantic"], "jazz", ["night"], true, true, false, [3, 0]],
  ["Rooftop Beats", ["bar"], ["energetic"], "deep_house", ["night"], false, false, false, [4, 2]],
  ["Pub Rock", ["bar"], ["energetic"], "", ["evening", "night"], true, false, false, [7]],
  ["Deep Calm", ["spa"], ["calm"], "ambient", ["morning", "midday"], false, true, true, [5]],
  ["Massage Room", ["spa"], ["calm"], "ambient", ["midday", "evening"], false, false, false, [5, 2]],
  ["Sauna Drift", ["spa", "hotel"], ["calm"], "lofi", ["evening"], false, false, false, [2]],
  ["Power Hour", ["gym"], ["energetic"], "deep_house", ["morning", "evening"], false, true, false, [4, 7]],
  ["Cardio Rush", ["gym"], ["energetic", "uplifting"], "indie_pop", ["midday"], true, false, false, [6, 7]],
  ["Cool Down", ["gym", "spa"], ["calm"], "ambient", ["evening"], false, false, false, [5]],
  ["Lobby Welcome", ["hotel"], ["uplifting"], "bossa_nova", ["morning"], false, true, false, [3]],
  ["Hotel Night Desk", ["hotel"], ["calm"], "lofi", ["night"], false, false, false, [2, 5]],
  ["Boutique Browse", ["retail"], ["happy"], "indie_pop", ["midday"], true, true, false, [6]],
  ["Weekend Sale", ["retail"], ["energetic", "happy"], "", ["midday", "evening"], true, false, false, [7, 6]],
  ["Concept Store", ["retail", "cafe_bar"], ["focused"], "deep_house", ["midday"], false, false, false, [4, 2]],
  ["Rainy Day", [], ["calm"], "lofi", [], false, false, false, [2, 5]],
  ["Sing Along", [], ["happy"], "", [], true, false, false, [1, 6]],
  ["Quiet Keys", [], ["focused"], "", ["night"], false, false, false, [0]],
  ["Evening Cafe Bar", ["cafe_bar", "bar"], ["romantic"], "jazz", ["evening"], true, false, false, [3, 0]],
  ["Midnight Café", ["cafe"], ["calm"], "jazz", ["night"], false, false, false, [0, 5]],
];

export function catalogueState(now = new Date()) {
  const { tracks, albums, albumTracks, artists, artistTracks, audio } = catalogue();
  const byArtist = (a) => artistTracks[ARTISTS[a].id];
  const channels = [];
  const channelTracks = {};
  const channelTrackAddedDates = {};
  CHANNELS.forEach(([name, venues, moods, vibe, times, hasVocals, featured, saved, from], i) => {
    const id = `ch-${name.toLowerCase().normalize("NFD").replace(/[\u0300-\u036f]/g, "").replace(/[^a-z0-9]+/g, "-")}`;
    const list = from.flatMap(byArtist);
    // The last two tracks of every third channel are new this week.
    const added = list.map((t, k) => ({ trackId: t.id,
      addedAt: new Date(now.getTime() - (i % 3 === 0 && k >= list.length - 2 ? 2 : 40 + k) * 86400000).toISOString() }));
    const recent = i % 3 === 0 ? 2 : 0;
    channels.push({ id, source: "CHANNEL_SOURCE_SOURCEAUDIO", name,
      description: `${name}: ${moods.join(", ")} music${venues.length ? ` for ${venues.join(" and ").replace(/_/g, " ")}` : ""}.`,
      trackCount: list.length, venues, times, moods, vibe, hasVocals, featured, saved, recentTrackCount: recent,
      // Every third channel has no artwork: its cover is its gradient.
      ...(i % 3 === 2 ? {} : { artworkPath: `/artwork/${id}.png` }) });
    channelTracks[id] = list;
    channelTrackAddedDates[id] = added;
  });
  return { taxonomy: TAXONOMY, tracks, albums, albumTracks, artists, artistTracks, audio, channels, channelTracks,
    channelTrackAddedDates };
}
