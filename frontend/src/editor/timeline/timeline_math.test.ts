import { describe, expect, it } from "vitest";
import { dragTransition } from "../model/timeline/edits";
import { pixelsPerSecondAt, rulerStep, followPlayhead } from "../model/timeline/scale";
import { piece } from "../model/timeline/test_pieces";
import type { MediaItem } from "../model/view";
import { draggedFade, draggedGain, draggedItemRange, droppedPieces, gainLabel, operationFor, snapsDuring } from "./drags";
import { beatsOf, snapRange, snapsNow, SnapTargets, type SnapSources } from "./snapping";
import { keptFrom, rowsAfter, rowsOf, withPieces, type Row, type RowItem } from "./rows";
import { RUN_LENGTH, runsOf } from "./row_views";
import { tiersOf } from "./view_math";
import { applyChange } from "../model/overlay";
import { piecesOf } from "../model/timeline/pieces";
import type { EditorView } from "../model/view";
import { wordsView } from "../transcript/test_words";
import { layOut } from "../model/timeline/pieces";
import { isClick, openingZoom, rulerLabel, rulerMarks, wheelZoom, zoomAround } from "./view_math";

// 100 px per second: 6 px is 60 ms.
const PPS = 100;

const sources: SnapSources = {
  lengthMs: 10_000,
  playheadMs: 3_000,
  selection: { start: 500, end: 9_000 },
  pieces: [
    { id: "a", start: 0, end: 4_000 },
    { id: "b", start: 4_000, end: 10_000 },
  ],
  items: [{ id: "logo", start: 2_000, end: 2_500 }],
  markers: [{ id: "m", atMs: 6_000, durationMs: 1_000 }],
  words: [
    { id: "phrase-0", start: 1_200, end: 1_400 },
    { id: "phrase-1", start: 5_000, end: 5_300 },
  ],
  silences: [{ start: 8_000, end: 8_200 }],
  beats: [
    { id: "music", atMs: 7_500 },
    { id: "cue", atMs: 7_700 },
  ],
};

describe("snapping", () => {
  it("gathers every kind of target once, sorted, leaving out the dragged thing's own", () => {
    expect([...SnapTargets.of(sources, { id: null }).times]).toEqual([
      0, 500, 1200, 1400, 2000, 2500, 3000, 4000, 5000, 5300, 6000, 7000, 7500, 7700, 8000, 8200, 9000, 10000,
    ]);
    const own = [...SnapTargets.of(sources, { id: "phrase-1", playhead: true }).times];
    expect(own).not.toContain(5000);
    expect(own).not.toContain(5300);
    expect(own).not.toContain(3000);
    expect([...SnapTargets.of(sources, { id: "cue" }).times]).not.toContain(7700);
    expect([...SnapTargets.of(sources, { id: "logo" }).times]).not.toContain(2500);
  });

  const targets = SnapTargets.of(sources, { id: null });
  it.each([
    { t: 3_059, to: 3_000 },
    { t: 2_940, to: 3_000 },
    { t: 3_061, to: null },
    { t: 7_550, to: 7_500 },
    { t: 7_650, to: 7_700 },
    { t: -50, to: 0 },
  ])("snaps $t to $to within 6 px", ({ t, to }) => {
    expect(targets.nearest(t, PPS)).toBe(to);
  });

  it.each([
    { snapping: true, alt: false, snaps: true },
    { snapping: true, alt: true, snaps: false },
    { snapping: false, alt: true, snaps: true },
    { snapping: false, alt: false, snaps: false },
  ])("with snapping $snapping and Alt $alt", ({ snapping, alt, snaps }) => {
    expect(snapsNow(snapping, alt)).toBe(snaps);
  });

  it.each([
    // A whole move tries both edges and the nearer snap wins.
    { range: { start: 2_000, end: 2_500 }, grip: "whole" as const, by: 980, out: { byMs: 1_000, at: 3_000 } },
    { range: { start: 2_000, end: 2_500 }, grip: "whole" as const, by: 520, out: { byMs: 500, at: 3_000 } },
    { range: { start: 2_000, end: 2_500 }, grip: "end" as const, by: 540, out: { byMs: 500, at: 3_000 } },
    // The target under the edge that stays put is no target: the start's drag stays where the pointer is.
    { range: { start: 2_990, end: 4_000 }, grip: "start" as const, by: 1_000, out: { byMs: 1_000, at: null } },
    { range: { start: 2_000, end: 4_000.3 }, grip: "start" as const, by: 1_990, out: { byMs: 1_990, at: null } },
    { range: { start: 2_000, end: 2_500 }, grip: "start" as const, by: 100, out: { byMs: 100, at: null } },
  ])("snaps a $grip drag of $by ms", ({ range, grip, by, out }) => {
    expect(snapRange(range, grip, by, SnapTargets.of(sources, { id: "logo" }), PPS)).toEqual(out);
  });

  it("leaves a drag alone without targets", () => {
    expect(snapRange({ start: 0, end: 10 }, "whole", 2_995, null, PPS)).toEqual({ byMs: 2_995, at: null });
  });
});

