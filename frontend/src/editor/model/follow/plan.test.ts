import { describe, expect, it } from "vitest";
import { goldenView } from "../test_views";
import type { PlayPiece } from "../timeline/pieces";
import { NEUTRAL_COLOUR } from "../change";
import type { FollowAnchor, FollowPlan, Rect } from "../view";
import {
  addDrawnBox,
  durationText,
  lostForMost,
  nextTargetId,
  outsideWarning,
  pinBoundary,
  reachOf,
  reachRange,
  readTrack,
  reviewSpans,
  apartSpans,
  sampleAt,
  stretchAroundPin,
  targetName,
  TOO_MANY_BOXES,
  type DraftTarget,
  type StretchInput,
} from "./plan";

describe("the pin's frame boundary", () => {
  it.each([
    [1000, 25, 1000],
    [1039, 25, 1000],
    [1040, 25, 1040],
    [33, 30, 0],
    [34, 30, 33],
    [1001, 29.97, 968],
    [12.6, null, 13],
    [12.4, 0, 12],
  ])("%s ms at %s fps falls on %s", (ms, rate, expected) => {
    expect(pinBoundary(ms, rate)).toBe(expected);
  });
});

describe("the stretch followed", () => {
  const base: StretchInput = {
    durationMs: 60_000,
    span: { start: 10_000, end: 20_000 },
    planned: null,
    beforeMs: 5_000,
    afterMs: 5_000,
    fit: false,
  };
  const H4 = 14_400_000;
  it.each<[string, number, Partial<StretchInput>, { start: number; end: number }]>([
    ["inside the span", 15_000, {}, { start: 10_000, end: 20_000 }],
    ["clamped to the span", 12_000, {}, { start: 10_000, end: 17_000 }],
    ["fitted: the stretch alone", 12_000, { fit: true }, { start: 7_000, end: 17_000 }],
    ["a pin after the span stays inside", 25_000, {}, { start: 20_000, end: 25_001 }],
    ["a pin before the span stays inside", 4_000, {}, { start: 4_000, end: 9_000 }],
    ["never before the recording", 2_000, { fit: true }, { start: 0, end: 7_000 }],
    ["never past the recording", 59_000, { fit: true }, { start: 54_000, end: 60_000 }],
    ["a pin past the recording keeps one ms", 70_000, { fit: true }, { start: 65_000, end: 70_001 }],
    ["joined with the plan's range", 12_000, { fit: true, planned: { start: 30_000, end: 40_000 } }, { start: 7_000, end: 40_000 }],
    [
      "the plan's range too far to join",
      12_000,
      { fit: true, durationMs: 20_000_000, planned: { start: 15_000_000, end: 15_100_000 } },
      { start: 7_000, end: 17_000 },
    ],
    [
      "joined up to exactly four hours",
      12_000,
      { fit: true, durationMs: 20_000_000, planned: { start: H4 + 7_000 - 10, end: H4 + 7_000 } },
      { start: 7_000, end: H4 + 7_000 },
    ],
    ["joined, then clamped to the span", 12_000, { planned: { start: 30_000, end: 40_000 } }, { start: 10_000, end: 20_000 }],
    ["at most four hours", H4, { fit: true, durationMs: 40_000_000, beforeMs: H4, afterMs: H4 }, { start: 0, end: H4 }],
    ["negative reaches count as none", 12_000, { fit: true, beforeMs: -5, afterMs: -5 }, { start: 12_000, end: 12_001 }],
  ])("%s", (_name, pin, change, expected) => {
    expect(stretchAroundPin(pin, { ...base, ...change })).toEqual(expected);
  });
});

describe("the reach", () => {
  const view = goldenView("every-section");
  it("covers the span and every recording piece, or the whole recording when fitted", () => {
    expect(reachRange(view, false)).toEqual({ start: 200, end: 1100 });
    const wider = structuredClone(view);
    wider.sequence[2] = { ...wider.sequence[2], sourceStartMs: 100, sourceEndMs: 600 };
    wider.sequence[1] = { ...wider.sequence[1], sourceStartMs: 0, sourceEndMs: 30_000 };
    expect(reachRange(wider, false)).toEqual({ start: 100, end: 1100 });
    expect(reachRange(view, true)).toEqual({ start: 0, end: 40_000 });
  });
  it.each([
    [150, { start: 100, end: 1100 }, { beforeMs: 50, afterMs: 950 }],
    [50, { start: 100, end: 1100 }, { beforeMs: 0, afterMs: 1050 }],
    [20_000_000, { start: 0, end: 40_000_000 }, { beforeMs: 14_400_000, afterMs: 14_400_000 }],
  ])("from a pin at %s", (pin, range, expected) => {
    expect(reachOf(pin, range)).toEqual(expected);
  });
});

