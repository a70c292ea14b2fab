// The timeline's pieces: built from the clip's view, laid end to end, and mapped to source time.
import { NEUTRAL_COLOUR } from "../change";
import type { ColourGrade, EditFacts, PieceAudio, PieceFraming, Range, SequenceItem, SourceFacts, Transition } from "../view";

export const SHORTEST_PIECE_MS = 40;
export const SHORTEST_ITEM_MS = 100;
export const NEW_TRANSITION_MS = 500;
export const SPEEDS = [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] as const;

export type { ColourGrade, PieceAudio, PieceFraming, Transition } from "../view";

/** One piece of the timeline, as the view's sequence holds it. */
export type SequenceClip = SequenceItem;

export { NEUTRAL_COLOUR };

/** What the preview plays over one stretch of the timeline. */
export interface PlayPiece {
  clip: Range;
  media: string | null;
  fromMs: number;
  clipId: string | null;
  framing: PieceFraming;
  audio: PieceAudio;
  transition: Transition | null;
  speed: number;
  colour: ColourGrade;
}

/** The members of the clip's view that the pieces are made from. */
export interface PiecesView {
  source: Pick<SourceFacts, "spanStartMs" | "spanEndMs">;
  edit: Pick<EditFacts, "segments">;
  sequence?: readonly SequenceItem[] | null;
}

export function soundSpeed(speed: unknown): number {
  return typeof speed === "number" && Number.isFinite(speed) && speed > 0 ? speed : 1;
}

export function soundColour(colour: Partial<ColourGrade> | null | undefined): ColourGrade {
  if (!colour) return { ...NEUTRAL_COLOUR };
  const num = (value: unknown, fallback: number) =>
    typeof value === "number" && Number.isFinite(value) ? value : fallback;
  return {
    exposure: num(colour.exposure, 0),
    contrast: num(colour.contrast, 1),
    saturation: num(colour.saturation, 1),
    warmth: num(colour.warmth, 0),
    look: typeof colour.look === "string" ? colour.look : null,
  };
}

/** A recording piece with every per-piece setting at its default. */
export function plainPiece(id: string, source: Range, timeline: Range, framing: PieceFraming = { kind: "auto" }): SequenceClip {
  return {
    id,
    media: null,
    sourceStartMs: source.start,
    sourceEndMs: source.end,
    timelineStartMs: timeline.start,
    timelineEndMs: timeline.end,
    audio: { kind: "linked" },
    transition: null,
    framing,
    speed: 1,
    colour: { ...NEUTRAL_COLOUR },
  };
}

/** The pieces of the view: its sequence, else one per segment, else one over the whole span. */
export function piecesOf(view: PiecesView): SequenceClip[] {
  if (view.sequence && view.sequence.length > 0) {
    return view.sequence.map((clip, n) => ({
      id: clip.id ?? `clip-${n}`,
      media: clip.media ?? null,
      sourceStartMs: clip.sourceStartMs ?? 0,
      sourceEndMs: clip.sourceEndMs ?? 0,
      timelineStartMs: clip.timelineStartMs ?? 0,
      timelineEndMs: clip.timelineEndMs ?? 0,
      audio: clip.audio ?? { kind: "linked" },
      transition: clip.transition ?? null,
      framing: clip.framing ?? { kind: "auto" },
      speed: soundSpeed(clip.speed),
      colour: soundColour(clip.colour),
    }));
  }
  if (view.edit.segments.length > 0) {
    return view.edit.segments.map((segment, n) => plainPiece(`clip-${n}`, segment.source, segment.output));
  }
  const { spanStartMs, spanEndMs } = view.source;
  return [plainPiece("clip-0", { start: spanStartMs, end: spanEndMs }, { start: 0, end: spanEndMs - spanStartMs })];
}

/** How long a piece lasts on the timeline. */
export function pieceLength(clip: Pick<SequenceClip, "sourceStartMs" | "sourceEndMs" | "speed">): number {
  return Math.round((clip.sourceEndMs - clip.sourceStartMs) / soundSpeed(clip.speed));
}

/** Lays the pieces end to end; a transition overlaps its piece into the one before. */
export function layOut(clips: readonly SequenceClip[]): SequenceClip[] {
  let running = 0;
  return clips.map((clip) => {
    const length = pieceLength(clip);
    const overlap = clip.transition ? Math.max(0, Math.min(clip.transition.ms, length, running)) : 0;
    const start = running - overlap;
    running = start + length;
    return clip.timelineStartMs === start && clip.timelineEndMs === running
      ? clip
      : { ...clip, timelineStartMs: start, timelineEndMs: running };
  });
}

