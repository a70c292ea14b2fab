// @vitest-environment node
import type { LaneId } from "./lanes";
import { nudge } from "./nudge";
import { layOut } from "./pieces";
import { paste, rippleDeletePieces, rippleDeleteRange, type TimedLayer, type TimedMarker, type TimedOverlay, type TimelineItems } from "./ripple";
import { piece } from "./test_pieces";

const overlay = (id: string, kind: string, start: number, end: number, fromMs = 0): TimedOverlay => ({ id, kind, range: { start, end }, fromMs });
const layer = (id: string, kind: string, start: number, end: number, fromMs = 0): TimedLayer => ({ id, kind, range: { start, end }, fromMs });
const marker = (id: string, atMs: number, durationMs = 0): TimedMarker => ({ id, atMs, durationMs });
const spans = (items: { id: string; range: { start: number; end: number }; fromMs: number }[]) => items.map((i) => [i.id, i.range.start, i.range.end, i.fromMs]);
const marks = (items: TimedMarker[]) => items.map((m) => [m.id, m.atMs, m.durationMs]);

// Three pieces: a 0..5,000, b 5,000..8,000, c 8,000..12,000.
const timeline = (): TimelineItems => ({
  clips: layOut([piece("a", 0, 5000), piece("b", 10_000, 13_000), piece("c", 20_000, 24_000)]),
  overlays: [overlay("overlay-0", "image", 4000, 6000), overlay("overlay-1", "video", 6000, 9000, 500), overlay("overlay-2", "text", 1000, 2000)],
  layers: [layer("layer-0", "voiceover", 7000, 10_000, 100), layer("layer-1", "effect", 5000, 8000)],
  markers: [marker("marker-0", 9000), marker("marker-1", 6000), marker("marker-2", 4000, 2000), marker("marker-3", 1000, 500), marker("marker-4", 4000, 5000)],
});

describe("ripple deleting pieces", () => {
  it("pulls in what lies after the gap", () => {
    const after = rippleDeletePieces(timeline(), ["b"]);
    expect(after.clips.map((c) => [c.id, c.timelineStartMs, c.timelineEndMs])).toEqual([["a", 0, 5000], ["c", 5000, 9000]]);
    expect(spans(after.overlays)).toEqual([["overlay-0", 4000, 5000, 0], ["overlay-1", 5000, 6000, 2500], ["overlay-2", 1000, 2000, 0]]);
    expect(spans(after.layers)).toEqual([["layer-0", 5000, 7000, 1100]]);
    expect(marks(after.markers)).toEqual([["marker-0", 6000, 0], ["marker-2", 4000, 1000], ["marker-3", 1000, 500], ["marker-4", 4000, 2000]]);
  });

  it.each<[LaneId, string]>([
    ["overlay", "overlay-0"],
    ["broll", "overlay-1"],
  ])("leaves items on a locked %s lane alone", (lane, id) => {
    const before = timeline();
    const after = rippleDeletePieces(before, ["b"], new Set([lane]));
    expect(after.overlays.find((o) => o.id === id)).toBe(before.overlays.find((o) => o.id === id));
  });

  it("deletes several pieces from the latest to the earliest", () => {
    const after = rippleDeletePieces(timeline(), ["a", "c"]);
    expect(after.clips.map((c) => [c.id, c.timelineStartMs, c.timelineEndMs])).toEqual([["b", 0, 3000]]);
    expect(spans(after.overlays)).toEqual([["overlay-0", 0, 1000, 0], ["overlay-1", 1000, 3000, 500]]);
    expect(marks(after.markers)).toEqual([["marker-1", 1000, 0]]);
  });

  it("closes only the length the timeline lost when a transition overlapped", () => {
    const base = timeline();
    const clips = layOut([piece("a", 0, 5000), piece("b", 0, 3000, { transition: { kind: "fade", ms: 1000 } }), piece("c", 0, 4000)]);
    const after = rippleDeletePieces({ ...base, clips, markers: [marker("marker-0", 9000)], overlays: [], layers: [] }, ["b"]);
    expect(marks(after.markers)).toEqual([["marker-0", 7000, 0]]);
  });
});

describe("ripple deleting a range", () => {
  it.each<[string, number, number, (string | number)[][], (string | number)[][] | null]>([
    ["from inside one piece to inside another", 4000, 9000, [["a", 0, 4000], ["c-b", 21_000, 24_000]], [["marker-0", 4000, 0], ["marker-3", 1000, 500]]],
    ["on piece edges", 5000, 8000, [["a", 0, 5000], ["c", 20_000, 24_000]], null],
    ["a point too near an edge moves to it", 5020, 7980, [["a", 0, 5000], ["c", 20_000, 24_000]], null],
    ["Out past the end is clamped", 10_000, 99_999, [["a", 0, 5000], ["b", 10_000, 13_000], ["c", 20_000, 22_000]], null],
  ])("%s", (_name, start, end, clips, markers) => {
    const after = rippleDeleteRange(timeline(), { start, end })!;
    expect(after.clips.map((c) => [c.id, c.sourceStartMs, c.sourceEndMs])).toEqual(clips);
    if (markers) expect(marks(after.markers)).toEqual(markers);
  });

  it.each<[number, number]>([
    [0, 12_000],
    [-50, 99_999],
    [5000, 5000],
  ])("changes nothing when %i..%i keeps all or none", (start, end) => {
    expect(rippleDeleteRange(timeline(), { start, end })).toBeNull();
  });

  it("makes the ids of split halves unique", () => {
    const state = { ...timeline(), clips: layOut([piece("a", 0, 5000), piece("a-b", 0, 5000)]) };
    const after = rippleDeleteRange(state, { start: 2000, end: 3000 })!;
    expect(after.clips.map((c) => c.id)).toEqual(["a", "a-b-b-b", "a-b"]);
  });
});

