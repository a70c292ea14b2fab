// @vitest-environment node
import {
  boxToCrop,
  chooseShape,
  cropToBox,
  fillWindow,
  hasOwnShape,
  layoutFraming,
  moveBox,
  moveFill,
  newBox,
  pullCorner,
  ratioText,
  shapeChoiceOf,
  shapeChoices,
} from "./boxes";
import { boxCount, fallbackSentence, LAYOUTS, layoutForBoxes, regionAt, regionsOf, type Region } from "./layouts";
import type { PaneBox, Rect } from "./types";

const F = 9 / 16;
const S = 16 / 9;
const fixed = (values: Record<string, number | undefined>) =>
  Object.fromEntries(Object.entries(values).map(([k, v]) => [k, v === undefined ? v : Number(v.toFixed(4))]));
const speaker: Region = { shape: F, output: { x: 0, y: 0, width: 1, height: 1 } };

describe("the layout table", () => {
  it("lists the layouts in order with their names", () => {
    expect(LAYOUTS.map((l) => l.id)).toEqual(["active_speaker", "action_crop", "action_over_frame", "split_screen", "grid", "screenshare", "gameplay", "blurred_background", "letterbox"]);
    expect(LAYOUTS[2]).toEqual({ id: "action_over_frame", label: "Action, whole frame below", short: "Action + frame", hint: "The busy part above, all of it beneath, or a video below" });
  });

  it.each<[string, string, string | null, string]>([
    ["split_screen", "active_speaker", null, "Panes needs 2 people on screen, so this clip uses Speaker."],
    ["grid", "split_screen", "too_few", "Grid needs 3–4 people on screen, so this clip uses Panes."],
    ["gameplay", "blurred_background", null, "Gameplay needs a face on camera, so this clip uses Blur."],
    ["screenshare", "letterbox", "frame_too_square", "Screen needs a taller frame, so this clip uses Bars."],
    ["action_crop", "blurred_background", null, "Action could not be drawn here, so this clip uses Blur."],
  ])("%s falling back to %s (%s)", (asked, used, reason, sentence) => {
    expect(fallbackSentence(asked, used, reason)).toBe(sentence);
  });
});

describe("regions", () => {
  const outputs = (regions: Region[]) => regions.map((r) => [Number(r.shape.toFixed(4)), r.output.x, Number(r.output.y.toFixed(4)), r.output.width, Number(r.output.height.toFixed(4))]);
  it.each<[string, number, boolean, number[][]]>([
    ["grid", 3, false, [[1.6875, 0, 0, 1, 0.3333], [1.6875, 0, 0.3333, 1, 0.3333], [1.6875, 0, 0.6667, 1, 0.3333]]],
    ["grid", 4, false, [[0.5625, 0, 0, 0.5, 0.5], [0.5625, 0.5, 0, 0.5, 0.5], [0.5625, 0, 0.5, 0.5, 0.5], [0.5625, 0.5, 0.5, 0.5, 0.5]]],
    ["grid", 7, false, [[0.5625, 0, 0, 0.5, 0.5], [0.5625, 0.5, 0, 0.5, 0.5], [0.5625, 0, 0.5, 0.5, 0.5], [0.5625, 0.5, 0.5, 0.5, 0.5]]],
    ["split_screen", 2, false, [[1.125, 0, 0, 1, 0.5], [1.125, 0, 0.5, 1, 0.5]]],
    ["split_screen", 1, true, [[1.125, 0, 0, 1, 0.5]]],
    ["screenshare", 2, false, [[1.125, 0, 0, 1, 0.5], [1.125, 0, 0.5, 1, 0.5]]],
    ["gameplay", 2, false, [[1.875, 0, 0, 1, 0.3], [0.8036, 0, 0.3, 1, 0.7]]],
    ["action_over_frame", 1, false, [[0.8229, 0, 0, 1, 0.6836]]],
    ["active_speaker", 1, false, [[0.5625, 0, 0, 1, 1]]],
    ["letterbox", 0, false, []],
  ])("%s with %i boxes (video below: %s)", (layout, n, filled, expected) => {
    expect(outputs(regionsOf(layout, n, F, S, filled))).toEqual(expected);
  });

  it("covers the whole output for action over a frame too square for a strip", () => {
    expect(regionsOf("action_over_frame", 1, 1, S)).toEqual([{ shape: 1, output: { x: 0, y: 0, width: 1, height: 1 } }]);
  });

  it.each<[number, string, string]>([
    [4, "split_screen", "grid"],
    [3, "active_speaker", "grid"],
    [2, "grid", "split_screen"],
    [1, "action_crop", "action_crop"],
    [1, "action_over_frame", "action_over_frame"],
    [1, "grid", "active_speaker"],
  ])("%i boxes in %s make %s", (n, current, layout) => {
    expect(layoutForBoxes(n, current)).toBe(layout);
  });

  it("counts boxes per layout and finds the pane under a point", () => {
    expect(["split_screen", "screenshare", "grid", "action_crop", "blurred_background"].map(boxCount)).toEqual([[1, 2], [2, 2], [3, 4], [1, 1], [0, 0]]);
    const grid = regionsOf("grid", 4, F, S);
    expect([regionAt(grid, { x: 0.75, y: 0.25 }), regionAt(grid, { x: 0.25, y: 0.9 }), regionAt(grid, { x: 1.2, y: 0.5 })]).toEqual([1, 2, null]);
  });
});