const r = (x: number): Rect => ({ x, y: 0.2, width: 0.1, height: 0.1 });

describe("a track sample", () => {
  const track = readTrack({
    rate: 25,
    cuts: [1000],
    samples: [
      { at_ms: 2000, rect: r(0.9), state: "tracked" },
      { at_ms: 0, rect: r(0.0), state: "tracked" },
      { at_ms: 100, rect: r(0.4), state: "unsure" },
      { at_ms: 700, rect: r(0.5), state: "anchored" },
      { at_ms: 720, rect: null, state: "lost" },
      { at_ms: 990, rect: r(0.6), state: "tracked" },
      { at_ms: 1010, rect: r(0.7), state: "tracked" },
    ],
  });
  it.each<[string, number, { x: number; sure: boolean } | null]>([
    ["before the first sample", -5, null],
    ["on a sample", 0, { x: 0, sure: true }],
    ["a quarter of the way: the earlier state", 25, { x: 0.1, sure: true }],
    ["half-way: the later state", 50, { x: 0.2, sure: false }],
    ["600 ms apart: the earlier box for one frame", 140, { x: 0.4, sure: false }],
    ["600 ms apart: nothing after a frame", 141, null],
    ["the next sample unseen: the earlier box for a frame", 710, { x: 0.5, sure: true }],
    ["after an unseen sample", 730, null],
    ["a cut after the moment: the earlier box", 995, { x: 0.6, sure: true }],
    ["a cut before the moment: nothing", 1005, null],
    ["on the last sample", 2000, { x: 0.9, sure: true }],
    ["one frame after the last", 2040, { x: 0.9, sure: true }],
    ["past one frame after the last", 2041, null],
  ])("%s", (_name, t, expected) => {
    const box = sampleAt(track, t);
    if (expected === null) expect(box).toBeNull();
    else {
      expect(box?.sure).toBe(expected.sure);
      expect(box?.rect.x).toBeCloseTo(expected.x, 9);
    }
  });
  it("reads an unknown rate as 30 frames a second", () => {
    const slow = readTrack({ rate: 0, samples: [{ at_ms: 0, rect: r(0), state: "tracked" }] });
    expect(slow.rate).toBe(30);
    expect(sampleAt(slow, 33)).not.toBeNull();
    expect(sampleAt(slow, 34)).toBeNull();
  });
});

const piece = (clip: [number, number], fromMs: number, media: string | null = null, speed = 1): PlayPiece => ({
  clip: { start: clip[0], end: clip[1] },
  media,
  fromMs,
  clipId: null,
  framing: { kind: "auto" },
  audio: { kind: "linked" },
  transition: null,
  speed,
  colour: { ...NEUTRAL_COLOUR },
});

describe("review and apart spans in clip time", () => {
  const pieces = [piece([0, 300], 800), piece([300, 2300], 0, "cutaway.mp4"), piece([2300, 2700], 200), piece([2700, 2800], 1000, null, 2)];
  it("maps each range through every recording piece that plays it, in clip order", () => {
    const plan = {
      review: [
        { target: "t1", range: { start: 500, end: 900 }, reason: "lost" },
        { target: "t2", range: { start: 250, end: 300 }, reason: "unsure" },
        { target: "t1", range: { start: 1050, end: 1300 }, reason: "left_frame" },
      ],
    };
    expect(reviewSpans(plan, pieces).map((s) => [s.target, s.reason, s.range])).toEqual([
      ["t1", "lost", { start: 0, end: 100 }],
      ["t1", "left_frame", { start: 250, end: 300 }],
      ["t2", "unsure", { start: 2350, end: 2400 }],
      ["t1", "lost", { start: 2600, end: 2700 }],
      ["t1", "left_frame", { start: 2725, end: 2800 }],
    ]);
    expect(apartSpans({ apart: [{ start: 5000, end: 6000 }, { start: 0, end: 250 }] }, pieces)).toEqual([{ start: 2300, end: 2350 }]);
  });

  it("names targets the tracker could not follow for most of the range", () => {
    const target = (id: string) => ({ id, label: null, kind: "ball", anchors: [], track: "" });
    const plan: Pick<FollowPlan, "review" | "range" | "targets"> = {
      range: { start: 1000, end: 2000 },
      targets: [target("t1"), target("t2"), target("t3")],
      review: [
        // Overlapping entries count once: 300 + 200 = 500 of 1000.
        { target: "t1", range: { start: 1000, end: 1300 }, reason: "lost" },
        { target: "t1", range: { start: 1200, end: 1500 }, reason: "lost" },
        // Clipped to the range: 400 + 50.
        { target: "t2", range: { start: 0, end: 1400 }, reason: "lost" },
        { target: "t2", range: { start: 1950, end: 2600 }, reason: "lost" },
        { target: "t3", range: { start: 1000, end: 1499 }, reason: "lost" },
        { target: "t3", range: { start: 1400, end: 1499 }, reason: "unsure" },
      ],
    };
    expect(lostForMost(plan).map((t) => t.id)).toEqual(["t1"]);
  });
});