describe("beats", () => {
  it("repeats the bed's beats over its length and maps a cue's beats in its part of the file", () => {
    const beats = beatsOf({
      lengthMs: 7_000,
      bed: { beatsMs: [0, 1_000, 2_500, 3_500], durationMs: 3_000 },
      cues: [{ id: "cue", range: { start: 4_000, end: 5_000 }, fromMs: 10_000, beatsMs: [9_000, 10_200, 10_900, 12_000] }],
    });
    expect(beats).toEqual([
      ...[0, 1_000, 2_500, 3_000, 4_000, 5_500, 6_000, 7_000].map((atMs) => ({ id: "music", atMs })),
      { id: "cue", atMs: 4_200 },
      { id: "cue", atMs: 4_900 },
    ]);
  });

  it("lays the beats out once when the bed's length is unknown", () => {
    expect(beatsOf({ lengthMs: 9_000, bed: { beatsMs: [100, 8_000, 9_500], durationMs: null }, cues: [] }).map((b) => b.atMs)).toEqual([100, 8_000]);
  });
});

describe("ruler and zoom", () => {
  it("steps 10 s at 12 px per second", () => {
    expect(rulerStep(12)).toBe(10_000);
    expect(rulerMarks(0, 30_000, 12)).toEqual([
      { atMs: 0, label: "0s" },
      { atMs: 5_000, label: null },
      { atMs: 10_000, label: "10s" },
      { atMs: 15_000, label: null },
      { atMs: 20_000, label: "20s" },
      { atMs: 25_000, label: null },
      { atMs: 30_000, label: "30s" },
    ]);
  });

  it.each([
    { ms: 1_500, step: 500, label: "1.5s" },
    { ms: 45_000, step: 5_000, label: "45s" },
    { ms: 125_000, step: 5_000, label: "2:05" },
    { ms: 3_725_000, step: 60_000, label: "1:02:05" },
  ])("labels $ms ms with a $step ms step as $label", ({ ms, step, label }) => {
    expect(rulerLabel(ms, step)).toBe(label);
  });

  it("opens a 30-second clip at about 28.5 px per second in a 1,000 px timeline", () => {
    expect(pixelsPerSecondAt(openingZoom(30_000, 1_000))).toBeCloseTo(28.53, 1);
    expect(openingZoom(0, 1_000)).toBe(2);
  });

  it.each([
    { deltaY: -100, deltaMode: 0, zoom: 4 },
    { deltaY: 3, deltaMode: 1, zoom: 2.52 },
    { deltaY: -1, deltaMode: 2, zoom: 5 },
    { deltaY: -10_000, deltaMode: 0, zoom: 9 },
  ])("wheel $deltaY in mode $deltaMode keeps the time under the pointer", ({ deltaY, deltaMode, zoom }) => {
    const before = { zoom: 3, scrollPx: 250 };
    const pointer = 300;
    const at = ((before.scrollPx + pointer) / pixelsPerSecondAt(before.zoom)) * 1000;
    const after = wheelZoom(before.zoom, { deltaY, deltaMode }, 200, before.scrollPx, pointer);
    expect(after.zoom).toBeCloseTo(zoom, 6);
    expect(((after.scrollPx + pointer) / pixelsPerSecondAt(after.zoom)) * 1000).toBeCloseTo(at, 6);
  });

  it("never scrolls before the start when zooming out", () => {
    expect(zoomAround(5, 0, 10, 400).scrollPx).toBe(0);
  });

  it.each([
    { playheadPx: 500, scrollPx: 0, scroll: 0 },
    { playheadPx: 901, scrollPx: 0, scroll: 651 },
    { playheadPx: 100, scrollPx: 300, scroll: 0 },
    { playheadPx: 1_000, scrollPx: 900, scroll: 900 },
  ])("follows a playhead at $playheadPx px", ({ playheadPx, scrollPx, scroll }) => {
    expect(followPlayhead(playheadPx, scrollPx, 1_000)).toBe(scroll);
  });

  it.each([
    { dx: 3, dy: -3, click: true },
    { dx: 4, dy: 0, click: false },
    { dx: 0, dy: -4, click: false },
  ])("a press moved $dx, $dy px is a click: $click", ({ dx, dy, click }) => {
    expect(isClick(dx, dy)).toBe(click);
  });
});

