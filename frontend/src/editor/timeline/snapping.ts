// The times a drag on the timeline snaps to: gathered once when the drag starts, sorted, then searched.
import { msToPx } from "../model/timeline/scale";
import type { Range } from "../model/view";

export const SNAP_PX = 6;
/** A target this close to the edge that stays put is not one. */
export const UNMOVED_MS = 0.5;

/** What is being dragged: its own edges (and, for a phrase its words', for a layer its beats) are left out. */
export interface Dragged {
  id: string | null;
  playhead?: boolean;
}

export interface Edged {
  id: string;
  start: number;
  end: number;
}

export interface SnapSources {
  lengthMs: number;
  playheadMs: number;
  selection: Range | null;
  pieces: readonly Edged[];
  /** Overlays and sound layers. */
  items: readonly Edged[];
  markers: readonly { id: string; atMs: number; durationMs: number }[];
  /** Caption words, each with the id of its phrase ("phrase-{index}"). */
  words: readonly Edged[];
  /** Silent stretches already in clip time. */
  silences: readonly Range[];
  /** Beats in clip time, with the id of the layer they belong to ("music" for the bed). */
  beats: readonly { id: string; atMs: number }[];
}

/** Sorted, distinct times to snap to. */
export class SnapTargets {
  readonly times: Float64Array;

  constructor(times: Iterable<number>) {
    const finite = [...times].filter(Number.isFinite).sort((a, b) => a - b);
    this.times = Float64Array.from(finite.filter((t, n) => n === 0 || t !== finite[n - 1]));
  }

  static of(from: SnapSources, dragged: Dragged): SnapTargets {
    const times: number[] = [0, from.lengthMs];
    const own = (id: string) => id === dragged.id;
    if (!dragged.playhead) times.push(from.playheadMs);
    if (from.selection) times.push(from.selection.start, from.selection.end);
    for (const e of [...from.pieces, ...from.items]) if (!own(e.id)) times.push(e.start, e.end);
    for (const m of from.markers) if (!own(m.id)) times.push(m.atMs, m.atMs + m.durationMs);
    for (const w of from.words) if (!own(w.id)) times.push(w.start, w.end);
    for (const s of from.silences) times.push(s.start, s.end);
    for (const b of from.beats) if (!own(b.id)) times.push(b.atMs);
    return new SnapTargets(times);
  }

  /** The index of the first time at or after t. */
  private lowerBound(t: number): number {
    let lo = 0;
    let hi = this.times.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (this.times[mid] < t) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  /** The nearest time within 6 px of t, leaving out those within 0.5 ms of `avoid`; null when none. */
  nearest(t: number, pixelsPerSecond: number, avoid: number | null = null): number | null {
    const reach = (SNAP_PX / pixelsPerSecond) * 1000;
    let best: number | null = null;
    let distance = Infinity;
    for (let i = this.lowerBound(t - reach); i < this.times.length && this.times[i] <= t + reach; i += 1) {
      const candidate = this.times[i];
      if (avoid !== null && Math.abs(candidate - avoid) < UNMOVED_MS) continue;
      const d = Math.abs(candidate - t);
      if (d < distance && msToPx(d, pixelsPerSecond) <= SNAP_PX) {
        best = candidate;
        distance = d;
      }
    }
    return best;
  }
}

/** Snapping is on when the setting says so, and Alt held turns it the other way for one move. */
export const snapsNow = (snapping: boolean, altKey: boolean): boolean => snapping !== altKey;

export type Grip = "whole" | "start" | "end";

export interface SnappedOffset {
  byMs: number;
  /** The target that holds the snap, for the guide line. */
  at: number | null;
}

/** The offset of a dragged range, moved so that the edge nearest a target lands on it. */
export function snapRange(range: Range, grip: Grip, byMs: number, targets: SnapTargets | null, pixelsPerSecond: number): SnappedOffset {
  if (!targets) return { byMs, at: null };
  const tries: { edge: number; avoid: number | null }[] =
    grip === "whole"
      ? [
          { edge: range.start, avoid: null },
          { edge: range.end, avoid: null },
        ]
      : grip === "start"
        ? [{ edge: range.start, avoid: range.end }]
        : [{ edge: range.end, avoid: range.start }];
  let best: SnappedOffset = { byMs, at: null };
  let distance = Infinity;
  for (const { edge, avoid } of tries) {
    const moved = edge + byMs;
    const target = targets.nearest(moved, pixelsPerSecond, avoid);
    if (target !== null && Math.abs(target - moved) < distance) {
      distance = Math.abs(target - moved);
      best = { byMs: target - edge, at: target };
    }
  }
  return best;
}

// --- Beats -----------------------------------------------------------------------------------

export interface BeatSources {
  lengthMs: number;
  bed: { beatsMs: readonly number[] | null; durationMs: number | null } | null;
  cues: readonly { id: string; range: Range; fromMs: number; beatsMs: readonly number[] | null }[];
}

/** The bed's beats repeated every bed length over the clip, and each cue's beats in its part of the file. */
export function beatsOf({ lengthMs, bed, cues }: BeatSources): { id: string; atMs: number }[] {
  const beats: { id: string; atMs: number }[] = [];
  if (bed?.beatsMs?.length) {
    const every = bed.durationMs && bed.durationMs > 0 ? bed.durationMs : null;
    for (let from = 0; from < lengthMs; from += every ?? Infinity) {
      for (const b of bed.beatsMs) {
        if (every !== null && b >= every) continue;
        const at = from + b;
        if (at >= 0 && at <= lengthMs) beats.push({ id: "music", atMs: at });
      }
      if (every === null) break;
    }
  }
  for (const cue of cues) {
    const fileEnd = cue.fromMs + (cue.range.end - cue.range.start);
    for (const b of cue.beatsMs ?? []) {
      if (b >= cue.fromMs && b <= fileEnd) beats.push({ id: cue.id, atMs: cue.range.start + (b - cue.fromMs) });
    }
  }
  return beats;
}
