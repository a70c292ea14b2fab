// Ruler marks, zooming and scrolling of the timeline.
import { msToPx, pixelsPerSecondAt, rulerStep, zoomToFit } from "../model/timeline/scale";

export const HEADER_PX = 144;
export const SEEN_MARGIN_PX = 600;
/** Captions are many and small: they are drawn only this far beyond the view, enough for a frame's scroll. */
export const CAPTION_MARGIN_PX = 160;
export const CLICK_PX = 4;
export const MAX_ZOOM = 9;

export interface RulerMark {
  atMs: number;
  /** A label on every step; half steps are short ticks without one. */
  label: string | null;
}

const two = (n: number) => String(n).padStart(2, "0");

export function rulerLabel(ms: number, stepMs: number): string {
  const s = ms / 1000;
  if (stepMs < 1000) return `${s.toFixed(1)}s`;
  const whole = Math.round(s);
  if (whole < 60) return `${whole}s`;
  if (whole < 3600) return `${Math.floor(whole / 60)}:${two(whole % 60)}`;
  return `${Math.floor(whole / 3600)}:${two(Math.floor(whole / 60) % 60)}:${two(whole % 60)}`;
}

/** The ruler's marks between two times (the part of the timeline drawn). */
export function rulerMarks(fromMs: number, toMs: number, pixelsPerSecond: number): RulerMark[] {
  const step = rulerStep(pixelsPerSecond);
  const half = step / 2;
  const marks: RulerMark[] = [];
  for (let n = Math.max(0, Math.floor(fromMs / half)); n * half <= toMs; n += 1) {
    const at = n * half;
    marks.push({ atMs: at, label: n % 2 === 0 ? rulerLabel(at, step) : null });
  }
  return marks;
}

/** The zoom a clip opens at without a stored one: its length fitted to the width less the row headers. */
export const openingZoom = (lengthMs: number, widthPx: number): number => zoomToFit(lengthMs, widthPx - HEADER_PX);

export interface WheelLike {
  deltaY: number;
  /** 0 pixels, 1 lines, 2 pages. */
  deltaMode: number;
}

/** How far a wheel turn scrolls, in pixels. */
export function wheelPixels(event: WheelLike, pageHeightPx: number): number {
  return event.deltaY * (event.deltaMode === 1 ? 16 : event.deltaMode === 2 ? pageHeightPx : 1);
}

export const clampZoom = (zoom: number): number => Math.min(MAX_ZOOM, Math.max(0, zoom));

export interface Zoomed {
  zoom: number;
  scrollPx: number;
}

/** A new zoom that keeps the time under the pointer (pointerPx from the rows' left edge) where it is. */
export function zoomAround(zoom: number, next: number, scrollPx: number, pointerPx: number): Zoomed {
  const to = clampZoom(next);
  const at = ((scrollPx + pointerPx) / pixelsPerSecondAt(zoom)) * 1000;
  return { zoom: to, scrollPx: Math.max(0, msToPx(at, pixelsPerSecondAt(to)) - pointerPx) };
}

/** Ctrl+wheel: the level changes by minus the scroll distance over 100. */
export function wheelZoom(zoom: number, event: WheelLike, pageHeightPx: number, scrollPx: number, pointerPx: number): Zoomed {
  return zoomAround(zoom, zoom - wheelPixels(event, pageHeightPx) / 100, scrollPx, pointerPx);
}

/** A pinch: the level at its start plus log2 of the scale. */
export const pinchZoom = (startZoom: number, scale: number): number => clampZoom(startZoom + Math.log2(scale > 0 ? scale : 1));

/** The visible part of the timeline in ms, widened by `margin` px (600 unless given) each side. */
export function seenWindow(scrollPx: number, widthPx: number, pixelsPerSecond: number, margin = SEEN_MARGIN_PX): { start: number; end: number } {
  return {
    start: Math.max(0, ((scrollPx - margin) / pixelsPerSecond) * 1000),
    end: ((scrollPx + widthPx + margin) / pixelsPerSecond) * 1000,
  };
}

/** A press released within 4 px each way is a click, not a marquee. */
export const isClick = (dx: number, dy: number): boolean => Math.abs(dx) < CLICK_PX && Math.abs(dy) < CLICK_PX;

/** Where an item sits in its row: on which of the row's tiers, of how many. */
export interface Tier {
  tier: number;
  of: number;
}

/** The lanes whose items may overlap in time: each overlapping item is drawn on a tier of its own. */
export const STACKED_LANES: readonly string[] = ["broll", "overlay", "text", "voiceover", "music", "sfx"];

/**
 * The tiers of a row's items: each on the lowest tier free at its start, so items that overlap in
 * time never share one. Null when none overlap (one tier, the whole row).
 */
export function tiersOf(items: readonly { id: string; start: number; end: number }[]): Map<string, Tier> | null {
  const order = [...items].sort((a, b) => a.start - b.start || a.end - b.end);
  const ends: number[] = [];
  const tiers = new Map<string, number>();
  for (const item of order) {
    let tier = ends.findIndex((end) => end <= item.start);
    if (tier < 0) tier = ends.push(item.end) - 1;
    else ends[tier] = item.end;
    tiers.set(item.id, tier);
  }
  if (ends.length <= 1) return null;
  return new Map([...tiers].map(([id, tier]) => [id, { tier, of: ends.length }]));
}