describe("boxes and crops", () => {
  it("turns a box into its crop, kept inside the picture", () => {
    expect(fixed({ ...boxToCrop({ x: 0.5, y: 0.5, zoom: 1 }, speaker, S) })).toEqual({ x: 0.3418, y: 0, width: 0.3164, height: 1 });
    expect(fixed({ ...boxToCrop({ x: 0.99, y: 0.5, zoom: 2 }, speaker, S) })).toEqual({ x: 0.8418, y: 0.25, width: 0.1582, height: 0.5 });
    expect(fixed({ ...boxToCrop({ x: Number.NaN, y: 0.5, zoom: Number.NaN }, speaker, S) })).toEqual({ x: 0.3418, y: 0, width: 0.3164, height: 1 });
    expect(fixed({ ...boxToCrop({ x: 0.5, y: 0.5, zoom: 1, shape: 1 }, speaker, S) })).toEqual({ x: 0.2188, y: 0, width: 0.5625, height: 1 });
  });

  it.each<[PaneBox]>([[{ x: 0.3, y: 0.4, zoom: 2 }], [{ x: 0.6, y: 0.5, zoom: 1.5, shape: 1 }], [{ x: 0.5, y: 0.5, zoom: 1.25, shape: 2.5 }]])(
    "reads %j back from its crop",
    (box) => {
      expect(cropToBox(boxToCrop(box, speaker, S), speaker, S)).toEqual(box);
    },
  );

  it("places new boxes side by side and moves a box inside the picture", () => {
    expect([0, 1, 2].map((i) => newBox(i, 3).x)).toEqual([1 / 6, 0.5, 5 / 6]);
    expect(moveBox({ x: 0.5, y: 0.5, zoom: 2 }, { x: 0.1, y: -0.1 }, speaker, S)).toEqual({ x: 0.6, y: 0.4, zoom: 2 });
    expect(moveBox({ x: 0.5, y: 0.5, zoom: 1 }, { x: 0.9, y: 0.3 }, speaker, S)).toEqual({ x: 0.8418, y: 0.5, zoom: 1 });
  });

  it.each<[string, PaneBox, Parameters<typeof pullCorner>[1], { x: number; y: number }, boolean, PaneBox]>([
    ["a corner keeps the opposite one and zooms", { x: 0.5, y: 0.5, zoom: 1 }, "bottom_right", { x: 0.5, y: 0.5 }, false, { x: 0.4209, y: 0.25, zoom: 2 }],
    ["a top-left corner", { x: 0.5, y: 0.5, zoom: 1 }, "top_left", { x: 0.5, y: 0.5 }, false, { x: 0.5791, y: 0.75, zoom: 2 }],
    ["never past zoom 4", { x: 0.5, y: 0.5, zoom: 1 }, "bottom_right", { x: 0.35, y: 0.01 }, false, { x: 0.3813, y: 0.125, zoom: 4 }],
    ["freely, the shape follows", { x: 0.5, y: 0.5, zoom: 1 }, "bottom_right", { x: 0.6418, y: 0.5 }, true, { x: 0.4918, y: 0.25, zoom: 2, shape: 1.0667 }],
    ["freely near the region's shape drops the shape", { x: 0.5, y: 0.5, zoom: 1, shape: 1 }, "bottom_right", { x: 0.21875 + (F * 1.0005 * 0.5) / S, y: 0.5 }, true, { x: 0.2979, y: 0.25, zoom: 2 }],
  ])("%s", (_name, box, corner, to, free, expected) => {
    expect(pullCorner(box, corner, to, speaker, S, free)).toEqual(expected);
  });

  it("tells a shape of its own only beyond 0.1 % of the region's", () => {
    expect([hasOwnShape({ x: 0.5, y: 0.5, zoom: 1, shape: F * 1.0009 }, speaker), hasOwnShape({ x: 0.5, y: 0.5, zoom: 1, shape: F * 1.002 }, speaker)]).toEqual([false, true]);
  });
});

