// Edit actions over the golden views for the model's tests: for every kind, rows that change
// nothing and rows that change something, with the step each makes.
import type { EditAction } from "./actions";
import { goldenView } from "./test_views";
import type { EditorView } from "./view";

// E: every section filled in (a timeline of its own, hand framing, something followed, music).
// P: a plain cut of the recording (segments are what the removals leave of the span).
export const E = goldenView("every-section");
export const P = goldenView("no-audio");

const E_PIECES = [
  { media: null, source_start_ms: 800, source_end_ms: 1100, audio: { kind: "linked" }, transition: null, framing: { kind: "auto" } },
  {
    media: "{dir}/media/cutaway.mp4",
    source_start_ms: 0,
    source_end_ms: 2000,
    audio: { kind: "detached", media: "{dir}/talk.mp4", source_start_ms: 200, source_end_ms: 600, gain_db: -3, fade_in_ms: 100, fade_out_ms: 0 },
    transition: { kind: "fade", ms: 300 },
    framing: { kind: "fill", x: 0.4, y: 0.5 },
    speed: 1.5,
    colour: { exposure: 0.1, warmth: 0.35, look: "warm" },
  },
  {
    media: null,
    source_start_ms: 200,
    source_end_ms: 600,
    audio: { kind: "linked" },
    transition: null,
    framing: { kind: "layout", layout: "split", boxes: [{ x: 0.3, y: 0.5, zoom: 1 }, { x: 0.7, y: 0.5, zoom: 1, shape: 1 }] },
  },
];

const E_FOLLOW = {
  targets: [
    { id: "t1", label: "Host", kind: "face", anchors: [{ source_ms: 300, x: 0.3, y: 0.2, width: 0.2, height: 0.3, corrected: true }], track: "track-1" },
  ],
  range: { start_ms: 200, end_ms: 1100 },
  style: "tight",
  padding: 0.1,
  group: "together",
  show_marker: true,
};

const E_OVERLAYS = [
  {
    kind: "text", path: "", text: "Plant more", size: 0.06, color: "#ffffff", area: { height: 0.14, width: 0.8, x: 0.1, y: 0.35 },
    from_ms: 0, start_ms: 100, end_ms: 600, placement: "rect", corner: null, scale: null, opacity: 1,
    look: { align: "left", background: "#00000080", bold: true, outline: "none", shadow: false, tracking: 0, typeface: "inter", uppercase: false },
    motion: { enter: "fade", exit: "none", ms: 300 },
  },
  {
    kind: "image", path: "{dir}/media/logo.png", text: null, size: null, color: null, area: null,
    from_ms: 0, start_ms: 0, end_ms: 2700, placement: "corner", corner: "top_right", scale: 0.2, opacity: 0.8, look: null,
    framing: { kind: "picture_in_picture", speaker: { height: 0.36, width: 0.36, x: 0.6, y: 0.04 } },
  },
];

const E_LAYERS = [
  {
    kind: "voiceover", path: "{dir}/media/voice.wav", start_ms: 300, end_ms: 2300, from_ms: 0, gain_db: -2, fade_in_ms: 100,
    fade_out_ms: 100, muted: false, envelope: [{ at_ms: 0, gain_db: 0 }, { at_ms: 1000, gain_db: -6 }],
  },
  { kind: "effect", path: "{dir}/media/whoosh.wav", start_ms: 290, end_ms: 800, from_ms: 0, gain_db: 0, fade_in_ms: 0, fade_out_ms: 0, muted: true },
];

const E_MARKERS = [
  { at_ms: 500, duration_ms: 200, name: "Check", description: "Too quiet", category: "sound", notes: [{ at_ms: 510, author: "Ana", text: "Raise it" }] },
  { at_ms: 2400, duration_ms: 0, name: "Done", description: "", category: "general", resolved: true },
];

const E_MUSIC = { path: "{dir}/media/bed.mp3", gain_db: -20, duck: true, fade_in_ms: 500, fade_out_ms: 1000 };
const E_MIX = {
  speech: { gain_db: 0, muted: false },
  voiceover: { gain_db: -1, muted: false },
  music: { gain_db: -3, muted: false },
  effects: { gain_db: 0, muted: true },
};
const E_CLEANUP = { denoise: true, enhance: false, compress: true, normalize: false };
const E_LOOK = { text_color: "#ffffff", highlight_color: "#ffd60a", outline_color: "none", uppercase: true, scale: 1.1, words_per_caption: 3, font_weight: "bold" };

