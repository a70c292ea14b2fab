// @vitest-environment node
import {
  boxBetween,
  clickBox,
  fillerShown,
  fillerState,
  fillerTime,
  PICK_REFUSAL,
  pickingWindow,
  pointerPoint,
  previewPlan,
  putFiller,
  shownPicture,
  static_crop,
} from "./preview";
import type { CropPlan } from "./types";
import { cropAt } from "./window";

const still = [{ timeMs: 0, x: 0.2, y: 0, punch: 1 }, { timeMs: 900, x: 0.2 + 0.0000005, y: 0, punch: 1 }];
const moving = [{ timeMs: 0, x: 0.2, y: 0, punch: 1 }, { timeMs: 900, x: 0.4, y: 0, punch: 1 }];
const plan = (change: Partial<CropPlan>): CropPlan => ({ keyframes: still, layout: "active_speaker", cropWidth: 0.3164, cropHeight: 1, panes: [], frameStrip: 0, ...change });
const quarter = (x: number, y: number) => ({ crop: { x, y, width: 0.5, height: 0.5 } });
const ASPECTS = { F: 9 / 16, S: 16 / 9 };

describe("the preview's crop plan", () => {
  it.each<[string, Partial<CropPlan>, number, boolean, unknown]>([
    ["a grid of four", { layout: "grid", panes: [quarter(0, 0), quarter(0.5, 0), quarter(0, 0.5), quarter(0.5, 0.5)] }, 1920, false, { kind: "split_crop", columns: 2, rows: 2, crops: [quarter(0, 0).crop, quarter(0.5, 0).crop, quarter(0, 0.5).crop, quarter(0.5, 0.5).crop] }],
    ["a screen share", { layout: "screenshare", panes: [quarter(0, 0), { ...quarter(0.5, 0.5), fitted: true }] }, 1081, false, { kind: "split_crop", columns: 1, rows: 2, crops: [quarter(0, 0).crop, quarter(0.5, 0.5).crop], fitted: [false, true], heights: [540 / 1081, 541 / 1081] }],
    ["gameplay", { layout: "gameplay", panes: [quarter(0, 0), quarter(0.5, 0.5)] }, 1920, false, { kind: "split_crop", columns: 1, rows: 2, crops: [quarter(0, 0).crop, quarter(0.5, 0.5).crop], heights: [576 / 1920, 1344 / 1920] }],
    ["action over the whole frame", { layout: "action_over_frame", frameStrip: 0.3 }, 1919, false, { kind: "crop_over_frame", crop: { x: 0.2, y: 0, width: 0.3164, height: 1 }, strip: 576 / 1919 }],
    ["action over a strip under two pixels", { layout: "action_over_frame", frameStrip: 0.0005 }, 1920, false, { kind: "static_crop", crop: { x: 0.2, y: 0, width: 0.3164, height: 1 } }],
    ["letterbox", { layout: "letterbox" }, 1920, false, { kind: "blurred_pad" }],
    ["a split clip without panes", { layout: "split_screen" }, 1920, false, { kind: "blurred_pad" }],
    ["no keyframes", { keyframes: [] }, 1920, false, { kind: "blurred_pad" }],
    ["a moving crop", { keyframes: moving }, 1920, false, { kind: "tracked_crop", plan: expect.objectContaining({ keyframes: moving }) }],
    ["a still crop", {}, 1920, false, { kind: "static_crop", crop: { x: 0.2, y: 0, width: 0.3164, height: 1 } }],
    ["a fitted still crop", { fitted: true }, 1920, false, { kind: "static_crop", crop: { x: 0.2, y: 0, width: 0.3164, height: 1 }, fitted: true }],
  ])("%s", (_name, change, height, filler, expected) => {
    expect(previewPlan(plan(change), height, filler, ASPECTS)).toEqual(expected);
  });

  // The upper pane of a 9:16 frame over a video below is about 9:8: the 9:16 window is cut to that shape
  // about its middle, never stretched into it.
  const shape = (r: { width: number; height: number }) => (r.width * ASPECTS.S) / r.height;
  const middle = (r: { x: number; y: number; width: number; height: number }) => [r.x + r.width / 2, r.y + r.height / 2];
  it.each<[string, Partial<CropPlan>, number, number]>([
    ["a split clip", { layout: "split_screen" }, 1081, 540], // 540 pixels below, 541 above
    ["action over its strip", { layout: "action_over_frame", frameStrip: 0.3164 }, 1920, 606], // 607 pixels made even
  ])("over a video below, %s: a still window cut to its pane's shape about its middle", (_name, change, height, lower) => {
    const shown = previewPlan(plan(change), height, true, ASPECTS);
    expect(shown).toMatchObject({ kind: "over_filler", lowerShare: lower / height, top: { kind: "static" } });
    const top = shown.kind === "over_filler" && shown.top.kind === "static" ? shown.top.crop : { x: 0, y: 0, width: 0, height: 0 };
    expect(shape(top)).toBeCloseTo((ASPECTS.F * height) / (height - lower), 9);
    expect(middle(top)[0]).toBeCloseTo(0.2 + 0.3164 / 2, 9);
    expect(middle(top)[1]).toBeCloseTo(0.5, 9);
  });

  it("over a video below, a moving window keeps its path and takes its pane's shape at every moment", () => {
    const punched = [{ timeMs: 0, x: 0.2, y: 0, punch: 1 }, { timeMs: 900, x: 0.4, y: 0, punch: 2 }];
    const shown = previewPlan(plan({ layout: "split_screen", keyframes: punched }), 1920, true, ASPECTS);
    expect(shown.kind === "over_filler" && shown.top.kind).toBe("tracked");
    const top = shown.kind === "over_filler" && shown.top.kind === "tracked" ? shown.top.plan : plan({});
    for (const t of [0, 450, 900]) {
      expect(shape(cropAt(top, t))).toBeCloseTo(9 / 8, 9);
      middle(cropAt(top, t)).forEach((m, i) => expect(m).toBeCloseTo(middle(cropAt(plan({ keyframes: punched }), t))[i], 9));
    }
  });

  it("over a video below, a window with a shape of its own is kept whole, to be fitted", () => {
    expect(previewPlan(plan({ layout: "split_screen", fitted: true }), 1920, true, ASPECTS)).toEqual({
      kind: "over_filler", top: { kind: "static", crop: { x: 0.2, y: 0, width: 0.3164, height: 1 }, fitted: true }, lowerShare: 0.5,
    });
  });

  it("takes a still crop at the first keyframe, punched in", () => {
    expect(static_crop({ cropWidth: 0.4, cropHeight: 1, keyframes: [{ timeMs: 5, x: 0.2, y: 0, punch: 2 }] })).toEqual({ x: 0.30000000000000004, y: 0.25, width: 0.2, height: 0.5 });
    expect(static_crop({ cropWidth: 0.4, cropHeight: 1, keyframes: [] })).toBeNull();
  });
});

