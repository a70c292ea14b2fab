// @vitest-environment node
import { stepOf, type EditAction } from "./actions";
import { DERIVING_KEYS, merge, type ClipChange } from "./change";
import { applyChange } from "./overlay";
import { E, P, rows } from "./test_actions";
import { editCases } from "./test_views";
import type { EditorView } from "./view";

/** The view sections each key of a change writes. */
const SECTIONS: Record<string, (keyof EditorView)[]> = {
  title: ["clip"],
  description: ["clip"],
  hashtags: ["clip"],
  markers: ["markers"],
  media: ["media"],
  cover_ms: ["cover"],
  overlays: ["overlays"],
  music: ["audio"],
  remove_music: ["audio"],
  audio_layers: ["audio"],
  mix: ["audio"],
  speech_cleanup: ["audio"],
  captions_enabled: ["captions"],
  caption_placement: ["captions"],
  word_colors: ["captions"],
  word_text: ["captions"],
  word_hidden: ["captions"],
};

const sectionsOf = (change: ClipChange) => [
  ...new Set(
    Object.keys(change)
      .filter((key) => !(DERIVING_KEYS as string[]).includes(key))
      .flatMap((key) => SECTIONS[key] ?? []),
  ),
];

/**
 * The shown value with what only the back end knows of a file the view did not show before (its url,
 * duration and beats) taken from the other value.
 */
function urlsFrom(shown: unknown, after: unknown): unknown {
  if (Array.isArray(shown) && Array.isArray(after)) return shown.map((item, i) => urlsFrom(item, after[i]));
  if (!shown || typeof shown !== "object" || !after || typeof after !== "object") return shown;
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(shown)) {
    const theirs = (after as Record<string, unknown>)[key];
    const unknown =
      ((key === "url" || key === "durationMs") && value === null) ||
      (key === "beatsMs" && Array.isArray(value) && value.length === 0);
    out[key] = unknown ? theirs : urlsFrom(value, theirs);
  }
  return out;
}

describe("a change laid over the view", () => {
  it.each(editCases.map((c) => [c.name, c] as const))("agrees with the back end: %s", (_name, c) => {
    const shown = applyChange(c.before, c.change);
    const sections = sectionsOf(c.change);
    for (const section of sections) expect(urlsFrom(shown[section], c.after[section]), section).toEqual(c.after[section]);
    const cuts = "cuts" in c.change || "restore_cuts" in c.change;
    if (cuts) expect(shown.edit.removals).toEqual(c.after.edit.removals);
    // A retimed word is derived again by the back end, and must stand where the page put it.
    const retimed = "word_timing" in c.change;
    if (retimed) expect(shown.captions.phrases).toEqual(c.after.captions.phrases);
    expect(sections.length > 0 || cuts || retimed, "nothing compared").toBe(true);
  });
});

const step = (view: EditorView, action: EditAction) => {
  const made = stepOf(view, action);
  if (!made) throw new Error(`${action.kind} made no step`);
  return made;
};

describe("sections the change does not touch", () => {
  const untouched = (view: EditorView, shown: EditorView, touched: (keyof EditorView)[]) => {
    for (const key of Object.keys(view) as (keyof EditorView)[])
      if (!touched.includes(key)) expect(shown[key], key).toBe(view[key]);
  };

  it("are the same objects after a one-word change", () => {
    const shown = applyChange(E, step(E, { kind: "correctWord", phrase: 0, word: 0, text: "Wee" }).forward);
    untouched(E, shown, ["captions"]);
    expect(shown.captions.phrases[0].words[0].text).toBe("Wee");
    expect(shown.captions.phrases[0].words[1]).toBe(E.captions.phrases[0].words[1]);
    expect(shown.captions.phrases[1]).toBe(E.captions.phrases[1]);
    for (const key of ["boundaries", "highlights", "look"] as const) expect(shown.captions[key], key).toBe(E.captions[key]);
  });

  it("are the same objects after a one-marker change", () => {
    const markers = [{ ...E.markers[0], name: "Louder" }, E.markers[1]];
    const shown = applyChange(E, step(E, { kind: "markers", markers, describing: "renaming a marker" }).forward);
    untouched(E, shown, ["markers"]);
    expect(shown.markers.map((m) => m.name)).toEqual(["Louder", "Done"]);
  });

  it("is the view itself without a change", () => {
    expect(applyChange(E, null)).toBe(E);
    expect(applyChange(E, {})).toBe(E);
  });
});

