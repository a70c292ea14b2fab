// How a picture fills its overlay box: it covers the box, is zoomed by the crop's zoom, and the crop's
// x and y (fractions of the picture) sit in the box's middle. Boxes are fractions of the frame.
import type { OverlayCrop, Rect } from "./view";
import { round4, SMALLEST_SIDE } from "./placement";

export const LEAST_ZOOM = 1;
export const MOST_ZOOM = 4;
export const WHOLE_PICTURE: OverlayCrop = { x: 0.5, y: 0.5, zoom: 1 };

export interface Sizes {
  /** The frame in pixels. */
  frame: { width: number; height: number };
  /** The picture in pixels. */
  picture: { width: number; height: number };
}

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));
const clampZoom = (zoom: number) => clamp(Number.isFinite(zoom) ? zoom : 1, LEAST_ZOOM, MOST_ZOOM);

/** The picture's size in frame fractions when it covers the box at a zoom. */
function drawnSize(box: Rect, zoom: number, { frame, picture }: Sizes): { width: number; height: number } {
  const bw = box.width * frame.width;
  const bh = box.height * frame.height;
  const scale = Math.max(bw / picture.width, bh / picture.height) * clampZoom(zoom);
  return { width: (picture.width * scale) / frame.width, height: (picture.height * scale) / frame.height };
}

/** The crop with its centre kept where the box stays inside the picture. */
export function keptCrop(box: Rect, crop: OverlayCrop, sizes: Sizes): OverlayCrop {
  const zoom = clampZoom(crop.zoom);
  const d = drawnSize(box, zoom, sizes);
  const hx = Math.min(0.5, box.width / d.width / 2);
  const hy = Math.min(0.5, box.height / d.height / 2);
  return { x: round4(clamp(crop.x, hx, 1 - hx)), y: round4(clamp(crop.y, hy, 1 - hy)), zoom: round4(zoom) };
}

/** Where the whole picture is drawn (frame fractions) for a box and its crop. */
export function pictureRect(box: Rect, crop: OverlayCrop, sizes: Sizes): Rect {
  const kept = keptCrop(box, crop, sizes);
  const d = drawnSize(box, kept.zoom, sizes);
  return {
    x: box.x + box.width / 2 - kept.x * d.width,
    y: box.y + box.height / 2 - kept.y * d.height,
    width: d.width,
    height: d.height,
  };
}

/** The crop after the picture is dragged by (dx, dy) frame fractions. */
export function pannedCrop(box: Rect, crop: OverlayCrop, by: { dx: number; dy: number }, sizes: Sizes): OverlayCrop {
  const d = drawnSize(box, crop.zoom, sizes);
  return keptCrop(box, { ...crop, x: crop.x - by.dx / d.width, y: crop.y - by.dy / d.height }, sizes);
}

/** The crop after a wheel turn: the zoom is multiplied by e^(−scroll / 500). */
export const wheelZoom = (zoom: number, scroll: number): number => round4(clampZoom(zoom * Math.exp(-scroll / 500)));

/** The crop box moved to a new rect while the picture stays where it is on screen (its zoom never under 1). */
export function reboxedCrop(box: Rect, crop: OverlayCrop, next: Rect, sizes: Sizes): OverlayCrop {
  const shown = pictureRect(box, crop, sizes);
  const cover = drawnSize(next, 1, sizes);
  const zoom = clampZoom(shown.width / cover.width);
  const d = drawnSize(next, zoom, sizes);
  const x = (next.x + next.width / 2 - shown.x) / d.width;
  const y = (next.y + next.height / 2 - shown.y) / d.height;
  return keptCrop(next, { x, y, zoom }, sizes);
}

/** A crop box pulled by one corner, kept inside the frame and no smaller than the smallest side. */
export function pulledBox(box: Rect, corner: "nw" | "ne" | "sw" | "se", to: { x: number; y: number }): Rect {
  let left = box.x;
  let right = box.x + box.width;
  let top = box.y;
  let bottom = box.y + box.height;
  if (corner.endsWith("w")) left = clamp(to.x, 0, right - SMALLEST_SIDE);
  else right = clamp(to.x, left + SMALLEST_SIDE, 1);
  if (corner.startsWith("n")) top = clamp(to.y, 0, bottom - SMALLEST_SIDE);
  else bottom = clamp(to.y, top + SMALLEST_SIDE, 1);
  return { x: round4(left), y: round4(top), width: round4(right - left), height: round4(bottom - top) };
}
