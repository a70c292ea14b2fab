// @vitest-environment node
import { goldenViews } from "../../../testing/editor_views";
import type { EditorView } from "../view";
import { keepFraming, manualPlan, removeKeyframe, sameFraming, setKeyframePunch, setManualZoom, decodeFraming, encode_framing, framingRefusal, FRAMING_REFUSALS } from "./manual";
import type { ManualFraming } from "./types";
import { centreAt, clampPunch, clampZoom, cropAt, currentZoom, frameAspect, punchLimit, sourceAspect, windowSize } from "./window";

const golden = () => JSON.parse(goldenViews.find((v) => v.name === "every-section")!.text) as EditorView;

describe("the window", () => {
  it.each<[string, number, number, number, number]>([
    ["9:16", 16 / 9, 1, 0.3164, 1],
    ["9:16", 16 / 9, 2, 0.1582, 0.5],
    ["16:9", 9 / 16, 1, 1, 0.3164],
    ["1:1", 1, 4, 0.25, 0.25],
    ["nonsense", 16 / 9, 1, 0.3164, 1],
  ])("%s over a source of aspect %f at zoom %i is %f × %f", (ratio, S, zoom, width, height) => {
    const size = windowSize(frameAspect(ratio), S, zoom);
    expect(size.width).toBeCloseTo(width, 4);
    expect(size.height).toBeCloseTo(height, 4);
  });

  it("reads unknown shapes as 9:16 over 16:9", () => {
    expect([frameAspect("0:16"), frameAspect(null), sourceAspect(0, 1080), sourceAspect(1920, 1080)]).toEqual([9 / 16, 9 / 16, 16 / 9, 16 / 9]);
  });
});

describe("zoom and punch", () => {
  it.each<[unknown, number, number]>([
    [3, 2, 2],
    [3, 1.5, 2.66],
    [3, 1, 3],
    [2.6, 20 / 13, 2.6], // 4 / zoom × 100 is 259.99999999999994 here: the limit is still 2.6
    [0.5, 2, 1],
    [1.234, 1, 1.23],
    ["2", 1, 1],
    [Number.NaN, 1, 1],
  ])("a punch of %s at zoom %f is %f", (punch, zoom, expected) => {
    expect(clampPunch(punch, zoom)).toBe(expected);
  });

  it.each<[number, number]>([
    [1, 3],
    [1.6, 2.5],
    [4, 1],
    [20 / 13, 2.6],
  ])("zoom %f allows a punch up to %f", (zoom, limit) => {
    expect(punchLimit(zoom)).toBe(limit);
  });

  it.each<[unknown, number]>([
    [0.5, 1],
    [2.345, 2.35],
    [9, 4],
    [null, 1],
  ])("zoom %s is kept as %f", (zoom, expected) => {
    expect(clampZoom(zoom)).toBe(expected);
  });

  it("takes the clip's zoom from the hand framing, else from the engine's crop", () => {
    const view = golden();
    expect(currentZoom(view.frame, view.source)).toBe(1.2);
    const engine = { ...view.frame, manual: null, cropHeight: 0.5 };
    expect(currentZoom(engine, view.source)).toBe(2);
    expect(currentZoom({ ...engine, keyframes: [] }, view.source)).toBe(1);
  });
});

describe("crops of a keyframed plan", () => {
  const plan = {
    cropWidth: 0.4,
    cropHeight: 1,
    keyframes: [
      { timeMs: 2000, x: 0.6, y: 0, punch: 2 },
      { timeMs: 1000, x: 0.2, y: 0, punch: 1 },
      { timeMs: 2000, x: 0.5, y: 0, punch: 1 },
    ],
  };
  it.each<[number, number[]]>([
    [0, [0.2, 0, 0.4, 1]],
    [1500, [0.466667, 0.166667, 0.266667, 0.666667]], // toward the first keyframe at 2,000, punch 2
    [2000, [0.5, 0, 0.4, 1]], // equal times: the later keyframe
    [9000, [0.5, 0, 0.4, 1]],
  ])("at %i ms", (t, [x, y, width, height]) => {
    const crop = cropAt(plan, t);
    expect([crop.x, crop.y, crop.width, crop.height].map((v) => Number(v.toFixed(6)))).toEqual([x, y, width, height]);
  });

  it("punches in around the window's centre, and centres on the whole picture without keyframes", () => {
    const punched = cropAt({ cropWidth: 0.4, cropHeight: 1, keyframes: [{ timeMs: 0, x: 0.2, y: 0, punch: 2 }] }, 0);
    expect(punched).toEqual({ x: 0.30000000000000004, y: 0.25, width: 0.2, height: 0.5 });
    expect(cropAt({ cropWidth: 0.4, cropHeight: 1, keyframes: [] }, 0)).toEqual({ x: 0, y: 0, width: 1, height: 1 });
    expect(centreAt({ cropWidth: 0.4, cropHeight: 1, keyframes: [] }, 0)).toEqual({ x: 0.5, y: 0.5 });
  });
});