describe("drags", () => {
  it.each([
    { item: "clip", grip: "whole", mode: "trim", pressed: false, op: "pieces", describing: "moving a clip" },
    { item: "clip", grip: "whole", mode: "roll", pressed: false, op: "pieces", describing: "moving a clip" },
    { item: "clip", grip: "whole", mode: "slip", pressed: false, op: "pieces", describing: "slipping a clip" },
    { item: "clip", grip: "whole", mode: "slide", pressed: false, op: "pieces", describing: "sliding a clip" },
    { item: "clip", grip: "start", mode: "trim", pressed: false, op: "pieces", describing: "trimming a clip" },
    { item: "clip", grip: "end", mode: "slip", pressed: false, op: "pieces", describing: "trimming a clip" },
    { item: "clip", grip: "end", mode: "roll", pressed: false, op: "pieces", describing: "rolling a cut" },
    { item: "clip", grip: "whole", mode: "cut", pressed: true, op: "split", describing: "cutting a clip" },
    { item: "clip", grip: "whole", mode: "trim", pressed: true, op: "none" },
    { item: "transition", grip: "transition", mode: "trim", pressed: false, op: "transition", describing: "changing a transition length" },
    { item: "overlay", grip: "whole", mode: "cut", pressed: false, kind: "video", op: "item", describing: "moving b-roll" },
    { item: "overlay", grip: "end", mode: "trim", pressed: false, kind: "text", op: "item", describing: "trimming text" },
    { item: "layer", grip: "start", mode: "roll", pressed: false, kind: "music", op: "item", describing: "trimming music cue" },
    { item: "layer", grip: "whole", mode: "trim", pressed: false, kind: "effect", op: "item", describing: "moving effect" },
    { item: "fade", grip: "fadeOut", mode: "trim", pressed: false, op: "fade", describing: "changing a fade" },
    { item: "phrase", grip: "whole", mode: "slide", pressed: false, op: "caption", describing: "moving a caption" },
    { item: "phrase", grip: "start", mode: "trim", pressed: false, op: "wordTiming" },
  ] as const)("$item $grip in $mode mode (pressed $pressed) asks for $op", (row) => {
    const found = operationFor(row.item, row.grip, row.mode, row.pressed, "kind" in row ? row.kind : "");
    expect(found.op).toBe(row.op);
    expect("describing" in found ? found.describing : undefined).toBe("describing" in row ? row.describing : undefined);
  });

  it("never snaps a slip", () => {
    expect([snapsDuring("clip", "whole", "slip"), snapsDuring("clip", "whole", "slide"), snapsDuring("clip", "start", "slip")]).toEqual([false, true, true]);
  });

  it.each([
    { lengths: [5_000, 5_000], by: 10_000, ms: 2_000 },
    { lengths: [5_000, 1_200], by: 10_000, ms: 1_200 },
    { lengths: [800, 5_000], by: 10_000, ms: 800 },
    { lengths: [5_000, 5_000], by: -10_000, ms: 100 },
  ])("a transition handle dragged $by ms over pieces of $lengths ms stops at $ms", ({ lengths, by, ms }) => {
    const clips = [piece("a", 0, lengths[0]), piece("b", 0, lengths[1], { transition: { kind: "crossfade", ms: 500 } })];
    expect(dragTransition(clips, "b", by)[1].transition?.ms).toBe(ms);
  });

  it.each([
    { current: 500, by: 20_000, length: 30_000, other: 0, ms: 10_000 },
    { current: 500, by: 5_000, length: 4_000, other: 1_000, ms: 3_000 },
    { current: 500, by: -900, length: 4_000, other: 0, ms: 0 },
    { current: 0, by: 10, length: 1_000, other: 2_000, ms: 0 },
  ])("a fade of $current ms dragged $by ms is $ms ms", ({ current, by, length, other, ms }) => {
    expect(draggedFade(current, by, length, other)).toBe(ms);
  });

  it.each([
    { gain: 0, travel: 20, height: 40, db: -18 },
    { gain: 0, travel: -40, height: 40, db: 6 },
    { gain: -3, travel: 0.2, height: 40, db: -3 },
    { gain: -3, travel: 0.4, height: 40, db: -3.5 },
    { gain: -20, travel: 40, height: 40, db: -30 },
  ])("a volume point at $gain dB dragged $travel px is $db dB", ({ gain, travel, height, db }) => {
    expect(draggedGain(gain, travel, height)).toBe(db);
  });

  it("labels volume points with a signed gain", () => {
    expect([gainLabel(1, 2), gainLabel(2, -3.5), gainLabel(3, 0)]).toEqual([
      "Volume point 1, +2.0 dB",
      "Volume point 2, −3.5 dB",
      "Volume point 3, +0.0 dB",
    ]);
  });

  it.each([
    { grip: "whole", by: 7_000, range: { start: 8_000, end: 10_000 } },
    { grip: "whole", by: -3_000, range: { start: 0, end: 2_000 } },
    { grip: "whole", by: 1_010, range: { start: 3_000, end: 5_000 } },
    { grip: "start", by: 5_000, range: { start: 3_960, end: 4_000 } },
    { grip: "start", by: -2_000, range: { start: 1_500, end: 4_000 } },
    { grip: "end", by: -5_000, range: { start: 2_000, end: 2_040 } },
    { grip: "end", by: 9_000, range: { start: 2_000, end: 9_000 } },
  ] as const)("an overlay's $grip dragged $by ms", ({ grip, by, range }) => {
    const limits = { lengthMs: 10_000, frameRate: 25, fileStart: 1_500, fileEnd: 9_000 };
    expect(draggedItemRange({ start: 2_000, end: 4_000 }, grip, by, limits)).toEqual(range);
  });
});

