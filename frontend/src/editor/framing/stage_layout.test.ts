import { describe, expect, it } from "vitest";
import { canvasBox } from "../preview/canvas_area";
import { fitInside, stageSplit } from "./stage_layout";

const FRAME = { width: 1080, height: 1920, aspect: 9 / 16 };

describe("the box stage beside the preview", () => {
  it.each([
    ["a wide area: side by side, half the width each", { width: 1008, height: 600 }, "beside", { width: 500, height: 600 }],
    ["a square area counts as wide", { width: 600, height: 600 }, "beside", { width: 296, height: 600 }],
    ["a tall area: the recording above, half the height each", { width: 400, height: 908 }, "above", { width: 400, height: 450 }],
    ["an area not measured yet", { width: 0, height: 0 }, "beside", { width: 0, height: 0 }],
  ])("%s", (_name, room, direction, half) => {
    const split = stageSplit(room);
    expect(split).toEqual({ direction, stage: half, preview: half });
  });

  it.each([
    ["beside: the frame fills the preview's half in height", { width: 1008, height: 600 }, { width: 337, height: 600 }],
    ["beside, narrow halves: the frame fits the half's width", { width: 600, height: 560 }, { width: 296, height: 526 }],
    ["above: the frame fills half the height", { width: 400, height: 908 }, { width: 253, height: 450 }],
  ])("the preview's canvas box, %s, at any canvas zoom", (_name, room, box) => {
    expect(canvasBox("fit", FRAME, room, true)).toEqual(box);
    expect(canvasBox(2, FRAME, room, true)).toEqual(box);
  });

  it("without the stage, the canvas box keeps the whole area", () => {
    expect(canvasBox("fit", FRAME, { width: 1008, height: 600 })).toEqual({ width: 337, height: 600 });
  });

  it.each([
    [16 / 9, { width: 500, height: 600 }, { width: 500, height: 281 }],
    [16 / 9, { width: 400, height: 100 }, { width: 177, height: 100 }],
    [0, { width: 400, height: 100 }, { width: 0, height: 0 }],
  ])("the recording of aspect %d fits %j as %j", (aspect, room, fitted) => {
    expect(fitInside(aspect, room)).toEqual(fitted);
  });
});