describe("shapes of a pane", () => {
  it.each<[number, string]>([
    [1.7778, "16:9"],
    [1.3, "13:10"],
    [0.5625, "9:16"],
    [Math.PI, "22:7"],
    [4.99, "4.99:1"],
  ])("%f is written %s", (shape, text) => {
    expect(ratioText(shape)).toBe(text);
  });

  it("offers the pane's own shape first and names a box's shape", () => {
    const grid: Region = { shape: 1.6875, output: { x: 0, y: 0, width: 1, height: 1 / 3 } };
    expect(shapeChoices(grid, S).map((c) => c.label)).toEqual(["27:16 · this pane", "Original", "9:16", "1:1", "16:9", "4:3", "Custom"]);
    const label = (shape?: number) => shapeChoiceOf({ x: 0.5, y: 0.5, zoom: 1, ...(shape === undefined ? {} : { shape }) }, grid, S).label;
    expect([label(), label(1), label(S), label(1.1), label(1.6876)]).toEqual(["27:16 · this pane", "1:1", "Original", "Custom", "27:16 · this pane"]);
  });

  it("refits a box around its centre with the same window height", () => {
    expect(chooseShape({ x: 0.5, y: 0.5, zoom: 2 }, 1, speaker, S)).toEqual({ x: 0.5, y: 0.5, zoom: 2, shape: 1 });
    expect(chooseShape({ x: 0.5, y: 0.5, zoom: 1, shape: 4 }, 1, speaker, S)).toEqual({ x: 0.5, y: 0.5, zoom: 2.25, shape: 1 });
    expect(chooseShape({ x: 0.5, y: 0.5, zoom: 2, shape: 1 }, F, speaker, S)).toEqual({ x: 0.5, y: 0.5, zoom: 2 });
  });
});

describe("framing a cut with boxes", () => {
  it("gives multi-pane layouts a pane per box and no keyframes", () => {
    const framing = layoutFraming("grid", [newBox(0, 3), newBox(1, 3), { ...newBox(2, 3), shape: 1 }], F, S);
    expect(framing.frame!.keyframes).toEqual([]);
    expect([framing.frame!.cropWidth, framing.frame!.cropHeight, framing.frame!.frameStrip]).toEqual([1, 1, 0]);
    const panes = framing.frame!.panes as { crop: Rect; fitted: boolean }[];
    expect(panes.map((p) => p.fitted)).toEqual([false, false, true]);
    expect(fixed({ ...panes[0].crop })).toEqual({ x: 0, y: 0, width: 0.9492, height: 1 });
  });

  it.each<[string, number, boolean, string, number]>([
    ["action_over_frame", F, false, "action_over_frame", 0.3164],
    ["action_over_frame", 1, false, "action_crop", 0],
    ["split_screen", F, true, "split_screen", 0],
    ["active_speaker", F, false, "active_speaker", 0],
  ])("frames a one-window %s (aspect %f, video below %s) with one keyframe", (layout, aspect, filled, drawn, strip) => {
    const framing = layoutFraming(layout, [{ x: 0.5, y: 0.5, zoom: 1, shape: 0.25 }], aspect, S, filled);
    expect(framing.frame!.layout).toBe(drawn);
    expect(framing.frame!.frameStrip).toBeCloseTo(strip, 4);
    expect(framing.frame!.keyframes).toHaveLength(1);
    expect(framing.frame!.fitted).toBe(true);
    expect(framing.frame!.cropHeight).toBe(1);
  });

  it("moves a filled cut's window within its free room", () => {
    expect(fixed({ ...fillWindow({ x: 0.5, y: 0.5 }, F, S) })).toEqual({ x: 0.3418, y: 0, width: 0.3164, height: 1 });
    expect(moveFill({ x: 0.5, y: 0.3 }, { x: 0.1, y: 0.2 }, F, S)).toEqual({ x: 0.6463, y: 0.3 });
    expect(moveFill({ x: 0.5, y: 0.3 }, { x: -0.9, y: 0 }, F, S)).toEqual({ x: 0, y: 0.3 });
  });
});