describe("dropping media", () => {
  const file = (state: MediaItem["state"], durationMs: number | null) =>
    ({ id: "m1", path: "/media/b.mp4", state, durationMs }) as MediaItem;
  const clips = [piece("clip-0", 0, 4_000), piece("clip-1", 4_000, 8_000)].map((c, n) => ({ ...c, timelineStartMs: n * 4_000, timelineEndMs: (n + 1) * 4_000 }));

  it.each(["preparing", "fetching", "missing"] as const)("does nothing with a %s file", (state) => {
    expect(droppedPieces(clips, file(state, 3_000), 100)).toBeNull();
  });

  it.each([
    { at: 1_000, order: ["clip-2", "clip-0", "clip-1"] },
    { at: 3_000, order: ["clip-0", "clip-2", "clip-1"] },
    { at: 7_000, order: ["clip-0", "clip-1", "clip-2"] },
  ])("puts a ready file dropped at $at ms before the first piece whose middle is later", ({ at, order }) => {
    const next = droppedPieces(clips, file("ready", null), at)!;
    expect(next.map((c) => c.id)).toEqual(order);
    const added = next.find((c) => c.id === "clip-2")!;
    expect([added.media, added.sourceEndMs - added.sourceStartMs, added.audio.kind, added.speed, added.transition]).toEqual([
      "/media/b.mp4",
      4_000,
      "linked",
      1,
      null,
    ]);
  });
});

