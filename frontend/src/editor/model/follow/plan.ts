// Following subjects: the pin, the stretch followed, stored tracks and where the tracker was unsure.
import { unionOf } from "../timeline/cuts";
import { piecesOf, timelineRangesOf, type PlayPiece } from "../timeline/pieces";
import type { EditorView, FollowAnchor, FollowPlan, FollowTarget, Range, Rect } from "../view";

export const LONGEST_STRETCH_MS = 14_400_000;
export const SMALLEST_SIDE = 0.002;
export const MOST_BOXES = 100;
export const MOST_SUBJECTS = 4;
export const CLICK_PX = 4;
export const REACH_STEP_MS = 500;
export const LONGEST_NAME = 80;
/** Samples further apart than this are not joined. */
export const JOINED_MS = 500;

export const KINDS = ["person", "animal", "ball", "object"] as const;
export type FollowKind = (typeof KINDS)[number];

export const KIND_LABELS: Record<string, string> = {
  person: "Person",
  animal: "Animal",
  ball: "Ball",
  object: "Something else",
};

export const REVIEW_TEXTS: Record<string, string> = {
  similar_subject: "Something like it came too close to tell apart",
  unsure: "Not sure it is the same subject",
  lost: "Lost sight of it",
  left_frame: "It left the picture",
  camera_cut: "Not found after a cut",
};

export const kindLabel = (kind: string): string => KIND_LABELS[kind] ?? kind;
export const reviewText = (reason: string): string => REVIEW_TEXTS[reason] ?? reason;

/** A target being drawn in the dialog. */
export interface DraftTarget {
  id: string;
  label: string;
  kind: string;
  anchors: FollowAnchor[];
}

const rateOf = (rate: number | null | undefined): number | null =>
  typeof rate === "number" && Number.isFinite(rate) && rate > 0 ? rate : null;

/** How long a frame lasts; 30 frames a second when the rate is unknown. */
export const frameLength = (rate: number | null | undefined): number => 1000 / (rateOf(rate) ?? 30);

/** The frame boundary a pinned moment falls on. */
export function pinBoundary(ms: number, rate: number | null | undefined): number {
  const r = rateOf(rate);
  if (r === null) return Math.round(ms);
  return Math.round((Math.floor((ms * r) / 1000 + 0.000001) * 1000) / r);
}

const clampReach = (ms: number): number => Math.min(LONGEST_STRETCH_MS, Math.max(0, Math.round(ms)));
export { clampReach as clamp_reach };

export interface StretchInput {
  durationMs: number;
  /** The clip's part of the recording. */
  span: Range;
  /** The range the plan follows now, if any. */
  planned: Range | null;
  beforeMs: number;
  afterMs: number;
  fit: boolean;
}

/** The stretch of the recording followed for a pin p. */
export function stretchAroundPin(p: number, input: StretchInput): Range {
  const limit = Math.max(input.durationMs, p + 1);
  let start = Math.max(0, Math.round(p - Math.max(0, input.beforeMs)));
  let end = Math.min(limit, Math.round(p + Math.max(0, input.afterMs)), start + LONGEST_STRETCH_MS);
  end = Math.max(end, Math.min(limit, start + 1));
  if (input.planned) {
    const joined = { start: Math.min(start, input.planned.start), end: Math.max(end, input.planned.end) };
    if (joined.end - joined.start <= LONGEST_STRETCH_MS) ({ start, end } = joined);
  }
  if (input.fit) return { start, end };
  return {
    start: Math.min(Math.max(start, input.span.start), p),
    end: Math.max(Math.min(end, input.span.end), p + 1),
  };
}

export const stretchInput = (view: EditorView, beforeMs: number, afterMs: number, fit: boolean): StretchInput => ({
  durationMs: view.source.durationMs,
  span: { start: view.source.spanStartMs, end: view.source.spanEndMs },
  planned: view.follow?.range ?? null,
  beforeMs,
  afterMs,
  fit,
});

/** The part of the recording the reach sliders can cover. */
export function reachRange(view: EditorView, fit: boolean): Range {
  if (fit) return { start: 0, end: view.source.durationMs };
  let start = view.source.spanStartMs;
  let end = view.source.spanEndMs;
  for (const piece of piecesOf(view)) {
    if (piece.media !== null) continue;
    start = Math.min(start, piece.sourceStartMs);
    end = Math.max(end, piece.sourceEndMs);
  }
  return { start, end };
}

/** The most the "before" and "after" sliders allow around a pin. */
export function reachOf(p: number, range: Range): { beforeMs: number; afterMs: number } {
  return {
    beforeMs: Math.min(LONGEST_STRETCH_MS, Math.max(0, p - range.start)),
    afterMs: Math.min(LONGEST_STRETCH_MS, Math.max(0, range.end - p)),
  };
}