describe("pasting", () => {
  const clipboard = (more: Partial<TimelineItems> = {}): TimelineItems => ({ clips: [], overlays: [], layers: [], markers: [], ...more });

  it("puts clips after the piece under the playhead and moves what starts after it", () => {
    const result = paste(timeline(), clipboard({ clips: [piece("x", 0, 1000)], markers: [marker("m", 0)] }), 6000);
    expect(result.clips.map((c) => [c.id, c.timelineStartMs])).toEqual([["a", 0], ["b", 5000], ["pasted-clip-0", 8000], ["c", 9000]]);
    expect(spans(result.overlays).slice(0, 2)).toEqual([["overlay-0", 4000, 6000, 0], ["overlay-1", 6000, 9000, 500]]);
    expect(spans(result.layers)).toEqual([["layer-0", 7000, 10_000, 100], ["layer-1", 5000, 8000, 0]]);
    expect(marks(result.markers).slice(0, 2)).toEqual([["marker-0", 10_000, 0], ["marker-1", 6000, 0]]);
    expect(marks(result.markers).at(-1)).toEqual(["pasted-marker-0", 6000, 0]);
    expect(result.selection).toEqual(["clip-2", "marker-5"]);
    expect(result.skipped).toBe(0);
  });

  it("shifts items to start at the playhead, clips them at the end and counts what it skipped", () => {
    const held = clipboard({
      clips: [piece("x", 0, 1000)],
      overlays: [overlay("o1", "image", 2000, 3000), overlay("o2", "text", 2500, 9000), overlay("o3", "video", 4000, 4500)],
      layers: [layer("l1", "music", 2000, 2400)],
      markers: [marker("m1", 2300, 2000), marker("m2", 4300)],
    });
    const result = paste(timeline(), held, 11_610, { locked: new Set(["video", "text"]), frameRate: 25 });
    expect(result.clips.length).toBe(3);
    expect(spans(result.overlays.slice(3))).toEqual([["pasted-overlay-0", 11_600, 12_000, 0]]);
    expect(spans(result.layers.slice(2))).toEqual([["pasted-layer-0", 11_600, 12_000, 0]]);
    expect(marks(result.markers.slice(5))).toEqual([["pasted-marker-0", 11_900, 100]]);
    expect(result.skipped).toBe(4);
    expect(result.selection).toEqual(["overlay-3", "marker-5", "layer-2"]);
  });

  it("names pasted items apart from earlier pastes", () => {
    const once = paste(timeline(), clipboard({ markers: [marker("m", 0)] }), 100);
    const twice = paste(once, clipboard({ markers: [marker("m", 0)] }), 200);
    expect(twice.markers.slice(-2).map((m) => m.id)).toEqual(["pasted-marker-0", "pasted-marker-1"]);
  });
});

describe("nudging", () => {
  const items = () => ({ ...timeline(), phrases: [], lengthMs: 12_000 });

  it.each<[string, Parameters<typeof nudge>[1], number, number | null, number | null, string | null]>([
    ["a marker a frame later", { markers: ["marker-0"] }, 1, 25, 40, "nudging a marker"],
    ["two markers ten frames earlier", { markers: ["marker-3", "marker-0"] }, -10, 25, -400, "nudging 2 markers"],
    ["to the clip's start at most", { markers: ["marker-3"] }, -30, null, -1000, "nudging a marker"],
    ["to the clip's end at most", { overlays: ["overlay-1"] }, 40, null, 3000, "nudging an overlay"],
    ["mixed kinds", { overlays: ["overlay-2"], layers: ["layer-1"] }, 1, null, 100, "nudging 2 items"],
    ["nothing chosen", {}, 1, 25, null, null],
  ])("%s", (_name, choice, frames, rate, by, describing) => {
    const result = nudge(items(), choice, frames, { frameRate: rate });
    expect(result?.byMs ?? null).toBe(by);
    expect(result?.describing ?? null).toBe(describing);
  });

  it("moves nothing past the clip's end", () => {
    expect(nudge({ ...items(), markers: [marker("marker-0", 12_000)] }, { markers: ["marker-0"] }, 1)).toBeNull();
  });

  it("leaves locked lanes out", () => {
    const result = nudge(items(), { overlays: ["overlay-2"], markers: ["marker-3"] }, 1, { locked: new Set(["text"]) });
    expect(result?.describing).toBe("nudging a marker");
    expect(result?.overlays.find((o) => o.id === "overlay-2")?.range).toEqual({ start: 1000, end: 2000 });
    expect(marks(result!.markers).find((m) => m[0] === "marker-3")).toEqual(["marker-3", 1100, 500]);
  });
});
