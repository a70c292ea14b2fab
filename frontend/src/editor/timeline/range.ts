// The export range's handles, the speeds a piece offers and the kept export choice.
import { SPEEDS } from "../model/timeline/pieces";
import { snapToFrame } from "../model/timeline/time";
import type { Range } from "../model/view";

export type Handle = "start" | "end";

/** One handle's step: a frame, or 1 ms without a frame rate. */
export const handleStep = (frameRate: number | null): number => (frameRate && frameRate > 0 ? 1000 / frameRate : 1);

/** A handle put at a time: the start between 0 and the end less 1 ms, the end between the start plus 1 ms and the clip's end. */
export function placeHandle(range: Range, which: Handle, atMs: number, lengthMs: number, frameRate: number | null): Range {
  const at = snapToFrame(atMs, frameRate);
  if (which === "start") return { start: Math.max(0, Math.min(range.end - 1, at)), end: range.end };
  return { start: range.start, end: Math.min(lengthMs, Math.max(range.start + 1, at)) };
}

/** What a key does to a handle; null for a key it does not use. */
export function handleKey(key: string, shiftKey: boolean, which: Handle, range: Range, lengthMs: number, frameRate: number | null): Range | null {
  const now = which === "start" ? range.start : range.end;
  const step = handleStep(frameRate) * (shiftKey ? 10 : 1);
  const to =
    key === "ArrowLeft" ? now - step : key === "ArrowRight" ? now + step : key === "Home" ? 0 : key === "End" ? lengthMs : null;
  return to === null ? null : placeHandle(range, which, to, lengthMs, frameRate);
}

/** The speeds of the select, with the piece's own in order when it is not one of them. */
export function speedChoices(own: number): number[] {
  const list: number[] = [...SPEEDS];
  if (!list.includes(own) && Number.isFinite(own) && own > 0) list.push(own);
  return list.sort((a, b) => a - b);
}

/** The stored export choice, or null once the presets have been read and it is not among them. */
export function keptChoice(stored: string | null, presets: readonly { id: string }[] | null): string | null {
  if (stored === null || presets === null) return stored;
  return presets.some((p) => p.id === stored) ? stored : null;
}
