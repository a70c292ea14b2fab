// The window of the source picture the output frame shows: its size, zoom and punch, and where it sits in time.
import type { CropPlan, Rect } from "./types";

const EPSILON = 0.000000001;

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export const clamp = (value: number, low: number, high: number): number => Math.min(high, Math.max(low, value));
export const roundTo = (value: number, places: number): number => {
  const scale = 10 ** places;
  return Math.round(value * scale) / scale;
};
const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/** The output's aspect (w / h of "w:h"); 9/16 when the text does not read as one. */
export function frameAspect(aspectRatio: string | null | undefined): number {
  const match = /^\s*(\d+(?:\.\d+)?)\s*:\s*(\d+(?:\.\d+)?)\s*$/.exec(aspectRatio ?? "");
  const aspect = match ? Number(match[1]) / Number(match[2]) : Number.NaN;
  return Number.isFinite(aspect) && aspect > 0 ? aspect : 9 / 16;
}

/** The source's aspect; 16/9 when its size is unknown. */
export function sourceAspect(width: number | null | undefined, height: number | null | undefined): number {
  return finite(width) && finite(height) && width > 0 && height > 0 ? width / height : 16 / 9;
}

/** The window of an output aspect F over a source aspect S, at a zoom. */
export function windowSize(F: number, S: number, zoom = 1): Size {
  const z = finite(zoom) && zoom > 0 ? zoom : 1;
  const size = F < S ? { width: F / S, height: 1 } : { width: 1, height: S / F };
  return { width: size.width / z, height: size.height / z };
}

export function clampZoom(zoom: unknown): number {
  return finite(zoom) ? clamp(roundTo(zoom, 2), 1, 4) : 1;
}

/** The largest punch at a zoom, so that zoom × punch never passes 4. */
export function punchLimit(zoom: number): number {
  return Math.min(3, Math.floor((4 / zoom) * 100 + EPSILON) / 100);
}

export function clampPunch(punch: unknown, zoom: number): number {
  return finite(punch) ? clamp(roundTo(punch, 2), 1, punchLimit(zoom)) : 1;
}

/** The clip's zoom: the hand framing's, 1 without engine keyframes, else how far the engine's crop zooms in. */
export function currentZoom(
  frame: { aspectRatio: string; manual: { zoom: number } | null; keyframes: readonly unknown[]; cropHeight: number },
  source: { width: number; height: number },
): number {
  if (frame.manual) return frame.manual.zoom;
  if (frame.keyframes.length === 0) return 1;
  const window = windowSize(frameAspect(frame.aspectRatio), sourceAspect(source.width, source.height));
  return clampZoom(window.height / frame.cropHeight);
}

/** A window of a size centred on a point, kept inside the picture. */
export function windowAt(centre: Point, size: Size): Rect {
  return {
    x: clamp(centre.x - size.width / 2, 0, Math.max(0, 1 - size.width)),
    y: clamp(centre.y - size.height / 2, 0, Math.max(0, 1 - size.height)),
    width: size.width,
    height: size.height,
  };
}

export const centreOf = (rect: Rect): Point => ({ x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 });

type Timed = Pick<CropPlan, "keyframes" | "cropWidth" | "cropHeight">;

/** The plan's keyframe values at a time: held before the first and after the last, linear between; of equal times the later. */
export function planValuesAt(plan: Timed, t: number): { x: number; y: number; punch: number } | null {
  const keys = [...plan.keyframes].sort((a, b) => a.timeMs - b.timeMs);
  if (keys.length === 0) return null;
  let i = -1;
  keys.forEach((key, k) => {
    if (key.timeMs <= t) i = k;
  });
  if (i < 0) return keys[0];
  if (i === keys.length - 1) return keys[i];
  const a = keys[i];
  const b = keys[i + 1];
  const w = (t - a.timeMs) / (b.timeMs - a.timeMs);
  return { x: a.x + (b.x - a.x) * w, y: a.y + (b.y - a.y) * w, punch: a.punch + (b.punch - a.punch) * w };
}

/** The crop of a keyframed plan at a time: the plan's crop size divided by the punch, centred on its window. */
export function cropAt(plan: Timed, t: number): Rect {
  const at = planValuesAt(plan, t);
  if (!at) return { x: 0, y: 0, width: 1, height: 1 };
  const punch = finite(at.punch) && at.punch > 0 ? at.punch : 1;
  const width = plan.cropWidth / punch;
  const height = plan.cropHeight / punch;
  return { x: at.x + (plan.cropWidth - width) / 2, y: at.y + (plan.cropHeight - height) / 2, width, height };
}

/** The centre of the picture the plan shows at a time. */
export function centreAt(plan: Timed, t: number): Point {
  return plan.keyframes.length === 0 ? { x: 0.5, y: 0.5 } : centreOf(cropAt(plan, t));
}

/** A crop cut about its middle to a shape (width over height in pixels, of a recording of aspect S). */
export function cutToShape(crop: Rect, shape: number, S: number): Rect {
  const own = (crop.width * S) / crop.height;
  if (!(own > 0) || !(shape > 0) || !Number.isFinite(own) || !Number.isFinite(shape) || Math.abs(own - shape) <= 0.000001 * shape) return crop;
  if (own > shape) {
    const width = (crop.height * shape) / S;
    return { ...crop, x: crop.x + (crop.width - width) / 2, width };
  }
  const height = (crop.width * S) / shape;
  return { ...crop, y: crop.y + (crop.height - height) / 2, height };
}