/** The length of the recording the edit's segments keep. */
export function keptLength(edit: PiecesView["edit"]): number {
  return edit.segments.reduce((sum, s) => sum + (s.source.end - s.source.start), 0);
}

/** The clip's length on the timeline. */
export function clip_length(view: PiecesView): number {
  if (view.sequence && view.sequence.length > 0) return view.sequence[view.sequence.length - 1].timelineEndMs ?? 0;
  if (view.edit.segments.length > 0) return keptLength(view.edit);
  return view.source.spanEndMs - view.source.spanStartMs;
}

/** The length of a laid-out list of pieces. */
export function piecesLength(clips: readonly SequenceClip[]): number {
  return clips.length > 0 ? clips[clips.length - 1].timelineEndMs : 0;
}

export function playPieceOf(clip: SequenceClip): PlayPiece {
  return {
    clip: { start: clip.timelineStartMs, end: clip.timelineEndMs },
    media: clip.media,
    fromMs: clip.sourceStartMs,
    clipId: clip.id,
    framing: clip.framing,
    audio: clip.audio,
    transition: clip.transition,
    speed: soundSpeed(clip.speed),
    colour: clip.colour,
  };
}

/** What the preview plays: the sequence's pieces, else the segments, else the whole span. */
export function piecesToPlay(view: PiecesView): PlayPiece[] {
  if (view.sequence && view.sequence.length > 0) return piecesOf(view).map(playPieceOf);
  const plain = (clip: Range, fromMs: number): PlayPiece => ({
    clip,
    media: null,
    fromMs,
    clipId: null,
    framing: { kind: "auto" },
    audio: { kind: "linked" },
    transition: null,
    speed: 1,
    colour: { ...NEUTRAL_COLOUR },
  });
  if (view.edit.segments.length > 0) return view.edit.segments.map((s) => plain({ ...s.output }, s.source.start));
  const { spanStartMs, spanEndMs } = view.source;
  return [plain({ start: 0, end: spanEndMs - spanStartMs }, spanStartMs)];
}

/** The piece playing at timeline time t: the last that holds it, or the last when t is past its start. */
export function pieceAt<P extends { clip: Range }>(pieces: readonly P[], t: number): P | null {
  for (let i = pieces.length - 1; i >= 0; i -= 1) {
    if (pieces[i].clip.start <= t && t < pieces[i].clip.end) return pieces[i];
  }
  const last = pieces[pieces.length - 1];
  return last && t >= last.clip.start ? last : null;
}

export function sourceTime(piece: PlayPiece, t: number): number {
  return piece.fromMs + (t - piece.clip.start) * piece.speed;
}

export function timelineTime(piece: PlayPiece, sourceMs: number): number {
  return piece.clip.start + (sourceMs - piece.fromMs) / piece.speed;
}

/** Time in the recording (from the span's start) shown at timeline time t; t itself over borrowed media. */
export function recordingTime(pieces: readonly PlayPiece[], t: number, spanStartMs: number): number {
  const piece = pieceAt(pieces, t);
  if (!piece || piece.media !== null) return t;
  return sourceTime(piece, t) - spanStartMs;
}

/** Where a range of the recording shows on the timeline. */
export function timelineRangesOf(pieces: readonly PlayPiece[], source: Range): Range[] {
  const shown: Range[] = [];
  for (const piece of pieces) {
    if (piece.media !== null) continue;
    const sourceEnd = sourceTime(piece, piece.clip.end);
    const start = Math.max(source.start, piece.fromMs);
    const end = Math.min(source.end, sourceEnd);
    if (end > start) shown.push({ start: timelineTime(piece, start), end: timelineTime(piece, end) });
  }
  return shown;
}

/** The transition under way at t: the incoming piece and how far along it is (0..1). */
export function transitionAt(pieces: readonly PlayPiece[], t: number): { piece: PlayPiece; progress: number } | null {
  for (let i = 1; i < pieces.length; i += 1) {
    const piece = pieces[i];
    const before = pieces[i - 1];
    if (!piece.transition || piece.clip.start >= before.clip.end) continue;
    if (t >= piece.clip.start && t < before.clip.end) {
      return { piece, progress: (t - piece.clip.start) / (before.clip.end - piece.clip.start) };
    }
  }
  return null;
}
