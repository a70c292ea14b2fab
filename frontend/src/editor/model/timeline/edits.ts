// Operations on the list of pieces: the drag modes, split, duplicate, sound linking and per-piece settings.
import {
  layOut,
  pieceAt,
  pieceLength,
  playPieceOf,
  sourceTime,
  SHORTEST_PIECE_MS,
  type ColourGrade,
  type PieceFraming,
  type SequenceClip,
  type Transition,
} from "./pieces";
import { snapToFrame } from "./time";

export type DragMode = "trim" | "roll" | "slip" | "slide";

export interface Drag {
  id: string;
  grip: "start" | "end" | "whole";
  byMs: number;
}

export interface PieceFacts {
  frameRate?: number | null;
  /** The length of a file on the timeline (null: the recording); undefined when unknown. */
  fileLength?: (media: string | null) => number | null | undefined;
}

/** The value clamped between the largest lower and the smallest upper bound; 0 when those cross. */
export function bounded(value: number, lower: readonly number[], upper: readonly number[]): number {
  const low = Math.max(...lower);
  const high = Math.min(...upper);
  if (low > high) return 0;
  return Math.min(high, Math.max(low, value));
}

function fileEnd(facts: PieceFacts, clip: SequenceClip): number {
  const length = facts.fileLength?.(clip.media);
  return typeof length === "number" && Number.isFinite(length) ? length : Infinity;
}

function replaceAt(clips: readonly SequenceClip[], changes: Map<number, Partial<SequenceClip>>): SequenceClip[] {
  return layOut(clips.map((clip, i) => (changes.has(i) ? { ...clip, ...changes.get(i) } : clip)));
}

/** A timeline delta for the cut between two pieces, bounded so both keep 40 ms and stay within their files. */
function cutDelta(before: SequenceClip, after: SequenceClip, byMs: number, facts: PieceFacts): number {
  return bounded(
    byMs,
    [(before.sourceStartMs + SHORTEST_PIECE_MS - before.sourceEndMs) / before.speed, -after.sourceStartMs / after.speed],
    [(fileEnd(facts, before) - before.sourceEndMs) / before.speed, (after.sourceEndMs - SHORTEST_PIECE_MS - after.sourceStartMs) / after.speed],
  );
}

/** The piece before a cut with its end moved by a timeline delta, and the piece after with its start. */
function movedCut(before: SequenceClip, after: SequenceClip, delta: number): [Partial<SequenceClip>, Partial<SequenceClip>] {
  return [
    { sourceEndMs: Math.max(before.sourceStartMs + SHORTEST_PIECE_MS, before.sourceEndMs + Math.round(delta * before.speed)) },
    { sourceStartMs: Math.min(after.sourceEndMs - SHORTEST_PIECE_MS, after.sourceStartMs + Math.round(delta * after.speed)) },
  ];
}

/** Moves the cut between pieces a and a + 1 (a roll), or the cuts either side of a piece between a and a + 2 (a slide). */
function moveCuts(clips: readonly SequenceClip[], a: number, b: number, byMs: number, facts: PieceFacts): SequenceClip[] {
  const delta = cutDelta(clips[a], clips[b], byMs, facts);
  if (delta === 0) return [...clips];
  const [before, after] = movedCut(clips[a], clips[b], delta);
  return replaceAt(
    clips,
    new Map([
      [a, before],
      [b, after],
    ]),
  );
}

/** The pieces after a drag in one of the four modes. Unknown ids and unusable grips change nothing. */
export function applyPieceDrag(clips: readonly SequenceClip[], drag: Drag, mode: DragMode, facts: PieceFacts = {}): SequenceClip[] {
  const i = clips.findIndex((clip) => clip.id === drag.id);
  if (i < 0) return [...clips];
  const clip = clips[i];
  const snap = (t: number) => snapToFrame(t, facts.frameRate);
  if (mode === "trim" && drag.grip === "start") {
    const wanted = snap(clip.sourceStartMs + drag.byMs * clip.speed) - clip.sourceStartMs;
    const delta = bounded(wanted, [-clip.sourceStartMs], [clip.sourceEndMs - SHORTEST_PIECE_MS - clip.sourceStartMs]);
    return replaceAt(clips, new Map([[i, { sourceStartMs: clip.sourceStartMs + delta }]]));
  }
  if (mode === "trim" && drag.grip === "end") {
    const wanted = snap(clip.sourceEndMs + drag.byMs * clip.speed) - clip.sourceEndMs;
    const delta = bounded(wanted, [clip.sourceStartMs + SHORTEST_PIECE_MS - clip.sourceEndMs], [fileEnd(facts, clip) - clip.sourceEndMs]);
    return replaceAt(clips, new Map([[i, { sourceEndMs: clip.sourceEndMs + delta }]]));
  }
  if (mode === "trim") return movePiece(clips, drag.id, snap(clip.timelineStartMs + drag.byMs));
  if (mode === "roll") {
    if (drag.grip === "whole") return [...clips];
    const a = drag.grip === "start" ? i - 1 : i;
    if (a < 0 || a + 1 >= clips.length) return [...clips];
    return moveCuts(clips, a, a + 1, snap(drag.byMs), facts);
  }
  if (mode === "slip") {
    if (drag.grip !== "whole") return [...clips];
    const shift = bounded(snap(-drag.byMs * clip.speed), [-clip.sourceStartMs], [fileEnd(facts, clip) - clip.sourceEndMs]);
    if (shift === 0) return [...clips];
    return replaceAt(clips, new Map([[i, { sourceStartMs: clip.sourceStartMs + shift, sourceEndMs: clip.sourceEndMs + shift }]]));
  }
  if (drag.grip !== "whole" || i === 0 || i + 1 >= clips.length) return [...clips];
  // A slide: the piece before grows or shrinks at its end, the piece after at its start.
  return moveCuts(clips, i - 1, i + 1, snap(drag.byMs), facts);
}