describe("framing by hand", () => {
  const view = () => {
    const v = golden();
    return { ...v, source: { ...v.source, frameRate: 30 }, frame: { ...v.frame, manual: { zoom: 1, automatic: "active_speaker", keyframes: [{ sourceMs: 1000, x: 0.5, y: 0.5, punch: 1.5 }] } } };
  };

  it.each<[number, number[]]>([
    [1010, [1010]], // within half a frame at 30 fps: replaced
    [1020, [1000, 1020]], // 20 ms away: added
    [990, [990]],
  ])("a keyframe at %i ms leaves keyframes at %j", (t, times) => {
    const v = view();
    const kept = keepFraming(v.frame, v.source, t, { x: 0.4, y: 0.5 });
    expect(kept.keyframes.map((k) => k.sourceMs)).toEqual(times);
  });

  it("takes the replaced keyframe's punch and keeps the window inside the picture", () => {
    const v = view();
    const kept = keepFraming(v.frame, v.source, 1005.4, { x: 0.01, y: 0.3 });
    expect(kept.keyframes).toEqual([{ sourceMs: 1005, x: 0.1582, y: 0.5, punch: 1.5 }]);
  });

  it("compares timeline times when both keyframes show on the timeline", () => {
    const v = view();
    // Source 1,000 and 1,030 sit side by side on the timeline after a cut: the same moment.
    const kept = keepFraming(v.frame, v.source, 1030, { x: 0.5, y: 0.5 }, (s) => (s === 1000 ? 500 : s === 1030 ? 505 : null));
    expect(kept.keyframes.map((k) => k.sourceMs)).toEqual([1030]);
  });

  it("starts from the clip's zoom and the plan's punch, and keeps the last 200", () => {
    const v = golden();
    const engine = { ...v.frame, manual: null, cropHeight: 0.5 };
    const first = keepFraming(engine, v.source, 300, { x: 0.5, y: 0.5 });
    expect(first.zoom).toBe(2);
    expect(first.automatic).toBe("active_speaker");
    expect(first.keyframes[0].punch).toBe(1);
    let many: ManualFraming = { zoom: 1, automatic: "active_speaker", keyframes: [] };
    for (let i = 0; i < 205; i += 1) many = keepFraming({ ...v.frame, manual: many }, v.source, i * 100, { x: 0.5, y: 0.5 });
    expect(many.keyframes.length).toBe(200);
    expect(many.keyframes[0].sourceMs).toBe(500);
  });

  it("clamps punches for the zoom, removes keyframes and re-clamps on a new zoom", () => {
    const manual: ManualFraming = { zoom: 1, automatic: "grid", keyframes: [{ sourceMs: 0, x: 0.5, y: 0.5, punch: 3 }, { sourceMs: 100, x: 0.5, y: 0.5, punch: 1 }] };
    expect(setKeyframePunch(manual, 1, 9).keyframes[1].punch).toBe(3);
    expect(removeKeyframe(manual, 0).keyframes.map((k) => k.sourceMs)).toEqual([100]);
    const zoomed = setManualZoom(manual, 2);
    expect([zoomed.zoom, zoomed.automatic, zoomed.keyframes[0].punch]).toEqual([2, "grid", 2]);
  });

  it("encodes whole times, centres to 1e-4 and a punch only when not 1, and decodes a missing punch as 1", () => {
    const manual: ManualFraming = { zoom: 1.5, automatic: "active_speaker", keyframes: [{ sourceMs: 100.4, x: 0.123456, y: 0.5, punch: 1 }, { sourceMs: 200, x: 0.5, y: 0.5, punch: 2 }] };
    const encoded = encode_framing(manual);
    expect(JSON.stringify(encoded)).toBe('{"zoom":1.5,"keyframes":[{"source_ms":100,"x":0.1235,"y":0.5},{"source_ms":200,"x":0.5,"y":0.5,"punch":2}]}');
    expect(decodeFraming(encoded, "active_speaker").keyframes[0].punch).toBe(1);
    expect(sameFraming(manual, decodeFraming(encoded, "grid"))).toBe(true);
    expect(sameFraming(manual, setManualZoom(manual, 1.4))).toBe(false);
    expect(sameFraming(null, null)).toBe(true);
  });

  it("plans the preview from the hand keyframes, else the engine's, else the centre", () => {
    const v = golden();
    const plan = manualPlan(v.frame.manual!, v.frame, v.source);
    expect(plan.cropWidth).toBeCloseTo(0.3164 / 1.2, 4);
    expect(plan.keyframes).toEqual([{ timeMs: 100, x: expect.closeTo(0.4 - 0.3164 / 2.4, 4), y: expect.closeTo(0.5 - 1 / 2.4, 6), punch: 1 }]);
    const engine = manualPlan({ ...v.frame.manual!, keyframes: [] }, v.frame, v.source);
    expect(engine.keyframes.map((k) => k.timeMs)).toEqual([200, 700]);
    const centred = manualPlan({ ...v.frame.manual!, keyframes: [] }, { ...v.frame, keyframes: [] }, v.source);
    expect(centred.keyframes).toEqual([{ timeMs: 0, x: expect.closeTo(0.5 - 0.3164 / 2.4, 4), y: expect.closeTo(0.5 - 1 / 2.4, 6), punch: 1 }]);
  });

  it.each<[string, Parameters<typeof framingRefusal>[0], number, string | null]>([
    ["borrowed footage", { media: "/m.mp4", framing: { kind: "auto" } }, 640, FRAMING_REFUSALS.borrowed],
    ["a cut with its own layout", { media: null, framing: { kind: "layout", layout: "grid", frame: null } }, 640, FRAMING_REFUSALS.layout],
    ["a fitted cut", { media: null, framing: { kind: "fit" } }, 640, FRAMING_REFUSALS.fitted],
    ["a filled cut", { media: null, framing: { kind: "fill", x: 0.5, y: 0.5 } }, 640, FRAMING_REFUSALS.filled],
    ["an unmeasured recording", null, 0, FRAMING_REFUSALS.unmeasured],
    ["a tracked cut", { media: null, framing: { kind: "auto" } }, 640, null],
  ])("refuses framing by hand over %s", (_name, cut, width, refusal) => {
    expect(framingRefusal(cut, { width, height: 360 })).toBe(refusal);
  });
});