describe("the video below", () => {
  const media = { path: "/m/a.mp4", state: "ready" as const, url: "asset://a", proxyUrl: null };
  const filler = { path: "/m/a.mp4", fromMs: 1500, name: "a", url: null, proxyUrl: null, durationMs: 12_000 };
  it.each<[string, Parameters<typeof fillerState>[0], Parameters<typeof fillerState>[1], unknown]>([
    ["the current one without a url", media, filler, { state: "missing" }],
    ["arriving", { ...media, state: "preparing" }, null, { state: "arriving" }],
    ["ready", media, null, { state: "ready", playsOnceSaved: false }],
    ["ready without a url or proxy yet", { ...media, url: null }, { ...filler, path: "/m/b.mp4" }, { state: "ready", playsOnceSaved: true }],
    ["waiting", { ...media, state: "missing" }, null, { state: "waiting" }],
  ])("%s", (_name, item, current, expected) => {
    expect(fillerState(item, current)).toEqual(expected);
  });

  it.each<[string, string, Parameters<typeof fillerShown>[1], boolean]>([
    ["under the clip's pane each", "split_screen", [], true],
    ["under nothing of a speaker clip", "active_speaker", [{ media: null, framing: { kind: "auto" } }], false],
    ["under a cut's own action over the frame", "active_speaker", [{ media: null, framing: { kind: "layout", layout: "action_over_frame", frame: null } }], true],
    ["under a cut's own grid", "active_speaker", [{ media: null, framing: { kind: "layout", layout: "grid", frame: null } }], false],
  ])("is shown %s", (_name, layout, sequence, shown) => {
    expect(fillerShown(layout, sequence)).toBe(shown);
  });

  it("plays from its start time, looping over its length", () => {
    expect([fillerTime(filler, 500), fillerTime(filler, 11_000), fillerTime({ fromMs: -5, durationMs: null }, 99_000)]).toEqual([2000, 500, 99_000]);
  });

  it("is put below with a layout change first when asked", () => {
    expect(putFiller("/m/a.mp4", null)).toEqual({ kind: "filler", filler: { path: "/m/a.mp4", fromMs: 0 } });
    expect(putFiller("/m/a.mp4", "split_screen")).toEqual({
      kind: "batch",
      describing: "putting a video below",
      commands: [{ kind: "layout", layout: "split_screen" }, { kind: "filler", filler: { path: "/m/a.mp4", fromMs: 0 } }],
    });
  });
});

