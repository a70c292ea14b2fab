// The timeline's zoom scale, its ruler and what it draws.
import type { Range } from "../framing/types";

export const ZOOM_LEVELS = [0.2, 0.5, 1, 2, 4, 8, 16, 32, 64, 128] as const;
const TOP = ZOOM_LEVELS.length - 1;
export const RULER_STEPS_MS = [
  100, 250, 500, 1000, 2000, 5000, 10_000, 15_000, 30_000, 60_000, 120_000, 300_000, 600_000, 900_000, 1_800_000, 3_600_000,
] as const;

/** Pixels per second at a fractional zoom level, geometric between neighbouring levels. */
export function pixelsPerSecondAt(zoom: number): number {
  const z = Math.min(TOP, Math.max(0, Number.isFinite(zoom) ? zoom : 0));
  const i = Math.min(TOP - 1, Math.floor(z));
  const w = z - i;
  return 12 * Math.exp((1 - w) * Math.log(ZOOM_LEVELS[i]) + w * Math.log(ZOOM_LEVELS[i + 1]));
}

/** The zoom level that gives a number of pixels per second. */
export function zoomOf(pixelsPerSecond: number): number {
  const level = pixelsPerSecond / 12;
  if (!(level > ZOOM_LEVELS[0])) return 0;
  if (level >= ZOOM_LEVELS[TOP]) return TOP;
  const i = ZOOM_LEVELS.findIndex((l, k) => k < TOP && level >= l && level < ZOOM_LEVELS[k + 1]);
  const w = (Math.log(level) - Math.log(ZOOM_LEVELS[i])) / (Math.log(ZOOM_LEVELS[i + 1]) - Math.log(ZOOM_LEVELS[i]));
  return i + w;
}

export function msToPx(ms: number, pixelsPerSecond: number): number {
  return (ms / 1000) * pixelsPerSecond;
}

export function pxToMs(px: number, pixelsPerSecond: number): number {
  return Math.max(0, (px / pixelsPerSecond) * 1000);
}

/** A range's left edge and width in pixels, at least 1 px wide. */
export function rangePx(range: Range, pixelsPerSecond: number): { left: number; width: number } {
  const left = msToPx(range.start, pixelsPerSecond);
  return { left, width: Math.max(1, msToPx(range.end, pixelsPerSecond) - left) };
}

/** The zoom that fits a length into a width; level 2 when either is not positive. */
export function zoomToFit(lengthMs: number, widthPx: number): number {
  if (!(lengthMs > 0) || !(widthPx > 0)) return 2;
  return zoomOf(widthPx / (lengthMs / 1000));
}

export function zoomIn(zoom: number): number {
  return Math.min(TOP, zoom + 1);
}

export function zoomOut(zoom: number): number {
  return Math.max(0, zoom - 1);
}

/** The zoom and scroll that show a selection across the width. */
export function zoomToSelection(range: Range, widthPx: number): { zoom: number; scrollPx: number } {
  const zoom = zoomToFit(Math.max(500, range.end - range.start), widthPx - 32);
  return { zoom, scrollPx: msToPx(range.start, pixelsPerSecondAt(zoom)) };
}

/** The ruler's step: the first at least 90 px long. */
export function rulerStep(pixelsPerSecond: number): number {
  return RULER_STEPS_MS.find((step) => msToPx(step, pixelsPerSecond) >= 90) ?? 3_600_000;
}

/** The nearest candidate within 6 px of a time, or null. */
export function snapTarget(t: number, candidates: readonly number[], pixelsPerSecond: number): number | null {
  let best: number | null = null;
  let distance = 6;
  for (const candidate of candidates) {
    const px = Math.abs(msToPx(candidate - t, pixelsPerSecond));
    if (px <= distance && (best === null || px < distance)) {
      best = candidate;
      distance = px;
    }
  }
  return best;
}

/** Whether an item lies within 600 px beyond either side of the visible width. */
export function isDrawn(range: Range, scrollPx: number, widthPx: number, pixelsPerSecond: number): boolean {
  const { left, width } = rangePx(range, pixelsPerSecond);
  return left + width >= scrollPx - 600 && left <= scrollPx + widthPx + 600;
}

/** The scroll that keeps the playhead in view: none within the first 90 %, else it moves to 25 %. */
export function followPlayhead(playheadPx: number, scrollPx: number, widthPx: number): number {
  const into = playheadPx - scrollPx;
  if (into >= 0 && into <= widthPx * 0.9) return scrollPx;
  return Math.max(0, playheadPx - widthPx * 0.25);
}