describe("rows during a drag of pieces", () => {
  const view = wordsView([[["hello", 0, 400]], [["there", 5_000, 5_400]]], { span: { start: 0, end: 10_000 } });
  const before = layOut([piece("a", 0, 4_000), piece("b", 4_000, 10_000)]);
  const rows = rowsOf({ ...view, sequence: before });

  it("draws the Video row again and keeps every other row and each unchanged piece as it was", () => {
    const next = withPieces(rows, { ...view, sequence: before }, [before[0], { ...before[1], timelineEndMs: 9_000 }]);
    const at = (id: string, from = next) => from.find((r) => r.id === id)!;
    expect(at("video")).not.toBe(at("video", rows));
    expect(at("video").items.map((i) => [i.id, i.start, i.end])).toEqual([
      ["a", 0, 4_000],
      ["b", 4_000, 9_000],
    ]);
    expect(at("video").items[0]).toBe(at("video", rows).items[0]);
    for (const row of next.filter((r) => r.id !== "video")) expect(row).toBe(at(row.id, rows));
    expect(withPieces(rows, { ...view, sequence: before }, before)).toBe(rows);
  });
});

describe("rows after an edit", () => {
  const span = { span: { start: 0, end: 10_000 } };
  const before = rowsOf(wordsView([[["hello", 0, 400]], [["there", 5_000, 5_400]]], span));
  const after = keptFrom(before, rowsOf(wordsView([[["hello", 0, 400]], [["then", 5_000, 5_400]]], span)));
  const at = (id: string, from: Row[]) => from.find((r) => r.id === id)!;

  it("draws again only the caption a correction changed", () => {
    const captions = at("captions", after);
    expect(captions).not.toBe(at("captions", before));
    expect(captions.items[0]).toBe(at("captions", before).items[0]);
    expect(captions.items[1]).not.toBe(at("captions", before).items[1]);
    expect(captions.items[1].label).toContain("then");
    for (const row of after.filter((r) => r.id !== "captions")) expect(row).toBe(at(row.id, before));
  });

  it("keeps the whole rows when nothing changed, and takes new rows as they are", () => {
    const same = rowsOf(wordsView([[["hello", 0, 400]], [["there", 5_000, 5_400]]], span));
    expect(keptFrom(before, same).every((row, n) => row === before[n])).toBe(true);
    expect(keptFrom(null, same)).toBe(same);
  });
});

