// Boxes placed by hand in the panes of a layout, and the crops of the source they stand for.
import { roundBox as round_box } from "../change";
import type { PieceFraming } from "../view";
import { frame_strip, MULTI_PANE, regionsOf, type Region } from "./layouts";
import type { CropPlan, PaneBox, Rect } from "./types";
import { centreOf, clamp, clampZoom, roundTo, type Point, type Size } from "./window";

const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
const TOLERANCE = 0.001;

export const nearShape = (a: number, b: number): boolean => Math.abs(a - b) <= TOLERANCE * Math.abs(b);
export const clampShape = (shape: number): number => clamp(shape, 0.2, 5);

/** The shape a box crops: its own (within 0.2..5), else its region's. */
export function boxShape(box: PaneBox, region: Pick<Region, "shape">): number {
  return finite(box.shape) ? clampShape(box.shape) : region.shape;
}

/** Whether a box has a shape of its own: set, and more than 0.1 % away from its region's. */
export function hasOwnShape(box: PaneBox, region: Pick<Region, "shape">): boolean {
  return finite(box.shape) && !nearShape(clampShape(box.shape), region.shape);
}

/** The window of a shape in a source of aspect S at zoom 1. */
export function shapeWindow(shape: number, S: number): Size {
  return shape < S ? { width: shape / S, height: 1 } : { width: 1, height: S / shape };
}

function placed(centre: Point, size: Size): Rect {
  const cx = clamp(finite(centre.x) ? centre.x : 0.5, 0, 1);
  const cy = clamp(finite(centre.y) ? centre.y : 0.5, 0, 1);
  return {
    x: clamp(cx - size.width / 2, 0, Math.max(0, 1 - size.width)),
    y: clamp(cy - size.height / 2, 0, Math.max(0, 1 - size.height)),
    width: size.width,
    height: size.height,
  };
}

/** The crop of the source a box stands for. */
export function boxToCrop(box: PaneBox, region: Pick<Region, "shape">, S: number): Rect {
  const zoom = finite(box.zoom) && box.zoom > 0 ? box.zoom : 1;
  const window = shapeWindow(boxShape(box, region), S);
  return placed(box, { width: window.width / zoom, height: window.height / zoom });
}

export { round_box };

/** The box of a crop: its centre, and the zoom from the height of its shape's window; a shape kept when its own. */
export function cropToBox(crop: Rect, region: Pick<Region, "shape">, S: number): PaneBox {
  const shape = crop.height > 0 ? (crop.width * S) / crop.height : region.shape;
  const own = !nearShape(shape, region.shape);
  const window = shapeWindow(own ? clampShape(shape) : region.shape, S);
  const box: PaneBox = { ...centreOf(crop), zoom: clampZoom(window.height / crop.height) };
  if (own) box.shape = clampShape(shape);
  return round_box(box);
}

/** Box i of n, before anything is placed. */
export function newBox(i: number, n: number): PaneBox {
  return { x: (i + 0.5) / n, y: 0.5, zoom: 1 };
}

/** A box moved by (dx, dy) with its crop kept inside the picture. */
export function moveBox(box: PaneBox, by: Point, region: Pick<Region, "shape">, S: number): PaneBox {
  const crop = boxToCrop(box, region, S);
  const moved = placed({ x: crop.x + crop.width / 2 + by.x, y: crop.y + crop.height / 2 + by.y }, crop);
  return round_box({ ...box, ...centreOf(moved) });
}

export type Corner = "top_left" | "top_right" | "bottom_left" | "bottom_right";

/** A window of a size placed from a fixed corner toward a point, kept inside the picture. */
function fromCorner(fixed: Point, toward: Point, size: Size): Rect {
  const x = toward.x >= fixed.x ? fixed.x : fixed.x - size.width;
  const y = toward.y >= fixed.y ? fixed.y : fixed.y - size.height;
  return placed({ x: x + size.width / 2, y: y + size.height / 2 }, size);
}

function fixedCorner(crop: Rect, corner: Corner): Point {
  return {
    x: corner.endsWith("left") ? crop.x + crop.width : crop.x,
    y: corner.startsWith("top") ? crop.y + crop.height : crop.y,
  };
}

/**
 * A box's corner pulled to a point, the opposite corner kept. Plainly the shape stays and the zoom follows;
 * freely the shape follows too, and one within 0.1 % of the region's is dropped.
 */
export function pullCorner(box: PaneBox, corner: Corner, to: Point, region: Pick<Region, "shape">, S: number, free = false): PaneBox {
  const fixed = fixedCorner(boxToCrop(box, region, S), corner);
  const dx = Math.abs(to.x - fixed.x);
  const dy = Math.abs(to.y - fixed.y);
  let shape = boxShape(box, region);
  let zoom: number;
  if (free) {
    shape = clampShape((dx * S) / Math.max(dy, 0.000001));
    zoom = clamp(shapeWindow(shape, S).height / Math.max(dy, 0.000001), 1, 4);
  } else {
    const window = shapeWindow(shape, S);
    zoom = clamp(1 / Math.max(dx / window.width, dy / window.height, 0.000001), 1, 4);
  }
  const window = shapeWindow(shape, S);
  const crop = fromCorner(fixed, to, { width: window.width / zoom, height: window.height / zoom });
  const next: PaneBox = { ...centreOf(crop), zoom };
  const own = free ? !nearShape(shape, region.shape) : hasOwnShape(box, region);
  if (own) next.shape = shape;
  return round_box(next);
}