const music = (gainDb: number) => ({ kind: "music" as const, path: "{dir}/media/bed.mp3", gainDb, duck: true, fadeInMs: 500, fadeOutMs: 1000 });
const word = (v: EditorView, phrase: number, index: number) => v.captions.phrases[phrase].words[index];
const withView = (v: EditorView, change: (copy: EditorView) => void) => {
  const copy = structuredClone(v);
  change(copy);
  return copy;
};
const plan = (range: { start: number; end: number } | null) => ({ ...E.follow!, range: range ?? E.follow!.range });

export type Row = [kind: string, view: EditorView, action: EditAction, describing: string | null, forward?: object, backward?: object];

export const rows: Row[] = [
  ["trim", E, { kind: "trim", startMs: 200, endMs: 1100 }, null],
  ["trim", E, { kind: "trim", startMs: 300.4, endMs: 1000 }, "trimming", { start_ms: 300, end_ms: 1000 }, { start_ms: 200, end_ms: 1100 }],
  ["sequence", E, { kind: "sequence", clips: E.sequence, describing: "moving a clip" }, null],
  [
    "sequence", E, { kind: "sequence", clips: [E.sequence[1], E.sequence[0], E.sequence[2]], describing: "moving a clip" },
    "moving a clip", { sequence: [E_PIECES[1], E_PIECES[0], E_PIECES[2]] }, { sequence: E_PIECES },
  ],
  ["media", E, { kind: "media", paths: ["{dir}/media/cutaway.mp4"], clips: null }, null],
  [
    "media", E, { kind: "media", paths: ["{dir}/media/cutaway.mp4", "/b.mp4"], clips: null },
    "adding a file", { media: ["{dir}/media/cutaway.mp4", "/b.mp4"] }, { media: ["{dir}/media/cutaway.mp4"] },
  ],
  ["cut", P, { kind: "cut", ranges: [{ start: 600, end: 800 }] }, null],
  ["cut", P, { kind: "cut", ranges: [{ start: 200, end: 1100 }] }, null],
  [
    "cut", P, { kind: "cut", ranges: [{ start: 300, end: 400.2 }, { start: 600, end: 800 }] },
    "cutting", { cuts: [{ start_ms: 300, end_ms: 400 }, { start_ms: 600, end_ms: 800 }] }, { cuts: [{ start_ms: 600, end_ms: 800 }] },
  ],
  [
    "cut", E, { kind: "cut", ranges: [{ start: 600, end: 800 }, { start: 900, end: 1000 }] }, "cutting",
    {
      sequence: [
        { ...E_PIECES[0], source_end_ms: 900 },
        { ...E_PIECES[0], source_start_ms: 1000 },
        E_PIECES[1],
        E_PIECES[2],
      ],
    },
    { sequence: E_PIECES },
  ],
  ["restoreCuts", withView(P, (v) => (v.edit.removals = [])), { kind: "restoreCuts" }, null],
  ["restoreCuts", P, { kind: "restoreCuts" }, "restoring", { restore_cuts: true }, { cuts: [{ start_ms: 600, end_ms: 800 }] }],
  ["layout", P, { kind: "layout", layout: "active_speaker" }, null],
  ["layout", P, { kind: "layout", layout: "grid" }, "reframing", { layout: "grid" }, { layout: "active_speaker" }],
  // A layout that fell back is undone to the one asked for, which falls back again.
  [
    "layout", withView(P, (v) => Object.assign(v.frame, { fallback: { asked: "split_screen", reason: "too_few_people" } })),
    { kind: "layout", layout: "grid" }, "reframing", { layout: "grid" }, { layout: "split_screen" },
  ],
  ["layout", E, { kind: "layout", layout: "active_speaker" }, "reframing", { layout: "active_speaker" }, { layout: "blurred_background", follow: E_FOLLOW }],
  [
    "layout", withView(E, (v) => (v.follow = null)), { kind: "layout", layout: "active_speaker" }, "reframing",
    { layout: "active_speaker" }, { layout: "active_speaker", framing: { zoom: 1.2, keyframes: [{ source_ms: 300, x: 0.4, y: 0.5 }] } },
  ],
  ["aspectRatio", E, { kind: "aspectRatio", aspectRatio: "9:16" }, null],
  ["aspectRatio", E, { kind: "aspectRatio", aspectRatio: "1:1" }, "reshaping", { aspect_ratio: "1:1" }, { aspect_ratio: "9:16" }],
  ["captionStyle", E, { kind: "captionStyle", style: "spotlight" }, null],
  ["captionStyle", goldenView("empty-document"), { kind: "captionStyle", style: "bold" }, null],
  ["captionStyle", E, { kind: "captionStyle", style: "bold" }, "restyling", { caption_style: "bold" }, { caption_style: "spotlight" }],
  ["captionPlacement", E, { kind: "captionPlacement", placement: 0.72 }, null],
  ["captionPlacement", E, { kind: "captionPlacement", placement: 0.5 }, "moving the captions", { caption_placement: 0.5 }, { caption_placement: 0.72 }],
  [
    "captionPlacement", withView(E, (v) => (v.captions.placement = null)), { kind: "captionPlacement", placement: 0.5 },
    "moving the captions", { caption_placement: 0.5 }, { caption_placement: 0.72 },
  ],
  ["captionsEnabled", E, { kind: "captionsEnabled", enabled: true }, null],
  ["captionsEnabled", E, { kind: "captionsEnabled", enabled: false }, "changing the captions", { captions_enabled: false }, { captions_enabled: true }],
  ["colourWord", E, { kind: "colourWord", phrase: 0, word: 1, color: "#ff0000" }, null],
  ["colourWord", E, { kind: "colourWord", phrase: 5, word: 0, color: "#ff0000" }, null],
  [
    "colourWord", E, { kind: "colourWord", phrase: 0, word: 0, color: "#00ff00" }, "colouring a word",
    { word_colors: [{ phrase: 0, word: 0, color: "#00ff00" }] }, { word_colors: [{ phrase: 0, word: 0, color: null }] },
  ],
  // "flowers" shows the colour of its highlight: that is no colour of its own.
  [
    "colourWord", withView(E, (v) => (word(v, 1, 0).color = "#FFD60A")), { kind: "colourWord", phrase: 1, word: 0, color: "#FFD60A" },
    "colouring a word", { word_colors: [{ phrase: 1, word: 0, color: "#FFD60A" }] }, { word_colors: [{ phrase: 1, word: 0, color: null }] },
  ],
  ["correctWord", E, { kind: "correctWord", phrase: 0, word: 0, text: "We" }, null],
  [
    "correctWord", E, { kind: "correctWord", phrase: 0, word: 0, text: "Wee" }, "correcting a word",
    { word_text: [{ phrase: 0, word: 0, text: "Wee" }] }, { word_text: [{ phrase: 0, word: 0, text: "We" }] },
  ],
  ["overlays", E, { kind: "overlays", overlays: E.overlays, describing: "moving an overlay" }, null],
  [
    "overlays", E, { kind: "overlays", overlays: [E.overlays[1], E.overlays[0]], describing: "bringing to front" },
    "bringing to front", { overlays: [E_OVERLAYS[1], E_OVERLAYS[0]] }, { overlays: E_OVERLAYS },
  ],
  ["framing", P, { kind: "framing", framing: null, describing: "framing by hand" }, null],
  [
    "framing", P, { kind: "framing", framing: { zoom: 1.5, keyframes: [{ sourceMs: 400.4, x: 0.123456, y: 0.5, punch: 1.5 }], automatic: "active_speaker" }, describing: "framing by hand" },
    "framing by hand", { framing: { zoom: 1.5, keyframes: [{ source_ms: 400, x: 0.1235, y: 0.5, punch: 1.5 }] } }, { restore_framing: true },
  ],
  [
    "framing", E, { kind: "framing", framing: null, describing: "letting the engine frame" },
    "letting the engine frame", { restore_framing: true }, { framing: { zoom: 1.2, keyframes: [{ source_ms: 300, x: 0.4, y: 0.5 }] } },
  ],
  ["follow", E, { kind: "follow", following: E.follow, fitTo: null, describing: "following" }, null],
  // A clip with a timeline of its own ignores the fit range.
  ["follow", E, { kind: "follow", following: E.follow, fitTo: { start: 300, end: 900 }, describing: "following" }, null],
  [
    "follow", E, { kind: "follow", following: null, fitTo: null, describing: "no longer following" },
    "no longer following", { remove_follow: true }, { follow: E_FOLLOW },
  ],
  [
    "follow", P, { kind: "follow", following: plan({ start: 300, end: 900 }), fitTo: { start: 300, end: 900 }, describing: "following" },
    "following", { follow: { ...E_FOLLOW, range: { start_ms: 300, end_ms: 900 } }, start_ms: 300, end_ms: 900 },
    { remove_follow: true, start_ms: 200, end_ms: 1100 },
  ],
  ["cover", E, { kind: "cover", atMs: 350 }, null],
  ["cover", withView(E, (v) => (v.cover = null)), { kind: "cover", atMs: 0 }, null],
  ["cover", E, { kind: "cover", atMs: 500 }, "choosing a still", { cover_ms: 500 }, { cover_ms: 350 }],
  ["music", E, music(-20), null],
  ["music", E, music(-10), "changing the music", { music: { ...E_MUSIC, gain_db: -10 } }, { music: E_MUSIC }],
  ["music", P, music(-20), "adding music", { music: E_MUSIC }, { remove_music: true }],
  ["audioLayers", E, { kind: "audioLayers", layers: E.audio.layers, describing: "removing a sound" }, null],
  [
    "audioLayers", E, { kind: "audioLayers", layers: [E.audio.layers[0]], describing: "removing a sound" },
    "removing a sound", { audio_layers: [E_LAYERS[0]] }, { audio_layers: E_LAYERS },
  ],
  ["audioMix", E, { kind: "audioMix", mix: E.audio.mix }, null],
  [
    "audioMix", E, { kind: "audioMix", mix: { ...E.audio.mix, speech: { gainDb: -2, muted: false } } },
    "changing the mix", { mix: { ...E_MIX, speech: { gain_db: -2, muted: false } } }, { mix: E_MIX },
  ],
  ["speechCleanup", E, { kind: "speechCleanup", cleanup: E.audio.cleanup }, null],
  [
    "speechCleanup", E, { kind: "speechCleanup", cleanup: { ...E.audio.cleanup, denoise: false } },
    "cleaning up the speech", { speech_cleanup: { ...E_CLEANUP, denoise: false } }, { speech_cleanup: E_CLEANUP },
  ],
  ["removeMusic", P, { kind: "removeMusic" }, null],
  ["removeMusic", E, { kind: "removeMusic" }, "removing the music", { remove_music: true }, { music: E_MUSIC }],
  ["filler", P, { kind: "filler", filler: null }, null],
  ["filler", E, { kind: "filler", filler: { path: "{dir}/media/cutaway.mp4", fromMs: 1500 } }, null],
  [
    "filler", E, { kind: "filler", filler: { path: "{dir}/media/cutaway.mp4", fromMs: 2000 } }, "moving where the video below starts",
    { filler: { path: "{dir}/media/cutaway.mp4", from_ms: 2000 } }, { filler: { path: "{dir}/media/cutaway.mp4", from_ms: 1500 } },
  ],
  [
    "filler", E, { kind: "filler", filler: { path: "/b.mp4", fromMs: -5 } }, "changing the video below",
    { filler: { path: "/b.mp4", from_ms: 0 } }, { filler: { path: "{dir}/media/cutaway.mp4", from_ms: 1500 } },
  ],
  ["filler", E, { kind: "filler", filler: null }, "taking the video below away", { remove_filler: true }, { filler: { path: "{dir}/media/cutaway.mp4", from_ms: 1500 } }],
  ["filler", P, { kind: "filler", filler: { path: "/b.mp4", fromMs: 0 } }, "putting a video below", { filler: { path: "/b.mp4", from_ms: 0 } }, { remove_filler: true }],
  ["markers", E, { kind: "markers", markers: E.markers, describing: "renaming a marker" }, null],
  [
    "markers", E, { kind: "markers", markers: [{ ...E.markers[0], name: "Louder" }, E.markers[1]], describing: "renaming a marker" },
    "renaming a marker", { markers: [{ ...E_MARKERS[0], name: "Louder" }, E_MARKERS[1]] }, { markers: E_MARKERS },
  ],
  ["hideWords", E, { kind: "hideWords", words: [word(E, 0, 0)], hidden: false }, null],
  [
    "hideWords", E, { kind: "hideWords", words: [word(E, 0, 0), word(E, 1, 0)], hidden: true }, "taking words out of the captions",
    { word_hidden: [{ source_start_ms: 210, hidden: true }, { source_start_ms: 820, hidden: true }] },
    { word_hidden: [{ source_start_ms: 210, hidden: false }, { source_start_ms: 820, hidden: false }] },
  ],
  ["wordTiming", E, { kind: "wordTiming", word: word(E, 0, 1), startShiftMs: -40, endShiftMs: 20.2 }, null],
  [
    "wordTiming", E, { kind: "wordTiming", word: word(E, 0, 1), startShiftMs: 0, endShiftMs: 0 }, "resetting a word’s timing",
    { word_timing: [{ source_start_ms: 330, start_shift_ms: 0, end_shift_ms: 0 }] },
    { word_timing: [{ source_start_ms: 330, start_shift_ms: -40, end_shift_ms: 20 }] },
  ],
  [
    "wordTiming", E, { kind: "wordTiming", word: word(E, 0, 0), startShiftMs: 120, endShiftMs: 80 }, "retiming a word",
    { word_timing: [{ source_start_ms: 210, start_shift_ms: 120, end_shift_ms: 80 }] },
    { word_timing: [{ source_start_ms: 210, start_shift_ms: 0, end_shift_ms: 0 }] },
  ],
  ["captionBoundary", E, { kind: "captionBoundary", word: word(E, 1, 0), to: "split" }, null],
  ["captionBoundary", E, { kind: "captionBoundary", word: word(E, 0, 1), to: "auto" }, null],
  [
    "captionBoundary", E, { kind: "captionBoundary", word: word(E, 1, 0), to: "join" }, "joining captions",
    { caption_boundaries: [{ source_start_ms: 820, kind: "join" }] }, { caption_boundaries: [{ source_start_ms: 820, kind: "split" }] },
  ],
  [
    "captionBoundary", E, { kind: "captionBoundary", word: word(E, 0, 1), to: "split" }, "splitting a caption",
    { caption_boundaries: [{ source_start_ms: 330, kind: "split" }] }, { caption_boundaries: [{ source_start_ms: 330, kind: "auto" }] },
  ],
  ["captionHighlights", E, { kind: "captionHighlights", highlights: [{ text: " flowers ", color: "#ffd60a" }] }, null],
  [
    "captionHighlights", E, { kind: "captionHighlights", highlights: [] }, "changing the highlighted words",
    { caption_highlights: [] }, { caption_highlights: [{ text: "flowers", color: "#ffd60a" }] },
  ],
  ["captionLook", E, { kind: "captionLook", look: E.captions.look }, null],
  [
    "captionLook", E, { kind: "captionLook", look: { ...E.captions.look, scale: 1.2, typeface: "serif" } }, "restyling the captions",
    { caption_look: { ...E_LOOK, scale: 1.2, typeface: "serif" } }, { caption_look: E_LOOK },
  ],
  [
    "batch", E,
    { kind: "batch", describing: "tidying", commands: [{ kind: "cover", atMs: 350 }, { kind: "aspectRatio", aspectRatio: "9:16" }] }, null,
  ],
  [
    "batch", E,
    { kind: "batch", describing: "tidying", commands: [{ kind: "cover", atMs: 350 }, { kind: "aspectRatio", aspectRatio: "1:1" }, { kind: "cover", atMs: 500 }] },
    "tidying", { aspect_ratio: "1:1", cover_ms: 500 }, { aspect_ratio: "9:16", cover_ms: 350 },
  ],
  ["wording", E, { kind: "wording", title: "Why we plant gardens", description: "", hashtags: ["garden"] }, null],
  [
    "wording", E, { kind: "wording", title: "Gardens", description: null, hashtags: ["garden", "spring"] }, "renaming",
    { title: "Gardens", description: null, hashtags: ["garden", "spring"] },
    { title: "Why we plant gardens", description: null, hashtags: ["garden"] },
  ],
];

