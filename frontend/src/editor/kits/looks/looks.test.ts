import { describe, expect, it } from "vitest";
import type { ColourGrade, Overlay } from "../../model/view";
import { gradeFilter, gradeFilterDefs, gradeFilterId, gradeMatrix } from "./grade";
import { motionAt, motionLength } from "./motion";
import {
  brollRefusal,
  halfOf,
  keptInside,
  LAYOUT_REFUSALS,
  moveBox,
  overlayArea,
  resizeBox,
  snapLines,
  withMode,
} from "../../model/placement";

const grade = (g: Partial<ColourGrade>): ColourGrade => ({ exposure: 0, contrast: 1, saturation: 1, warmth: 0, look: null, ...g });

const overlay = (o: Partial<Overlay>): Overlay => ({
  id: "overlay-1",
  kind: "image",
  path: "/m/a.png",
  url: null,
  text: null,
  size: null,
  color: null,
  fromMs: 0,
  keepAudio: false,
  range: { start: 0, end: 4_000 },
  placement: "fill",
  area: null,
  corner: null,
  scale: null,
  opacity: 1,
  look: null,
  motion: { enter: "none", exit: "none", ms: 400 },
  crop: { x: 0.5, y: 0.5, zoom: 1 },
  framing: null,
  ...o,
});

const TALL = { width: 1080, height: 1920 };
const WIDE = { width: 1920, height: 1080 };

describe("where an overlay sits", () => {
  it.each([
    ["top_left", { x: 0.04, y: 0.0225, width: 0.12, height: 0.0675 }],
    ["top_right", { x: 0.84, y: 0.0225, width: 0.12, height: 0.0675 }],
    ["bottom_left", { x: 0.04, y: 0.91, width: 0.12, height: 0.0675 }],
  ])("a 0.12 %s corner on 1080×1920", (corner, area) => {
    expect(overlayArea(overlay({ placement: "corner", corner, scale: null }), TALL)).toEqual(area);
  });

  it("keeps a corner inside the safe zones and follows the picture's shape, bottom kept", () => {
    const frame = { ...TALL, safeZones: { left: 0.05, right: 0.1, top: 0.1, bottom: 0.2 } };
    const o = overlay({ placement: "corner", corner: "bottom_right", scale: 0.2 });
    const box = overlayArea(o, frame);
    expect(box).toEqual({ x: 0.66, y: 0.665, width: 0.2, height: 0.1125 });
    const square = overlayArea(o, frame, { width: 400, height: 300 });
    expect(square).toEqual({ x: 0.66, y: 0.6931, width: 0.2, height: 0.0844 });
    expect(square.y + square.height).toBeCloseTo(box.y + box.height, 4);
  });

  it("snaps to the centre line within 0.012 and not at 0.013", () => {
    const lines = snapLines(TALL, []);
    const box = { x: 0, y: 0.3, width: 0.2, height: 0.2 };
    const near = moveBox(box, { x: 0.412, y: 0.3 }, lines);
    expect(near.box.x).toBe(0.4);
    expect(near.guides.across).toEqual([0.5]);
    const far = moveBox(box, { x: 0.413, y: 0.3 }, lines);
    expect(far.box.x).toBe(0.413);
    expect(far.guides.across).toEqual([]);
  });

  it("snaps to another overlay's edge and keeps the box inside the frame", () => {
    const lines = snapLines(TALL, [{ x: 0.3, y: 0.6, width: 0.3, height: 0.2 }]);
    expect(moveBox({ x: 0, y: 0, width: 0.2, height: 0.2 }, { x: 0.7, y: 0.395 }, lines).box).toEqual({ x: 0.7, y: 0.4, width: 0.2, height: 0.2 });
    expect(moveBox({ x: 0, y: 0, width: 0.3, height: 0.2 }, { x: 0.9, y: -0.5 }, lines).box).toEqual({ x: 0.7, y: 0, width: 0.3, height: 0.2 });
  });

  it("stops a resize at the smallest side and moves only the dragged corner", () => {
    const lines = { across: [], down: [] };
    const box = { x: 0.2, y: 0.2, width: 0.4, height: 0.4 };
    expect(resizeBox(box, "se", { x: 0.21, y: 0.22 }, lines).box).toEqual({ x: 0.2, y: 0.2, width: 0.05, height: 0.05 });
    expect(resizeBox(box, "nw", { x: -0.3, y: 0.5 }, lines).box).toEqual({ x: 0, y: 0.5, width: 0.6, height: 0.1 });
    expect(keptInside({ x: 0.98, y: 0.5, width: 0.01, height: 2 })).toEqual({ x: 0.95, y: 0, width: 0.05, height: 1 });
  });
});

