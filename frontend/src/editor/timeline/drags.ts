// What a drag on the timeline asks for, and the limits of the moves the timeline works out itself.
import { layOut, NEUTRAL_COLOUR, plainPiece, type SequenceClip } from "../model/timeline/pieces";
import { uniqueId } from "../model/timeline/edits";
import { frameMs, snapToFrame } from "../model/timeline/time";
import type { LaneId } from "../model/timeline/lanes";
import type { MediaItem, Range } from "../model/view";
import type { SnapTargets } from "./snapping";

export type ItemKind = "clip" | "overlay" | "layer" | "phrase" | "fade" | "transition";
export type DragGrip = "whole" | "start" | "end" | "fadeIn" | "fadeOut" | "transition";
export type TimelineMode = "trim" | "roll" | "slip" | "slide" | "cut";

export const TRIM_MODES: { mode: TimelineMode; label: string }[] = [
  { mode: "trim", label: "Trim" },
  { mode: "roll", label: "Roll" },
  { mode: "slip", label: "Slip" },
  { mode: "slide", label: "Slide" },
  { mode: "cut", label: "Cut" },
];

export type Operation =
  | { op: "split"; describing: "cutting a clip" }
  | { op: "pieces"; mode: "trim" | "roll" | "slip" | "slide"; grip: "whole" | "start" | "end"; describing: string }
  | { op: "transition"; describing: "changing a transition length" }
  | { op: "item"; grip: "whole" | "start" | "end"; describing: string }
  | { op: "fade"; grip: "fadeIn" | "fadeOut"; describing: "changing a fade" }
  | { op: "caption"; describing: "moving a caption" }
  | { op: "wordTiming"; grip: "start" | "end" }
  | { op: "none" };

/** The words an overlay or sound layer kind is described with. */
export function itemWord(kind: string): string {
  switch (kind) {
    case "video":
      return "b-roll";
    case "image":
      return "image";
    case "text":
      return "text";
    case "voiceover":
      return "voiceover";
    case "music":
      return "music cue";
    default:
      return "effect";
  }
}

/**
 * Which edit a drag asks for: `pressed` is true for the press itself (cut mode splits a piece there),
 * false for the release of a moved drag. `kind` of an overlay or layer is its own kind ("video", "music", ...).
 */
export function operationFor(item: ItemKind, grip: DragGrip, mode: TimelineMode, pressed: boolean, kind = ""): Operation {
  if (item === "clip") {
    if (mode === "cut") return pressed ? { op: "split", describing: "cutting a clip" } : { op: "none" };
    if (pressed) return { op: "none" };
    if (grip === "whole") {
      if (mode === "slip") return { op: "pieces", mode, grip, describing: "slipping a clip" };
      if (mode === "slide") return { op: "pieces", mode, grip, describing: "sliding a clip" };
      return { op: "pieces", mode: "trim", grip, describing: "moving a clip" };
    }
    if (grip === "start" || grip === "end") {
      return mode === "roll"
        ? { op: "pieces", mode: "roll", grip, describing: "rolling a cut" }
        : { op: "pieces", mode: "trim", grip, describing: "trimming a clip" };
    }
    return { op: "none" };
  }
  if (pressed) return { op: "none" };
  if (item === "transition" && grip === "transition") return { op: "transition", describing: "changing a transition length" };
  if (item === "fade" && (grip === "fadeIn" || grip === "fadeOut")) return { op: "fade", grip, describing: "changing a fade" };
  if (item === "phrase") {
    if (grip === "whole") return { op: "caption", describing: "moving a caption" };
    if (grip === "start" || grip === "end") return { op: "wordTiming", grip };
    return { op: "none" };
  }
  if ((item === "overlay" || item === "layer") && (grip === "whole" || grip === "start" || grip === "end")) {
    return { op: "item", grip, describing: `${grip === "whole" ? "moving" : "trimming"} ${itemWord(kind)}` };
  }
  return { op: "none" };
}

/** A drag on the timeline while it lasts. */
export interface DragState {
  id: string;
  row: LaneId;
  item: ItemKind;
  subKind: string;
  grip: DragGrip;
  mode: TimelineMode;
  startX: number;
  range: Range;
  /** Gathered when the drag starts; null when it does not snap. */
  targets: SnapTargets | null;
  byMs: number;
  /** The target that holds the snap, for the guide line. */
  at: number | null;
}

/** Whether a drag's offset is snapped: slipping a piece never is. */
export const snapsDuring = (item: ItemKind, grip: DragGrip, mode: TimelineMode): boolean =>
  !(item === "clip" && grip === "whole" && mode === "slip");

export interface ItemLimits {
  lengthMs: number;
  frameRate: number | null;
  /** For footage and sounds: where the file starts and ends on the timeline. */
  fileStart?: number;
  fileEnd?: number;
}

/** An overlay's or layer's range after a drag: inside the clip, at least a frame long, within its file. */
export function draggedItemRange(range: Range, grip: "whole" | "start" | "end", byMs: number, limits: ItemLimits): Range {
  const frame = frameMs(limits.frameRate);
  const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));
  if (grip === "whole") {
    const length = range.end - range.start;
    const start = clamp(snapToFrame(range.start + byMs, limits.frameRate), 0, Math.max(0, limits.lengthMs - length));
    return { start, end: start + length };
  }
  if (grip === "start") {
    const start = clamp(range.start + byMs, Math.max(0, limits.fileStart ?? 0), range.end - frame);
    return { start: Math.round(start), end: range.end };
  }
  const end = clamp(range.end + byMs, range.start + frame, Math.min(limits.lengthMs, limits.fileEnd ?? Infinity));
  return { start: range.start, end: Math.round(end) };
}

/** A fade grown or shrunk by the offset: 0 up to the smaller of 10 s and the layer less its other fade. */
export function draggedFade(currentMs: number, byMs: number, layerLengthMs: number, otherFadeMs: number): number {
  const most = Math.max(0, Math.min(10_000, layerLengthMs - otherFadeMs));
  return Math.round(Math.min(most, Math.max(0, currentMs + byMs)));
}

/** A volume point's gain after a vertical drag: 36 dB per row height, on half dB, −30..+6 dB. */
export function draggedGain(gainDb: number, travelPx: number, rowHeightPx: number): number {
  const next = Math.round((gainDb - (travelPx / rowHeightPx) * 36) * 2) / 2;
  return Math.min(6, Math.max(-30, next)) || 0;
}

export const gainLabel = (n: number, gainDb: number) => `Volume point ${n}, ${gainDb >= 0 ? "+" : "−"}${Math.abs(gainDb).toFixed(1)} dB`;

/** A dropped media file as a new piece, or null when the file is not ready. */
export function droppedPieces(clips: readonly SequenceClip[], media: MediaItem | undefined, atMs: number): SequenceClip[] | null {
  if (!media || media.state !== "ready") return null;
  const length = media.durationMs && media.durationMs > 0 ? media.durationMs : 4_000;
  const piece: SequenceClip = {
    ...plainPiece(uniqueId(`clip-${clips.length}`, new Set(clips.map((c) => c.id))), { start: 0, end: length }, { start: 0, end: length }),
    media: media.path,
    colour: { ...NEUTRAL_COLOUR },
  };
  const at = clips.findIndex((c) => (c.timelineStartMs + c.timelineEndMs) / 2 > atMs);
  const next = [...clips];
  next.splice(at < 0 ? next.length : at, 0, piece);
  return layOut(next);
}
