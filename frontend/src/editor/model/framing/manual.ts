// Framing by hand: keyframed window centres at one zoom, and the plan the preview crops from them.
import { encodeManualFraming, type ManualFramingChange } from "../change";
import type { FrameFacts, SequenceItem, SourceFacts } from "../view";
import type { CropPlan, ManualFraming, ManualKeyframe } from "./types";
import {
  clampPunch,
  clampZoom,
  currentZoom,
  frameAspect,
  planValuesAt,
  roundTo,
  sourceAspect,
  windowAt,
  windowSize,
  centreOf,
  type Point,
} from "./window";

export const MOST_KEYFRAMES = 200;

type FrameOf = Pick<FrameFacts, "aspectRatio" | "layout" | "manual" | "keyframes" | "cropWidth" | "cropHeight">;
type SourceOf = Pick<SourceFacts, "width" | "height" | "spanStartMs" | "frameRate">;

function handWindow(manual: Pick<ManualFraming, "zoom">, frame: FrameOf, source: SourceOf) {
  return windowSize(frameAspect(frame.aspectRatio), sourceAspect(source.width, source.height), manual.zoom);
}

/** The point a window of the hand framing's size is centred on once it is kept inside the picture, to 1e-4. */
export function centreInside(centre: Point, manual: Pick<ManualFraming, "zoom">, frame: FrameOf, source: SourceOf): Point {
  const inside = centreOf(windowAt(centre, handWindow(manual, frame, source)));
  return { x: roundTo(inside.x, 4), y: roundTo(inside.y, 4) };
}

/** What the preview crops for a hand framing: its window over each keyframe, timed from the span's start. */
export function manualPlan(manual: ManualFraming, frame: FrameOf, source: SourceOf): Pick<CropPlan, "keyframes" | "cropWidth" | "cropHeight"> {
  const size = handWindow(manual, frame, source);
  const corner = (x: number, y: number) => {
    const { x: left, y: top } = windowAt({ x, y }, size);
    return { x: left, y: top };
  };
  let keyframes = manual.keyframes.map((k) => ({ timeMs: Math.max(0, k.sourceMs - source.spanStartMs), ...corner(k.x, k.y), punch: k.punch }));
  if (keyframes.length === 0) {
    keyframes =
      frame.keyframes.length > 0
        ? frame.keyframes.map((k) => ({ timeMs: k.timeMs, ...corner(k.x + frame.cropWidth / 2, k.y + frame.cropHeight / 2), punch: 1 }))
        : [{ timeMs: 0, ...corner(0.5, 0.5), punch: 1 }];
  }
  keyframes.sort((a, b) => a.timeMs - b.timeMs);
  return { keyframes, cropWidth: size.width, cropHeight: size.height };
}

/** Where a source time shows on the clip's timeline, or null when it does not. */
export type TimelineOf = (sourceMs: number) => number | null;

/** Whether two hand keyframes stand for the same moment: equal, or under half a frame apart. */
function sameMoment(a: number, b: number, frameRate: number | null, on_timeline: TimelineOf): boolean {
  if (a === b) return true;
  const apart = 500 / (frameRate && frameRate > 0 ? frameRate : 30);
  const ta = on_timeline(a);
  const tb = on_timeline(b);
  return ta !== null && tb !== null ? Math.abs(ta - tb) < apart : Math.abs(a - b) < apart;
}

/** The hand framing with the window centred on a point at source time t; a keyframe at the same moment is replaced. */
export function keepFraming(
  frame: FrameOf,
  source: SourceOf,
  sourceMs: number,
  centre: Point,
  on_timeline: TimelineOf = () => null,
): ManualFraming {
  const base: ManualFraming = frame.manual ?? { zoom: currentZoom(frame, source), keyframes: [], automatic: frame.layout };
  const t = Math.round(sourceMs);
  const replaced = base.keyframes.find((k) => sameMoment(k.sourceMs, t, source.frameRate, on_timeline));
  const planned = planValuesAt(manualPlan(base, frame, source), t - source.spanStartMs)?.punch ?? 1;
  const point = centreInside(centre, base, frame, source);
  const key: ManualKeyframe = { sourceMs: t, x: point.x, y: point.y, punch: clampPunch(replaced?.punch ?? planned, base.zoom) };
  const keyframes = [...base.keyframes.filter((k) => k !== replaced), key].sort((a, b) => a.sourceMs - b.sourceMs);
  return { ...base, keyframes: keyframes.slice(-MOST_KEYFRAMES) };
}

export function setKeyframePunch(manual: ManualFraming, index: number, punch: number): ManualFraming {
  return {
    ...manual,
    keyframes: manual.keyframes.map((k, i) => (i === index ? { ...k, punch: clampPunch(punch, manual.zoom) } : k)),
  };
}

export function removeKeyframe(manual: ManualFraming, index: number): ManualFraming {
  return { ...manual, keyframes: manual.keyframes.filter((_, i) => i !== index) };
}

/** A new zoom; every punch is clamped again for it. */
export function setManualZoom(manual: ManualFraming, zoom: number): ManualFraming {
  const z = clampZoom(zoom);
  return { ...manual, zoom: z, keyframes: manual.keyframes.map((k) => ({ ...k, punch: clampPunch(k.punch, z) })) };
}

export const encode_framing = encodeManualFraming;

/** A hand framing as it comes back from its encoding; a missing punch is 1. */
export function decodeFraming(change: ManualFramingChange, automatic: string): ManualFraming {
  return {
    zoom: change.zoom,
    keyframes: change.keyframes.map((k) => ({ sourceMs: k.source_ms, x: k.x, y: k.y, punch: k.punch ?? 1 })),
    automatic,
  };
}

/** Hand framings are equal when their encodings are. */
export function sameFraming(a: ManualFraming | null, b: ManualFraming | null): boolean {
  if (!a || !b) return a === b;
  return JSON.stringify(encode_framing(a)) === JSON.stringify(encode_framing(b));
}

export const FRAMING_REFUSALS = {
  borrowed: "Borrowed footage at the playhead is framed on its own.",
  layout: "The cut at the playhead has a layout of its own. Set it to Tracked to frame it with the clip.",
  fitted: "The cut at the playhead is fitted on its own. Set it to Tracked to frame it with the clip.",
  filled: "The cut at the playhead fills the frame on its own. Set it to Tracked to frame it with the clip.",
  unmeasured: "The recording has not been measured yet.",
} as const;

/** Why the clip cannot be framed by hand at the playhead's cut, or null when it can. */
export function framingRefusal(cut: Pick<SequenceItem, "media" | "framing"> | null, source: Pick<SourceFacts, "width" | "height">): string | null {
  if (cut?.media) return FRAMING_REFUSALS.borrowed;
  if (cut?.framing.kind === "layout") return FRAMING_REFUSALS.layout;
  if (cut?.framing.kind === "fit") return FRAMING_REFUSALS.fitted;
  if (cut?.framing.kind === "fill") return FRAMING_REFUSALS.filled;
  if (!(source.width > 0 && source.height > 0)) return FRAMING_REFUSALS.unmeasured;
  return null;
}