// --- Stored tracks --------------------------------------------------------------------------

export interface TrackSample {
  at_ms: number;
  rect: Rect | null;
  state: string;
}

export interface SubjectTrack {
  samples: TrackSample[];
  rate: number;
  cuts: number[];
}

const num = (value: unknown): number | null => (typeof value === "number" && Number.isFinite(value) ? value : null);

function rectOf(value: unknown): Rect | null {
  if (!value || typeof value !== "object") return null;
  const r = value as Record<string, unknown>;
  const [x, y, width, height] = [num(r.x), num(r.y), num(r.width), num(r.height)];
  return x === null || y === null || width === null || height === null ? null : { x, y, width, height };
}

/** A stored track as the engine wrote it; anything unreadable is left out. */
export function readTrack(value: unknown): SubjectTrack {
  const v = (value && typeof value === "object" ? value : {}) as Record<string, unknown>;
  const samples = (Array.isArray(v.samples) ? v.samples : [])
    .map((s): TrackSample | null => {
      const at = num((s as Record<string, unknown>)?.at_ms);
      if (at === null) return null;
      const state = (s as Record<string, unknown>).state;
      return { at_ms: at, rect: rectOf((s as Record<string, unknown>).rect), state: typeof state === "string" ? state : "" };
    })
    .filter((s): s is TrackSample => s !== null)
    .sort((a, b) => a.at_ms - b.at_ms);
  const rate = num(v.rate);
  const cuts = (Array.isArray(v.cuts) ? v.cuts : []).map(num).filter((c): c is number => c !== null);
  return { samples, rate: rate !== null && rate > 0 ? rate : 30, cuts };
}

export interface TrackBox {
  rect: Rect;
  sure: boolean;
}

const SURE_STATES = new Set(["tracked", "anchored"]);
const boxOf = (rect: Rect, state: string): TrackBox => ({ rect, sure: SURE_STATES.has(state) });

/** Where a stored track has its subject at recording time t, or null when it shows nothing there. */
export function sampleAt(track: SubjectTrack, t: number): TrackBox | null {
  const samples = track.samples;
  let i = -1;
  for (let n = 0; n < samples.length && samples[n].at_ms <= t; n += 1) i = n;
  const earlier = samples[i];
  if (!earlier?.rect) return null;
  const later = samples[i + 1];
  const g = 1000 / (track.rate > 0 ? track.rate : 30);
  const close = t - earlier.at_ms <= g;
  if (earlier.at_ms === t || !later) return close ? boxOf(earlier.rect, earlier.state) : null;
  const cutBefore = track.cuts.some((c) => c > earlier.at_ms && c <= t);
  const cutAfter = track.cuts.some((c) => c > t && c <= later.at_ms);
  if (!later.rect || later.at_ms - earlier.at_ms > JOINED_MS || cutBefore || cutAfter) {
    return close && !cutBefore ? boxOf(earlier.rect, earlier.state) : null;
  }
  const f = (t - earlier.at_ms) / (later.at_ms - earlier.at_ms);
  const a = earlier.rect;
  const b = later.rect;
  const mix = (u: number, v: number) => u + (v - u) * f;
  return boxOf(
    { x: mix(a.x, b.x), y: mix(a.y, b.y), width: mix(a.width, b.width), height: mix(a.height, b.height) },
    f < 0.5 ? earlier.state : later.state,
  );
}

// --- Review and apart spans -----------------------------------------------------------------

export interface ReviewSpan {
  target: string;
  reason: string;
  /** Clip time. */
  range: Range;
  /** Recording time the entry covers. */
  source: Range;
}

/** Review entries on the clip's timeline: one span per piece that plays part of each, in clip order. */
export function reviewSpans(plan: Pick<FollowPlan, "review">, pieces: readonly PlayPiece[]): ReviewSpan[] {
  return plan.review
    .flatMap((r) => timelineRangesOf(pieces, r.range).map((range) => ({ target: r.target, reason: r.reason, range, source: r.range })))
    .sort((a, b) => a.range.start - b.range.start);
}

/** Stretches where the subjects were too far apart, on the clip's timeline. */
export function apartSpans(plan: Pick<FollowPlan, "apart">, pieces: readonly PlayPiece[]): Range[] {
  return plan.apart.flatMap((r) => timelineRangesOf(pieces, r)).sort((a, b) => a.start - b.start);
}

/** Targets whose review entries cover at least half the plan's range. */
export function lostForMost(plan: Pick<FollowPlan, "review" | "range" | "targets">): FollowTarget[] {
  const length = plan.range.end - plan.range.start;
  if (length <= 0) return [];
  return plan.targets.filter((t) => {
    const clipped = plan.review
      .filter((r) => r.target === t.id)
      .map((r) => ({ start: Math.max(r.range.start, plan.range.start), end: Math.min(r.range.end, plan.range.end) }));
    const covered = unionOf(clipped).reduce((sum, r) => sum + (r.end - r.start), 0);
    return covered * 2 >= length;
  });
}