describe("b-roll beside the speaker", () => {
  const alone = overlay({ id: "overlay-1", range: { start: 0, end: 2_000 } });
  const other = overlay({ id: "overlay-2", kind: "video", range: { start: 1_500, end: 3_000 } });

  it.each([
    ["split on a wide frame", "split", [alone], WIDE, LAYOUT_REFUSALS.tooWide],
    ["split on a tall frame", "split", [alone], TALL, null],
    ["picture-in-picture with another b-roll at the same time", "picture_in_picture", [alone, other], TALL, LAYOUT_REFUSALS.notAlone],
    ["picture-in-picture beside a corner picture", "picture_in_picture", [alone, { ...other, placement: "corner" }], TALL, null],
    ["picture-in-picture beside a hidden one", "picture_in_picture", [alone, { ...other, opacity: 0 }], TALL, null],
    ["fill with an overlap", "fill", [alone, other], TALL, null],
  ] as const)("%s", (_name, mode, all, frame, refusal) => {
    expect(brollRefusal(mode, alone, all, frame)).toBe(refusal);
  });

  it("sets each mode, clearing the corner", () => {
    const corner = overlay({ placement: "corner", corner: "top_left", scale: 0.3 });
    expect(withMode(corner, "split")).toMatchObject({ placement: "rect", area: { x: 0, y: 0, width: 1, height: 0.5 }, framing: { kind: "split" }, corner: null, scale: null });
    expect(withMode(corner, "picture_in_picture").framing).toEqual({ kind: "picture_in_picture", speaker: { x: 0.04, y: 0.04, width: 0.36, height: 0.36 } });
    expect(halfOf(overlay({ placement: "rect", area: { x: 0, y: 0.6, width: 1, height: 0.4 } }))).toEqual({ half: "bottom", share: 0.4 });
    expect(halfOf(withMode(corner, "split"))).toBeNull();
  });
});

describe("motion", () => {
  it("halves a fade longer than the overlay: 500 in and 500 out of 1,000", () => {
    const motion = { enter: "fade", exit: "fade", ms: 2_000 };
    const range = { start: 1_000, end: 2_000 };
    expect(motionLength(motion, range)).toBe(500);
    expect([1_000, 1_250, 1_500, 1_750, 1_999].map((t) => motionAt(motion, range, t).opacity)).toEqual([0, 0.5, 1, 0.5, 0.002]);
  });

  it.each([
    ["slide_left", "none", 100, { opacity: 0.25, dx: 0.06, dy: 0 }],
    ["slide_up", "none", 100, { opacity: 0.25, dx: 0, dy: 0.06 }],
    ["none", "slide_left", 3_900, { opacity: 0.25, dx: -0.06, dy: 0 }],
    ["none", "none", 100, { opacity: 1, dx: 0, dy: 0 }],
  ])("%s in, %s out, at %d ms", (enter, exit, t, state) => {
    expect(motionAt({ enter, exit, ms: 400 }, { start: 0, end: 4_000 }, t)).toEqual(state);
  });

  it("shows the overlay still with a length of 0", () => {
    expect(motionAt({ enter: "fade", exit: "fade", ms: 0 }, { start: 0, end: 4_000 }, 0)).toEqual({ opacity: 1, dx: 0, dy: 0 });
  });
});

describe("colour looks", () => {
  const row = (m: number[], i: number) => m.slice(i * 5, i * 5 + 5);

  it.each([
    ["neutral", grade({}), [1, 0, 0, 0, 0], [0, 0, 1, 0, 0]],
    ["mono", grade({ look: "mono" }), [0.2126, 0.7152, 0.0722, 0, 0], [0.2126, 0.7152, 0.0722, 0, 0]],
    ["warm", grade({ look: "warm" }), [1, 0, 0, 0, 0.028], [0, 0, 1, 0, -0.028]],
    ["contrast 2", grade({ contrast: 2 }), [2, 0, 0, 0, -0.5], [0, 0, 2, 0, -0.5]],
    ["exposure clamped at 2", grade({ exposure: 5 }), [4, 0, 0, 0, 0], [0, 0, 4, 0, 0]],
    ["film", grade({ look: "film" }), [0.761953, 0.09269, 0.009357, 0, 0.094021], [0.027553, 0.09269, 0.743757, 0, 0.08227]],
  ])("%s: red and blue rows", (_name, g, red, blue) => {
    const m = gradeMatrix(g);
    expect(row(m, 0)).toEqual(red);
    expect(row(m, 2)).toEqual(blue);
    expect(row(m, 3)).toEqual([0, 0, 0, 1, 0]);
  });

  it.each([
    [grade({}), null, "none"],
    [grade({ look: "none" }), null, "none"],
    [grade({ exposure: 0.5, contrast: 1.2, look: "film" }), "tolvo-grade-500_1200_1000_0-film", "url(#tolvo-grade-500_1200_1000_0-film)"],
    [grade({ warmth: -0.25 }), "tolvo-grade-0_1000_1000_-250-none", "url(#tolvo-grade-0_1000_1000_-250-none)"],
  ])("filter id of %o", (g, id, filter) => {
    expect(gradeFilterId(g)).toBe(id);
    expect(gradeFilter(g)).toBe(filter);
  });

  it("makes one filter per distinct non-neutral grade", () => {
    const defs = gradeFilterDefs([grade({}), grade({ look: "mono" }), grade({ look: "mono" }), null, grade({ look: "warm" })]);
    expect(defs.map((d) => d.id)).toEqual(["tolvo-grade-0_1000_1000_0-mono", "tolvo-grade-0_1000_1000_0-warm"]);
  });
});
