// How an overlay arrives and leaves: its opacity and shift at a time of the clip.
import { round4 } from "../../model/placement";
import type { OverlayMotion, Range } from "../../model/view";

export const MOTIONS = ["none", "fade", "slide_up", "slide_left"] as const;
export type Motion = (typeof MOTIONS)[number];

export const MOTION_LABELS: Record<Motion, string> = {
  none: "None",
  fade: "Fade",
  slide_up: "Slide up",
  slide_left: "Slide left",
};

export const SLIDE = 0.08;
export const MOTION_MS = { least: 100, most: 2_000, initial: 400, step: 50 } as const;

export interface MotionState {
  /** Multiplies the overlay's own opacity. */
  opacity: number;
  /** Added to the overlay's x and y (fractions of the frame). */
  dx: number;
  dy: number;
}

const STILL: MotionState = { opacity: 1, dx: 0, dy: 0 };
const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

const moves = (kind: string | null | undefined) => !!kind && kind !== "none";

/** The length each side uses: never more than half the overlay. */
export function motionLength(motion: Pick<OverlayMotion, "ms">, range: Range): number {
  const ms = Number.isFinite(motion.ms) ? Math.max(0, motion.ms) : 0;
  return Math.min(ms, Math.floor(Math.max(0, range.end - range.start) / 2));
}

export function motionAt(motion: OverlayMotion, range: Range, t: number): MotionState {
  const length = motionLength(motion, range);
  if (length <= 0 || (!moves(motion.enter) && !moves(motion.exit))) return { ...STILL };
  const s = clamp01((t - range.start) / length);
  const c = clamp01((t - (range.end - length)) / length);
  let opacity = 1;
  let dx = 0;
  let dy = 0;
  if (moves(motion.enter)) {
    opacity *= s;
    if (motion.enter === "slide_left") dx += SLIDE * (1 - s);
    if (motion.enter === "slide_up") dy += SLIDE * (1 - s);
  }
  if (moves(motion.exit)) {
    opacity *= 1 - c;
    if (motion.exit === "slide_left") dx -= SLIDE * c;
    if (motion.exit === "slide_up") dy -= SLIDE * c;
  }
  return { opacity: round4(opacity), dx: round4(dx), dy: round4(dy) };
}

/** "0.40 s" */
export const lengthText = (ms: number): string => `${(ms / 1000).toFixed(2)} s`;
