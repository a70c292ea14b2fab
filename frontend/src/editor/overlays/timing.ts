// Which overlays the canvas holds at a time, and where an overlay's video should be in its file.
import type { Overlay } from "../model/view";

export const READY_AHEAD_MS = 1_000;
export const DRIFT_MS = 80;

export interface Held {
  overlay: Overlay;
  /** Kept hidden so that its video is ready when it starts. */
  hidden: boolean;
}

/** Every visible overlay under way at t, and, hidden, every video overlay starting within the next second. */
export function heldAt(overlays: readonly Overlay[], t: number): Held[] {
  const out: Held[] = [];
  for (const overlay of overlays) {
    if (overlay.opacity > 0 && overlay.range.start <= t && t < overlay.range.end) out.push({ overlay, hidden: false });
    else if (overlay.kind === "video" && overlay.range.start > t && overlay.range.start - t <= READY_AHEAD_MS)
      out.push({ overlay, hidden: true });
  }
  return out;
}

/** The file time (ms) of a video overlay at clip time t: its start in the file plus the time since it began; the last frame when the file is shorter. */
export function fileTimeAt(overlay: Pick<Overlay, "fromMs" | "range">, t: number, fileMs: number | null): number {
  const at = overlay.fromMs + Math.max(0, t - overlay.range.start);
  if (fileMs !== null && fileMs > 0 && at >= fileMs) return Math.max(0, fileMs - 1);
  return at;
}

/** Whether the element must be moved: while playing only when more than 80 ms off, when still whenever it is off. */
export const needsSeek = (currentMs: number, wantedMs: number, moving: boolean): boolean =>
  moving ? Math.abs(currentMs - wantedMs) > DRIFT_MS : Math.abs(currentMs - wantedMs) > 0.5;