/** Takes a piece out and puts it before the first other piece whose middle lies after the new start. */
export function movePiece(clips: readonly SequenceClip[], id: string, newStartMs: number): SequenceClip[] {
  const moving = clips.find((clip) => clip.id === id);
  if (!moving) return [...clips];
  const others = clips.filter((clip) => clip !== moving);
  const at = others.findIndex((clip) => (clip.timelineStartMs + clip.timelineEndMs) / 2 > newStartMs);
  others.splice(at < 0 ? others.length : at, 0, moving);
  return layOut(others);
}

/** An id no other piece has, made by appending "-b". */
export function uniqueId(id: string, taken: ReadonlySet<string>): string {
  let unique = id;
  while (taken.has(unique)) unique += "-b";
  return unique;
}

/** Splits the piece under timeline time t at the snapped source time; within 40 ms of an end nothing changes. */
export function splitAt(clips: readonly SequenceClip[], t: number, frameRate?: number | null): SequenceClip[] {
  const under = pieceAt(clips.map(playPieceOf), t);
  if (!under) return [...clips];
  const i = clips.findIndex((clip) => clip.id === under.clipId);
  const clip = clips[i];
  const cut = snapToFrame(sourceTime(under, t), frameRate);
  if (cut - clip.sourceStartMs < SHORTEST_PIECE_MS || clip.sourceEndMs - cut < SHORTEST_PIECE_MS) return [...clips];
  const taken = new Set(clips.map((c) => c.id));
  const second: SequenceClip = { ...clip, id: uniqueId(`${clip.id}-b`, taken), sourceStartMs: cut, transition: null };
  const next = [...clips];
  next.splice(i, 1, { ...clip, sourceEndMs: cut }, second);
  return layOut(next);
}

function withPiece(clips: readonly SequenceClip[], id: string, change: (clip: SequenceClip) => SequenceClip): SequenceClip[] {
  return layOut(clips.map((clip) => (clip.id === id ? change(clip) : clip)));
}

/** Puts a copy "{id}-copy" right after the piece. */
export function duplicatePiece(clips: readonly SequenceClip[], id: string): SequenceClip[] {
  const i = clips.findIndex((clip) => clip.id === id);
  if (i < 0) return [...clips];
  const taken = new Set(clips.map((c) => c.id));
  const next = [...clips];
  next.splice(i + 1, 0, { ...clips[i], id: uniqueId(`${id}-copy`, taken) });
  return layOut(next);
}

/** Linked or muted sound becomes detached sound of the same file and range, at 0 dB without fades. */
export function unlinkAudio(clips: readonly SequenceClip[], id: string): SequenceClip[] {
  return withPiece(clips, id, (clip) =>
    clip.audio.kind === "detached"
      ? clip
      : {
          ...clip,
          audio: {
            kind: "detached",
            media: clip.media,
            sourceStartMs: clip.sourceStartMs,
            sourceEndMs: clip.sourceEndMs,
            gainDb: 0,
            fadeInMs: 0,
            fadeOutMs: 0,
          },
        },
  );
}

export function linkAudio(clips: readonly SequenceClip[], id: string): SequenceClip[] {
  return withPiece(clips, id, (clip) => ({ ...clip, audio: { kind: "linked" } }));
}

export function togglePieceMute(clips: readonly SequenceClip[], id: string): SequenceClip[] {
  return withPiece(clips, id, (clip) => ({ ...clip, audio: { kind: clip.audio.kind === "muted" ? "linked" : "muted" } }));
}

export function setPieceFraming(clips: readonly SequenceClip[], id: string, framing: PieceFraming): SequenceClip[] {
  return withPiece(clips, id, (clip) => ({ ...clip, framing }));
}

export function setPieceSpeed(clips: readonly SequenceClip[], id: string, speed: number): SequenceClip[] {
  return withPiece(clips, id, (clip) => ({ ...clip, speed }));
}

export function setPieceColour(clips: readonly SequenceClip[], id: string, colour: ColourGrade): SequenceClip[] {
  return withPiece(clips, id, (clip) => ({ ...clip, colour }));
}

export function setPieceTransition(clips: readonly SequenceClip[], id: string, transition: Transition | null): SequenceClip[] {
  return withPiece(clips, id, (clip) => ({ ...clip, transition }));
}

/** Drags a transition's length, within 100..2,000 ms and never longer than either piece. */
export function dragTransition(clips: readonly SequenceClip[], id: string, deltaMs: number): SequenceClip[] {
  const i = clips.findIndex((clip) => clip.id === id);
  const clip = clips[i];
  if (i < 1 || !clip.transition) return [...clips];
  const high = Math.min(2000, pieceLength(clip), pieceLength(clips[i - 1]));
  const ms = Math.round(Math.min(high, Math.max(100, clip.transition.ms + deltaMs)));
  return setPieceTransition(clips, id, { ...clip.transition, ms });
}