describe("picking a subject", () => {
  it.each<[string, number | null, number, { x: number; y: number }, number[]]>([
    ["fitted whole", 16 / 9, 1, { x: 0.5, y: 0.5 }, [0, 218.75, 1000, 562.5]],
    ["an unknown aspect fits as 16:9", null, 1, { x: 0.5, y: 0.5 }, [0, 218.75, 1000, 562.5]],
    ["zoomed on the left edge leaves no gap", 16 / 9, 2, { x: 0.1, y: 0.5 }, [0, -62.5, 2000, 1125]],
    ["zoomed on the bottom right", 16 / 9, 2, { x: 1, y: 1 }, [-1000, -125, 2000, 1125]],
    ["a zoom below 1 counts as 1", 9 / 16, 0.5, { x: 0.5, y: 0.5 }, [218.75, 0, 562.5, 1000]],
  ])("%s", (_name, aspect, zoom, centre, [x, y, width, height]) => {
    expect(shownPicture({ width: 1000, height: 1000 }, aspect, zoom, centre)).toEqual({ x, y, width, height });
  });

  const shown = { x: 0, y: 218.75, width: 1000, height: 562.5 };
  const window = { x: 0.25, y: 0, width: 0.5, height: 1 };
  it.each<[{ x: number; y: number }, boolean, { x: number; y: number } | null]>([
    [{ x: 500, y: 500 }, false, { x: 0.5, y: 0.5 }],
    [{ x: 250, y: 218.75 }, false, { x: 0.375, y: 0 }],
    [{ x: 500, y: 100 }, false, null],
    [{ x: -40, y: 900 }, true, { x: 0.25, y: 1 }],
  ])("maps the pointer %j (dragging %s) into the shown window", (pointer, dragging, point) => {
    expect(pointerPoint(pointer, shown, window, dragging)).toEqual(point);
  });

  it("draws a box between two points, and a small one on a click kept inside", () => {
    expect(boxBetween({ x: 0.6, y: 0.2 }, { x: 0.4, y: 0.5 })).toEqual({ x: 0.4, y: 0.2, width: 0.19999999999999996, height: 0.3 });
    expect(clickBox({ x: 0.5, y: 0.5 }, 2)).toEqual({ x: 0.48, y: 0.46, width: 0.04, height: 0.08 });
    expect(clickBox({ x: 0.999, y: 0.001 }, 2)).toEqual({ x: 0.96, y: 0, width: 0.04, height: 0.08 });
  });

  it.each<[string, Partial<CropPlan>, Parameters<typeof pickingWindow>[4], number, unknown]>([
    ["a still crop", {}, null, 640, { window: { x: 0.2, y: 0, width: 0.3164, height: 1 } }],
    ["a moving crop at its time", { keyframes: moving }, null, 640, { window: { x: 0.30000000000000004, y: 0, width: 0.3164, height: 1 } }],
    ["a blurred frame", { layout: "blurred_background" }, null, 640, { refused: PICK_REFUSAL }],
    ["borrowed footage", {}, { media: "/m/a.mp4", framing: { kind: "auto" } }, 640, { refused: "Borrowed footage at the playhead is framed on its own." }],
    ["an unmeasured recording", {}, null, 0, { refused: "The recording has not been measured yet." }],
  ])("the window to pick in over %s", (_name, change, cut, width, expected) => {
    expect(pickingWindow(plan(change), 450, 1920, false, cut, { width, height: 360 }, ASPECTS)).toEqual(expected);
  });
});
