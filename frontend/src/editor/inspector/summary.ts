// What the Inspector says about a selection: its heading, and the words for a refused caption move.
import type { PhraseMoveRefusal } from "../model/timeline/captions";
import { formatTimecode } from "../model/timeline/time";

const counted = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

const OVERLAY_KIND: Record<string, string> = { text: "text", video: "b-roll", image: "image" };

export interface SeveralCounts {
  clips: number;
  overlayKinds: readonly string[];
  layers: number;
  markers: number;
}

/** "2 clips, 3 text, 1 marker": the heading of several things selected. */
export function severalHeading({ clips, overlayKinds, layers, markers }: SeveralCounts): string {
  const parts: string[] = [];
  if (clips) parts.push(counted(clips, "clip", "clips"));
  if (overlayKinds.length) {
    const kinds = new Set(overlayKinds);
    const [only] = kinds;
    parts.push(kinds.size === 1 && OVERLAY_KIND[only] ? `${overlayKinds.length} ${OVERLAY_KIND[only]}` : `${overlayKinds.length} overlays`);
  }
  if (layers) parts.push(`${layers} laid over the sound`);
  if (markers) parts.push(counted(markers, "marker", "markers"));
  return parts.join(", ");
}

export const lockedNote = (n: number): string =>
  n === 1 ? "1 on a locked track is left as it is." : `${n} on a locked track are left as they are.`;

export const SHIFT_REFUSAL = "A caption moves at most 10 seconds from when it was said.";

/** Why a caption cannot start at the typed time. */
export function moveRefusalText(refusal: PhraseMoveRefusal, frameRate: number | null): string {
  const at = formatTimecode(refusal.blocker.atMs, frameRate);
  switch (refusal.blocker.kind) {
    case "caption":
      return refusal.side === "earlier" ? `The caption before ends at ${at}.` : `The caption after starts at ${at}.`;
    case "clip":
      return refusal.side === "earlier" ? `The clip starts at ${at}.` : `The clip ends at ${at}.`;
    default:
      return SHIFT_REFUSAL;
  }
}

/** One value when all agree, else null ("Mixed"). */
export function agreed<T>(values: readonly T[]): T | null {
  return values.length && values.every((v) => v === values[0]) ? values[0] : null;
}