describe("names and texts", () => {
  it.each([
    ["a label, trimmed", { id: "t1", label: "  Ada ", kind: "person" }, "Ada"],
    ["a blank label: the kind, numbered among its kind", { id: "t3", label: " ", kind: "person" }, "Person 2"],
    ["the only one of its kind", { id: "t2", label: null, kind: "ball" }, "Ball"],
    ["something else", { id: "t4", label: null, kind: "object" }, "Something else"],
  ])("%s", (_name, target, expected) => {
    const targets = [
      { id: "t1", kind: "person" },
      { id: "t2", kind: "ball" },
      { id: "t3", kind: "person" },
      { id: "t4", kind: "object" },
    ];
    expect(targetName(target, targets)).toBe(expected);
  });

  it.each([
    [0, "0.0 s"],
    [1_234, "1.2 s"],
    [59_940, "59.9 s"],
    [59_960, "1 min 00.0 s"],
    [61_500, "1 min 01.5 s"],
    [3_599_900, "59 min 59.9 s"],
    [3_600_000, "1 h 00 min"],
    [5_430_000, "1 h 30 min"],
    [14_400_000, "4 h 00 min"],
  ])("%s ms reads %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });

  it("warns with has for one subject and have for several", () => {
    expect(outsideWarning(["Ball"])).toBe("Ball has no box inside this stretch, so following it will stop.");
    expect(outsideWarning(["Ball", "Ada"])).toBe("Ball, Ada have no box inside this stretch, so following it will stop.");
    expect(outsideWarning([])).toBeNull();
  });
});

describe("drawing boxes", () => {
  const t = (id: string, anchors: FollowAnchor[] = []): DraftTarget => ({ id, label: "", kind: "person", anchors });
  it.each([
    [[], "t1"],
    [["t1"], "t2"],
    [["t2"], "t3"],
    [["t1", "t3"], "t4"],
    [["t5"], "t2"],
  ])("after %j the new id is %s", (ids, expected) => {
    expect(nextTargetId(ids.map((id) => t(id)))).toBe(expected);
  });

  const box = { x: 0.4, y: 0.4, width: 0.1, height: 0.1 };
  const anchorsEvery40 = (n: number): FollowAnchor[] =>
    Array.from({ length: n }, (_, i) => ({ sourceMs: i * 40, area: { ...box }, corrected: false }));

  it("makes a person with the next id when nothing is drawn", () => {
    const drawn = addDrawnBox([], null, 1000.4, 40, box, []);
    expect(drawn.refused).toBeNull();
    expect(drawn.draft).toEqual([{ id: "t1", label: "", kind: "person", anchors: [{ sourceMs: 1000, area: box, corrected: false }] }]);
  });

  it("refuses a 101st box at a new moment but replaces one within half a frame", () => {
    const full = [t("t1", anchorsEvery40(100))];
    const refused = addDrawnBox(full, "t1", 100 * 40, 40, box, []);
    expect(refused.refused).toBe(TOO_MANY_BOXES);
    expect(refused.draft[0].anchors).toHaveLength(100);
    const moved = { ...box, x: 0.1 };
    const replaced = addDrawnBox(full, "t1", 40 * 50 + 19, 40, moved, []);
    expect(replaced.refused).toBeNull();
    expect(replaced.draft[0].anchors).toHaveLength(100);
    expect(replaced.draft[0].anchors.find((a) => a.sourceMs === 2019)?.area.x).toBe(0.1);
    expect(replaced.draft[0].anchors.some((a) => a.sourceMs === 2000)).toBe(false);
  });

  it("marks boxes on followed targets corrected, keeps boxes in the frame and in time order", () => {
    const draft = [t("t1", [{ sourceMs: 2000, area: box, corrected: false }]), t("t2")];
    const drawn = addDrawnBox(draft, "t1", 500, 40, { x: 0.95, y: -0.2, width: 0.0001, height: 1.5 }, ["t1"]);
    expect(drawn.draft[0].anchors.map((a) => a.sourceMs)).toEqual([500, 2000]);
    expect(drawn.draft[0].anchors[0]).toEqual({ sourceMs: 500, area: { x: 0.95, y: 0, width: 0.002, height: 1 }, corrected: true });
    const edge = addDrawnBox(draft, "t2", 500, 40, { x: 0.95, y: 0.5, width: 0.2, height: 0.2 }, ["t1"]);
    expect(edge.draft[1].anchors[0]).toEqual({ sourceMs: 500, area: { x: 0.8, y: 0.5, width: 0.2, height: 0.2 }, corrected: false });
  });
});