describe("rows laid out after the last ones", () => {
  const span = { span: { start: 0, end: 10_000 } };
  const view = wordsView([[["hello", 0, 400]], [["there", 5_000, 5_400]]], span);
  const laid = rowsAfter(null, view, piecesOf(view));
  const at = (id: string, from: Row[]) => from.find((r) => r.id === id);
  const cases: { name: string; next: (v: EditorView) => EditorView; kept: string[] }[] = [
    { name: "a corrected word", next: (v) => applyChange(v, { word_text: [{ phrase: 1, word: 0, text: "then" }] }), kept: ["video", "audio"] },
    { name: "a hidden word", next: (v) => applyChange(v, { word_hidden: [{ source_start_ms: 5_000, hidden: true }] }), kept: ["video", "audio"] },
    { name: "no words left", next: (v) => ({ ...v, captions: { ...v.captions, phrases: [] } }), kept: ["video", "audio"] },
    { name: "a renamed project", next: (v) => ({ ...v, project: { ...v.project, name: "Renamed" } }), kept: ["captions", "audio"] },
  ];
  it.each(cases)("after $name: the same rows as laid out afresh, with those it left alone kept", ({ next, kept }) => {
    const changed = next(view);
    const after = rowsAfter(laid, changed, piecesOf(changed));
    expect(after.rows).toEqual(rowsOf(changed));
    for (const id of kept) expect(at(id, after.rows)).toBe(at(id, laid.rows));
  });

  it("keeps the Captions row's unchanged captions, and the whole rows when nothing changed", () => {
    const changed = applyChange(view, { word_text: [{ phrase: 1, word: 0, text: "then" }] });
    const after = rowsAfter(laid, changed, laid.pieces);
    expect(at("captions", after.rows)!.items[0]).toBe(at("captions", laid.rows)!.items[0]);
    expect(at("captions", after.rows)!.items[1].label).toBe("then");
    expect(rowsAfter(laid, { ...view }, laid.pieces).rows).toBe(laid.rows);
  });
});

describe("a row's items in runs", () => {
  const items: RowItem[] = Array.from({ length: RUN_LENGTH * 2 + 5 }, (_, n) => ({
    id: `phrase-${n}`, start: n * 1_000, end: n * 1_000 + 900, label: `word ${n}`, movable: true, kind: "phrase", subKind: "",
  }));
  const first = runsOf(items, []);

  it("holds every item once, in order, and keeps a run whose items are the same objects", () => {
    expect(first.flat()).toEqual(items);
    const changed = items.map((item, n) => (n === RUN_LENGTH + 1 ? { ...item, label: "corrected" } : item));
    const next = runsOf(changed, first);
    expect(next.flat()).toEqual(changed);
    expect(next[0]).toBe(first[0]);
    expect(next[1]).not.toBe(first[1]);
    expect(next[2]).toBe(first[2]);
    expect(runsOf(items.slice(0, -1), first)[2]).not.toBe(first[2]);
  });
});

describe("items that overlap in one row", () => {
  const at = (id: string, start: number, end: number) => ({ id, start, end });
  it.each([
    ["none overlap: the whole row each", [at("a", 0, 1_000), at("b", 1_000, 2_000), at("c", 3_000, 4_000)], null],
    ["two at once: a tier each", [at("a", 0, 2_000), at("b", 1_000, 3_000)], { a: [0, 2], b: [1, 2] }],
    [
      "a third after the first ends takes its tier again",
      [at("b", 500, 3_000), at("a", 0, 1_000), at("c", 1_500, 2_500)],
      { a: [0, 2], b: [1, 2], c: [0, 2] },
    ],
    ["three at once: three tiers", [at("a", 0, 3_000), at("b", 0, 3_000), at("c", 1_000, 2_000)], { a: [0, 3], b: [1, 3], c: [2, 3] }],
  ])("%s", (_, items, wanted) => {
    const tiers = tiersOf(items);
    if (wanted === null) {
      expect(tiers).toBeNull();
      return;
    }
    expect(Object.fromEntries([...tiers!].map(([id, t]) => [id, [t.tier, t.of]]))).toEqual(wanted);
    // No two items that overlap in time share a tier.
    for (const a of items)
      for (const b of items)
        if (a !== b && a.start < b.end && b.start < a.end) expect(tiers!.get(a.id)!.tier).not.toBe(tiers!.get(b.id)!.tier);
  });
});