describe("laying a change over the view", () => {
  it("recomputes the segments of pending cuts from the span", () => {
    const shown = applyChange(P, { cuts: [{ start_ms: 300, end_ms: 400 }, { start_ms: 600, end_ms: 800 }] });
    expect(shown.edit.segments).toEqual([
      { source: { start: 200, end: 300 }, output: { start: 0, end: 100 } },
      { source: { start: 400, end: 600 }, output: { start: 100, end: 300 } },
      { source: { start: 800, end: 1100 }, output: { start: 300, end: 600 } },
    ]);
    expect(shown.edit.removals.map((r) => r.reason)).toEqual(["by_hand", "by_hand"]);
  });

  it("lets a timeline win over cuts, the removals following from it and keeping their reasons", () => {
    const pieces = step(E, { kind: "sequence", clips: [E.sequence[0]], describing: "deleting" }).forward.sequence!;
    const shown = applyChange(E, { cuts: [{ start_ms: 300, end_ms: 400 }], sequence: pieces });
    expect(shown.sequence.map((c) => [c.id, c.sourceStartMs, c.sourceEndMs])).toEqual([["clip-0", 800, 1100]]);
    expect(shown.edit.removals).toEqual([{ range: { start: 200, end: 800 }, reason: "by_hand" }]);
    const kept = applyChange(E, { sequence: step(E, { kind: "cut", ranges: [{ start: 600, end: 800 }, { start: 900, end: 1000 }] }).forward.sequence! });
    expect(kept.edit.removals).toEqual([
      { range: { start: 600, end: 800 }, reason: "cut" },
      { range: { start: 900, end: 1000 }, reason: "by_hand" },
    ]);
  });

  it("gives a cut with boxes the crop plan of its boxes, and one without the plan it had", () => {
    const piece = { media: null, source_start_ms: 200, source_end_ms: 600, audio: { kind: "linked" as const }, transition: null };
    const boxes = [{ x: 0.25, y: 0.5, zoom: 1 }, { x: 0.75, y: 0.5, zoom: 2 }];
    const boxed = applyChange(P, { sequence: [{ ...piece, framing: { kind: "layout", layout: "split_screen", boxes } }] });
    expect(boxed.sequence[0].framing).toMatchObject({ kind: "layout", boxes, frame: { layout: "split_screen", cropWidth: 1, cropHeight: 1, keyframes: [] } });
    expect((boxed.sequence[0].framing as { frame: { panes: unknown[] } }).frame.panes).toHaveLength(2);

    const view = structuredClone(E);
    const third = view.sequence[2].framing as Extract<EditorView["sequence"][number]["framing"], { kind: "layout" }>;
    delete third.boxes;
    const kept = applyChange(view, { sequence: [{ ...piece, framing: { kind: "layout", layout: "split" } }, { ...piece, framing: { kind: "layout", layout: "grid" } }] });
    expect(kept.sequence.map((c) => (c.framing as { frame: unknown }).frame)).toEqual([third.frame, null]);
  });

  it("shows the engine's framing again when hand framing is handed back", () => {
    const shown = applyChange(E, { restore_framing: true });
    expect(shown.frame.manual).toBeNull();
    expect(shown.follow).toBeNull();
    expect(shown.frame.keyframes).toBe(E.frame.keyframes);
  });

  it("frames by hand over a window of the recording", () => {
    const shown = applyChange(P, { framing: { zoom: 2, keyframes: [{ source_ms: 700, x: 0.5, y: 0.5, punch: 1.5 }] } });
    expect(shown.frame.manual).toEqual({ zoom: 2, keyframes: [{ sourceMs: 700, x: 0.5, y: 0.5, punch: 1.5 }], automatic: "active_speaker" });
    expect(shown.frame.cropWidth).toBeCloseTo(0.1582, 4);
    expect(shown.frame.cropHeight).toBe(0.5);
    expect(shown.frame.keyframes).toHaveLength(1);
    expect(shown.frame.keyframes[0].timeMs).toBe(500);
    expect(shown.frame.keyframes[0].x).toBeCloseTo(0.5 - 0.1582 / 2, 4);
    expect(shown.frame.keyframes[0].y).toBe(0.25);
    expect([shown.frame.panes, shown.frame.frameStrip]).toEqual([[], 0]);
  });

  it("moves a retimed word and its phrase", () => {
    const shown = applyChange(E, { word_timing: [{ source_start_ms: 210, start_shift_ms: 120, end_shift_ms: 80 }] });
    const word = shown.captions.phrases[0].words[0];
    expect([word.range, word.shift]).toEqual([{ start: 130, end: 200 }, { startMs: 120, endMs: 80 }]);
    expect(shown.captions.phrases[0].range).toEqual({ start: 130, end: 410 });
    // "planted" stands at its shift of -40/+20 (90–410): a new shift moves it from there.
    const reset = applyChange(E, { word_timing: [{ source_start_ms: 330, start_shift_ms: 0, end_shift_ms: 400 }] });
    expect(reset.captions.phrases[0].words[1].range).toEqual({ start: 130, end: 790 });
    // The phrase may not pass the next one's start.
    expect(reset.captions.phrases[0].range).toEqual({ start: 10, end: 420 });
  });

  it("holds a placement set by hand for every phrase, none keeping a height of its own", () => {
    const view = structuredClone(E);
    view.captions.phrases[0].placement = 0.4;
    const shown = applyChange(view, { caption_placement: 0.6 });
    expect(shown.captions.placement).toBe(0.6);
    expect(shown.captions.phrases.map((p) => p.placement)).toEqual(shown.captions.phrases.map(() => undefined));
    expect(shown.captions.phrases.map((p) => p.words)).toEqual(view.captions.phrases.map((p) => p.words));
  });

  it("shows a cleared colour as the colour the word is highlighted with", () => {
    const view = structuredClone(E);
    view.captions.phrases[0].words[0].text = "Um,";
    view.captions.highlights = [{ text: "um", color: "#ffff00" }];
    const shown = applyChange(view, { word_colors: [{ phrase: 0, word: 0, color: null }, { phrase: 0, word: 1, color: null }] });
    expect(shown.captions.phrases[0].words.map((w) => w.color)).toEqual(["#ffff00", null]);
  });

  it("shows new music without a url or a duration until the back end answers", () => {
    const shown = applyChange(E, { music: { path: "/new.mp3", gain_db: -6, duck: false, fade_in_ms: 0, fade_out_ms: 0 } });
    expect(shown.audio.music).toMatchObject({ path: "/new.mp3", url: null, durationMs: null, beatsMs: [] });
    const same = applyChange(E, { music: { path: "{dir}/media/bed.mp3", gain_db: -6, duck: false, fade_in_ms: 0, fade_out_ms: 0 } });
    expect(same.audio.music).toMatchObject({ url: E.audio.music!.url, durationMs: 90000, beatsMs: [0, 480, 960] });
  });

  it("keeps each overlay's picture when overlays change places", () => {
    const view = structuredClone(E);
    view.overlays.push({ ...view.overlays[1], id: "overlay-2", path: "/b.png", url: "asset://b" });
    const front = step(view, { kind: "overlays", overlays: [view.overlays[2], view.overlays[0], view.overlays[1]], describing: "bringing to front" });
    const shown = applyChange(view, front.forward);
    expect(shown.overlays.map((o) => [o.id, o.path, o.url])).toEqual([
      ["overlay-0", "/b.png", "asset://b"],
      ["overlay-1", null, null],
      ["overlay-2", "{dir}/media/logo.png", E.overlays[1].url],
    ]);
    const twice = applyChange(view, step(view, { kind: "overlays", overlays: [view.overlays[1], view.overlays[1]], describing: "duplicating" }).forward);
    expect(twice.overlays.map((o) => o.url)).toEqual([E.overlays[1].url, null]);
  });

  it("adds a placeholder for a new media file", () => {
    const shown = applyChange(E, { media: ["{dir}/media/cutaway.mp4", "/clips/b.mp4"] });
    expect(shown.media[0]).toBe(E.media[0]);
    expect(shown.media[1]).toMatchObject({ id: "media-1", kind: "video", name: "b.mp4", state: "preparing", url: null, hasAudio: true, peaks: [], beatsMs: [] });
  });

  it("follows a plan, keeping the review of tracks still followed", () => {
    const plan = { ...E.follow!, targets: [{ ...E.follow!.targets[0], label: null }] };
    const shown = applyChange(E, step(E, { kind: "follow", following: plan, fitTo: null, describing: "following" }).forward);
    expect(shown.follow).toEqual({ ...E.follow, targets: [{ ...E.follow!.targets[0], label: null }] });
    expect(shown.frame.manual).toBeNull();
    const other = applyChange(E, { follow: { ...step(E, { kind: "follow", following: null, fitTo: null, describing: "x" }).backward.follow!, targets: [] } });
    expect(other.follow!.review).toEqual([]);
    expect(applyChange(E, { remove_follow: true }).frame.marker).toBeNull();
  });
});