/** The framing of a cut laid out with boxes, and the crop plan the preview draws for it. */
export function layoutFraming(layout: string, boxes: readonly PaneBox[], F: number, S: number, filled = false): Extract<PieceFraming, { kind: "layout" }> {
  const regions = regionsOf(layout, boxes.length, F, S, filled);
  const region = (i: number) => regions[i] ?? regions[regions.length - 1] ?? { shape: F };
  const rounded = boxes.map(round_box);
  const multi = MULTI_PANE.includes(layout) && !(layout === "split_screen" && filled);
  let frame: CropPlan;
  if (multi) {
    frame = {
      keyframes: [],
      layout,
      cropWidth: 1,
      cropHeight: 1,
      panes: rounded.map((box, i) => ({ crop: boxToCrop(box, region(i), S), fitted: hasOwnShape(box, region(i)) })),
      frameStrip: 0,
    };
  } else {
    const first = rounded[0] ?? newBox(0, 1);
    const crop = boxToCrop(first, region(0), S);
    const strip = layout === "action_over_frame" ? frame_strip(F, S) : null;
    frame = {
      keyframes: [{ timeMs: 0, x: crop.x, y: crop.y, punch: 1 }],
      layout: layout === "action_over_frame" && strip === null ? "action_crop" : layout,
      cropWidth: crop.width,
      cropHeight: crop.height,
      panes: [],
      frameStrip: strip ?? 0,
    };
    if (hasOwnShape(first, region(0))) frame.fitted = true;
  }
  return { kind: "layout", layout, boxes: rounded, frame };
}

/** The window a filled cut shows: the one covering the frame, positioned by x and y (0..1 of the free room). */
export function fillWindow(fill: Point, F: number, S: number): Rect {
  const size = F < S ? { width: F / S, height: 1 } : { width: 1, height: S / F };
  return {
    x: clamp(fill.x, 0, 1) * (1 - size.width),
    y: clamp(fill.y, 0, 1) * (1 - size.height),
    width: size.width,
    height: size.height,
  };
}

/** A filled cut's window moved by d; a side as wide as the picture keeps its place. */
export function moveFill(fill: Point, by: Point, F: number, S: number): Point {
  const window = fillWindow(fill, F, S);
  const left = clamp(window.x + by.x, 0, Math.max(0, 1 - window.width));
  const top = clamp(window.y + by.y, 0, Math.max(0, 1 - window.height));
  return {
    x: window.width < 1 ? roundTo(left / (1 - window.width), 4) : fill.x,
    y: window.height < 1 ? roundTo(top / (1 - window.height), 4) : fill.y,
  };
}

/** A shape written as "n:d" with the smallest d up to 64 within 0.1 %, else with two decimals and ":1". */
export function ratioText(shape: number): string {
  for (let d = 1; d <= 64; d += 1) {
    const n = Math.round(shape * d);
    if (n > 0 && nearShape(n / d, shape)) return `${n}:${d}`;
  }
  return `${shape.toFixed(2)}:1`;
}

export interface ShapeChoice {
  label: string;
  /** null for "Custom". */
  shape: number | null;
}

export function shapeChoices(region: Pick<Region, "shape">, S: number): ShapeChoice[] {
  return [
    { label: `${ratioText(region.shape)} · this pane`, shape: region.shape },
    { label: "Original", shape: S },
    { label: "9:16", shape: 9 / 16 },
    { label: "1:1", shape: 1 },
    { label: "16:9", shape: 16 / 9 },
    { label: "4:3", shape: 4 / 3 },
    { label: "Custom", shape: null },
  ];
}

/** The choice a box shows: "this pane" without a shape of its own, else the first choice of its shape, else "Custom". */
export function shapeChoiceOf(box: PaneBox, region: Pick<Region, "shape">, S: number): ShapeChoice {
  const choices = shapeChoices(region, S);
  if (!hasOwnShape(box, region)) return choices[0];
  const shape = boxShape(box, region);
  return choices.find((c) => c.shape !== null && nearShape(shape, c.shape)) ?? choices[choices.length - 1];
}

/** A box refitted around its centre for a new shape with the same window height; the region's shape drops its own. */
export function chooseShape(box: PaneBox, shape: number, region: Pick<Region, "shape">, S: number): PaneBox {
  const height = boxToCrop(box, region, S).height;
  const own = !nearShape(shape, region.shape);
  const next = clampShape(own ? shape : region.shape);
  const zoom = clamp(shapeWindow(next, S).height / height, 1, 4);
  const chosen: PaneBox = { x: box.x, y: box.y, zoom };
  if (own) chosen.shape = next;
  return round_box(chosen);
}