// --- Names and texts ------------------------------------------------------------------------

/** A target's name in the panel: its label, else its kind (numbered when several share it). */
export function targetName(target: Pick<FollowTarget, "id" | "label" | "kind">, targets: readonly Pick<FollowTarget, "id" | "kind">[]): string {
  const label = (target.label ?? "").trim();
  if (label) return label;
  const same = targets.filter((t) => t.kind === target.kind);
  const position = same.findIndex((t) => t.id === target.id) + 1;
  return same.length > 1 && position > 0 ? `${kindLabel(target.kind)} ${position}` : kindLabel(target.kind);
}

/** A drawn target's name in the dialog's list: its label, else its kind and place in the list. */
export function draftName(target: DraftTarget, draft: readonly DraftTarget[]): string {
  const label = target.label.trim();
  return label || `${kindLabel(target.kind)} ${draft.findIndex((t) => t.id === target.id) + 1}`;
}

/** How long a stretch lasts, to the tenth of a second. */
export function durationText(ms: number): string {
  const t = Math.round(ms / 100);
  if (t < 600) return `${(t / 10).toFixed(1)} s`;
  if (t < 36_000) return `${Math.floor(t / 600)} min ${((t % 600) / 10).toFixed(1).padStart(4, "0")} s`;
  return `${Math.floor(t / 36_000)} h ${String(Math.floor((t % 36_000) / 600)).padStart(2, "0")} min`;
}

// --- Drawing boxes --------------------------------------------------------------------------

/** The next free target id "t{n}", n from the number of targets + 1. */
export function nextTargetId(draft: readonly Pick<DraftTarget, "id">[]): string {
  const used = new Set(draft.map((t) => t.id));
  let n = draft.length + 1;
  while (used.has(`t${n}`)) n += 1;
  return `t${n}`;
}

/** A box kept inside the frame with each side between the smallest side and 1. */
export function clampBox(box: Rect): Rect {
  const width = Math.min(1, Math.max(SMALLEST_SIDE, box.width));
  const height = Math.min(1, Math.max(SMALLEST_SIDE, box.height));
  return {
    x: Math.min(1 - width, Math.max(0, box.x)),
    y: Math.min(1 - height, Math.max(0, box.y)),
    width,
    height,
  };
}

export const TOO_MANY_BOXES = "A subject carries at most 100 boxes. Move one of them instead.";

export interface Drawn {
  draft: DraftTarget[];
  selected: string | null;
  refused: string | null;
}

/** The draft with a box added at the pin to the selected target (or a new one). */
export function addDrawnBox(
  draft: readonly DraftTarget[],
  selected: string | null,
  pinMs: number,
  frameMs: number,
  box: Rect,
  followed: readonly string[],
): Drawn {
  let targets = [...draft];
  let target = targets.find((t) => t.id === selected) ?? targets[0];
  if (!target) {
    target = { id: nextTargetId(targets), label: "", kind: "person", anchors: [] };
    targets = [target];
  }
  const near = (a: FollowAnchor) => Math.abs(a.sourceMs - pinMs) <= frameMs / 2;
  if (target.anchors.length >= MOST_BOXES && !target.anchors.some(near)) {
    return { draft: [...draft], selected, refused: TOO_MANY_BOXES };
  }
  const anchor: FollowAnchor = { sourceMs: Math.round(pinMs), area: clampBox(box), corrected: followed.includes(target.id) };
  const anchors = [...target.anchors.filter((a) => !near(a)), anchor].sort((a, b) => a.sourceMs - b.sourceMs);
  const changed = { ...target, anchors };
  return { draft: targets.map((t) => (t.id === target.id ? changed : t)), selected, refused: null };
}

/** The box of a target at the pin (within half a frame), if it has one. */
export function anchorAt(target: Pick<DraftTarget, "anchors">, pinMs: number, frameMs: number): FollowAnchor | null {
  return target.anchors.find((a) => Math.abs(a.sourceMs - pinMs) <= frameMs / 2) ?? null;
}

/** Drawn targets that have boxes, but none inside the stretch. */
export function outsideStretch(draft: readonly DraftTarget[], stretch: Range): DraftTarget[] {
  return draft.filter((t) => t.anchors.length > 0 && !t.anchors.some((a) => a.sourceMs >= stretch.start && a.sourceMs <= stretch.end));
}

export function outsideWarning(names: string[]): string | null {
  if (!names.length) return null;
  return `${names.join(", ")} ${names.length > 1 ? "have" : "has"} no box inside this stretch, so following it will stop.`;
}