// What a key of a change writes and a change back must restore. Keys whose view the overlay only
// estimates name the parts it restores exactly: a follow's review, removal reasons, the timeline's
// times and its crop plans come from the view before or from the back end.
type Pick = (v: EditorView) => unknown;
const followPlan: Pick = (v) => v.follow && { ...v.follow, review: undefined, apart: undefined, automatic: undefined };
const RESTORED: Record<string, Pick[]> = {
  ...Object.fromEntries(Object.entries(SECTIONS).map(([key, sections]) => [key, sections.map((s) => (v: EditorView) => v[s])])),
  start_ms: [(v) => v.source],
  end_ms: [(v) => v.source],
  cuts: [(v) => v.edit.removals.map((r) => r.range), (v) => v.edit.segments],
  restore_cuts: [(v) => v.edit.removals.map((r) => r.range)],
  sequence: [
    (v) =>
      v.sequence.map((c) => ({
        ...c,
        timelineStartMs: 0,
        timelineEndMs: 0,
        framing: c.framing.kind === "layout" ? { ...c.framing, frame: null } : c.framing,
      })),
    (v) => v.edit.removals,
  ],
  aspect_ratio: [(v) => v.frame.aspectRatio],
  layout: [followPlan],
  caption_style: [(v) => v.captions.style],
  framing: [(v) => v.frame.manual],
  restore_framing: [(v) => v.frame.manual],
  follow: [followPlan],
  remove_follow: [followPlan],
  filler: [(v) => v.frame.filler],
  remove_filler: [(v) => v.frame.filler],
  word_timing: [(v) => v.captions.phrases],
  caption_boundaries: [(v) => v.captions.boundaries],
  caption_highlights: [(v) => v.captions.highlights],
  caption_look: [(v) => v.captions.look],
};

