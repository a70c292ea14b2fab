// @vitest-environment node
import { goldenViews } from "../../../testing/editor_views";
import {
  clip_length,
  layOut,
  pieceAt,
  piecesOf,
  piecesToPlay,
  recordingTime,
  timelineRangesOf,
  transitionAt,
  type ColourGrade,
  type PiecesView,
  type SequenceClip,
} from "./pieces";
import { piece } from "./test_pieces";

const golden = (name: string) => JSON.parse(goldenViews.find((v) => v.name === name)!.text) as PiecesView;


describe("laying out pieces", () => {
  it.each<[string, SequenceClip[], [number, number][]]>([
    ["a dissolve overlaps the piece before", [piece("a", 0, 4000), piece("b", 0, 3000, { transition: { kind: "dissolve", ms: 500 } })], [[0, 4000], [3500, 6500]]],
    ["speed 2 halves the length", [piece("a", 0, 10_000, { speed: 2 })], [[0, 5000]]],
    ["a transition longer than its piece", [piece("a", 0, 1000), piece("b", 0, 300, { transition: { kind: "fade", ms: 800 } })], [[0, 1000], [700, 1000]]],
    ["a transition on the first piece", [piece("a", 0, 1000, { transition: { kind: "fade", ms: 500 } })], [[0, 1000]]],
    ["lengths are whole", [piece("a", 0, 1000, { speed: 3 }), piece("b", 0, 100)], [[0, 333], [333, 433]]],
  ])("%s", (_name, clips, ranges) => {
    expect(layOut(clips).map((c) => [c.timelineStartMs, c.timelineEndMs])).toEqual(ranges);
  });
});

describe("pieces of a view", () => {
  const span = { spanStartMs: 1000, spanEndMs: 5000 };
  it.each<[string, PiecesView, [string, number, number, number, number][], number]>([
    ["the whole span", { source: span, edit: { segments: [] } }, [["clip-0", 1000, 5000, 0, 4000]], 4000],
    [
      "one per segment",
      { source: span, edit: { segments: [{ source: { start: 1000, end: 2000 }, output: { start: 0, end: 1000 } }, { source: { start: 3000, end: 3500 }, output: { start: 1000, end: 1500 } }] } },
      [["clip-0", 1000, 2000, 0, 1000], ["clip-1", 3000, 3500, 1000, 1500]],
      1500,
    ],
  ])("%s", (_name, view, expected, length) => {
    expect(piecesOf(view).map((c) => [c.id, c.sourceStartMs, c.sourceEndMs, c.timelineStartMs, c.timelineEndMs])).toEqual(expected);
    expect(clip_length(view)).toBe(length);
  });

  it("takes the view's sequence, making speed and colour sound", () => {
    const view = golden("every-section");
    const clips = piecesOf(view);
    expect(clips.map((c) => c.id)).toEqual(["clip-0", "clip-1", "clip-2"]);
    expect(clips[1].speed).toBe(1.5);
    expect(clips[1].framing).toEqual({ kind: "fill", x: 0.4, y: 0.5 });
    expect(clip_length(view)).toBe(2700);
    const broken = piecesOf({ ...view, sequence: [{ ...view.sequence![0], speed: Number.NaN, colour: undefined as unknown as ColourGrade }] });
    expect(broken[0].speed).toBe(1);
    expect(broken[0].colour).toEqual({ exposure: 0, contrast: 1, saturation: 1, warmth: 0, look: null });
  });
});

describe("mapping timeline and source time", () => {
  const view = golden("every-section");
  const pieces = piecesToPlay(view);

  it.each<[number, string | null]>([
    [0, "clip-0"],
    [299, "clip-0"],
    [300, "clip-1"],
    [2699, "clip-2"],
    [2700, "clip-2"],
    [9000, "clip-2"],
    [-1, null],
  ])("the piece at %i ms is %s", (t, id) => {
    expect(pieceAt(pieces, t)?.clipId ?? null).toBe(id);
  });

  it.each<[number, number]>([
    [0, 600], // recording: source 800 less the span start 200
    [150, 750],
    [1000, 1000], // borrowed media: the timeline time itself
    [2400, 100],
  ])("the recording time at %i ms is %i", (t, expected) => {
    expect(recordingTime(pieces, t, view.source.spanStartMs)).toBe(expected);
  });

  it("plays the segments without a sequence, and finds where a source range shows", () => {
    const plain: PiecesView = {
      source: { spanStartMs: 0, spanEndMs: 10_000 },
      edit: { segments: [{ source: { start: 0, end: 1000 }, output: { start: 0, end: 1000 } }, { source: { start: 3000, end: 5000 }, output: { start: 1000, end: 3000 } }] },
    };
    const played = piecesToPlay(plain);
    expect(played.map((p) => [p.clip, p.fromMs, p.clipId])).toEqual([
      [{ start: 0, end: 1000 }, 0, null],
      [{ start: 1000, end: 3000 }, 3000, null],
    ]);
    expect(timelineRangesOf(played, { start: 500, end: 3500 })).toEqual([
      { start: 500, end: 1000 },
      { start: 1000, end: 1500 },
    ]);
    expect(timelineRangesOf(played, { start: 1200, end: 2800 })).toEqual([]);
    expect(timelineRangesOf(pieces, { start: 900, end: 1000 })).toEqual([{ start: 100, end: 200 }]);
  });

  it("reports a transition's progress only inside the overlap", () => {
    const clips = layOut([piece("a", 0, 4000), piece("b", 0, 3000, { transition: { kind: "dissolve", ms: 500 } })]);
    const played = piecesToPlay({ source: { spanStartMs: 0, spanEndMs: 0 }, edit: { segments: [] }, sequence: clips });
    expect(transitionAt(played, 3500)?.progress).toBe(0);
    expect(transitionAt(played, 3750)?.progress).toBe(0.5);
    expect(transitionAt(played, 3750)?.piece.clipId).toBe("b");
    expect(transitionAt(played, 4000)).toBeNull();
    expect(transitionAt(played, 3499)).toBeNull();
  });
});