describe("a step and its way back", () => {
  const changing = rows.filter((r) => r[3] !== null && (r[1] === E || r[1] === P));
  it.each(changing.map((r) => [r[0], r] as const))("%s gives back the view", (_kind, [, view, action]) => {
    const made = step(view, action);
    const there = applyChange(view, made.forward);
    const back = applyChange(there, made.backward);
    const keys = [...new Set([...Object.keys(made.forward), ...Object.keys(made.backward)])];
    for (const key of keys) {
      expect(RESTORED[key], key).toBeDefined();
      for (const pick of RESTORED[key]) expect(urlsFrom(pick(back), pick(view)), key).toEqual(pick(view));
    }
  });
});

describe("merging and laying over", () => {
  const cuts: ClipChange = { cuts: [{ start_ms: 300, end_ms: 400 }, { start_ms: 600, end_ms: 800 }] };
  const pieces: ClipChange = {
    sequence: [
      { media: null, source_start_ms: 200, source_end_ms: 500, audio: { kind: "linked" }, transition: null, framing: { kind: "auto" } },
      { media: null, source_start_ms: 900, source_end_ms: 1100, audio: { kind: "muted" }, transition: { kind: "fade", ms: 100 }, framing: { kind: "fit" }, speed: 2 },
    ],
  };
  const framing: ClipChange = { framing: { zoom: 1.5, keyframes: [{ source_ms: 400, x: 0.4, y: 0.5 }] } };
  const follow: ClipChange = { follow: step(E, { kind: "follow", following: null, fitTo: null, describing: "x" }).backward.follow! };
  const filler: ClipChange = { filler: { path: "{dir}/media/cutaway.mp4", from_ms: 250 } };
  const music: ClipChange = { music: { path: "/new.mp3", gain_db: -3, duck: false, fade_in_ms: 10, fade_out_ms: 20 } };
  const colours = (color: string | null): ClipChange => ({ word_colors: [{ phrase: 0, word: 1, color }, { phrase: 1, word: 0, color: "#00ff00" }] });
  const timing = (start: number, end: number): ClipChange => ({ word_timing: [{ source_start_ms: 330, start_shift_ms: start, end_shift_ms: end }] });

  // What the overlay takes from the view before rather than from the change: removal reasons,
  // the facts of files, segments while a timeline is shown, the engine's crop plan, the drawn marker and a follow's review.
  const comparable = (v: EditorView) => {
    const copy = urlsFrom(structuredClone(v), {}) as EditorView;
    copy.frame = { ...copy.frame, keyframes: [], cropWidth: 0, cropHeight: 0, marker: null };
    copy.edit.removals = copy.edit.removals.map((r) => ({ ...r, reason: "" }));
    if (copy.sequence.length) copy.edit.segments = [];
    if (copy.follow) copy.follow = { ...copy.follow, review: [], automatic: "" };
    if (copy.frame.manual) copy.frame.manual = { ...copy.frame.manual, automatic: "" };
    return copy;
  };

  it.each<[string, EditorView, ClipChange, ClipChange]>([
    ["cuts, then every cut back", P, cuts, { restore_cuts: true }],
    ["every cut back, then cuts", P, { restore_cuts: true }, cuts],
    ["a timeline, then cuts", P, pieces, cuts],
    ["cuts, then a timeline", P, cuts, pieces],
    ["a timeline, then every cut back", P, pieces, { restore_cuts: true }],
    ["hand framing, then handing it back", P, framing, { restore_framing: true }],
    ["handing framing back, then hand framing", E, { restore_framing: true }, framing],
    ["hand framing, then a layout", P, framing, { layout: "grid" }],
    ["following, then a layout", P, follow, { layout: "grid" }],
    ["hand framing, then following", P, framing, follow],
    ["following, then no longer", P, follow, { remove_follow: true }],
    ["no longer following, then following", E, { remove_follow: true }, follow],
    ["a video below, then none", P, filler, { remove_filler: true }],
    ["no video below, then one", E, { remove_filler: true }, filler],
    ["music, then none", E, music, { remove_music: true }],
    ["no music, then music", E, { remove_music: true }, music],
    ["word colours over word colours", E, colours("#ff00ff"), colours(null)],
    ["word texts", E, { word_text: [{ phrase: 0, word: 0, text: "a" }] }, { word_text: [{ phrase: 0, word: 0, text: "b" }, { phrase: 1, word: 0, text: "c" }] }],
    ["hidden words", E, { word_hidden: [{ source_start_ms: 210, hidden: true }] }, { word_hidden: [{ source_start_ms: 210, hidden: false }, { source_start_ms: 820, hidden: true }] }],
    ["a word retimed twice", E, timing(120, 80), timing(-40, 300)],
    ["caption breaks", E, { caption_boundaries: [{ source_start_ms: 820, kind: "join" }] }, { caption_boundaries: [{ source_start_ms: 820, kind: "auto" }, { source_start_ms: 330, kind: "split" }] }],
  ])("%s", (_name, view, a, b) => {
    expect(comparable(applyChange(applyChange(view, a), b))).toEqual(comparable(applyChange(view, merge(a, b))));
  });
});
