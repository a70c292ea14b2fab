// Cutting ranges of the recording out of the pieces, and putting cut ranges back.
import type { Range } from "../framing/types";
import { layOut, plainPiece, SHORTEST_PIECE_MS, type SequenceClip } from "./pieces";

/** The ranges sorted and joined where they touch or overlap; empty ones left out. */
export function unionOf(ranges: readonly Range[]): Range[] {
  const sorted = ranges.filter((r) => r.end > r.start).sort((a, b) => a.start - b.start);
  const joined: Range[] = [];
  for (const range of sorted) {
    const last = joined[joined.length - 1];
    if (last && range.start <= last.end) last.end = Math.max(last.end, range.end);
    else joined.push({ start: range.start, end: range.end });
  }
  return joined;
}

/** What is left of a range once the given ranges are taken out of it. */
export function subtract(from: Range, taken: readonly Range[]): Range[] {
  const left: Range[] = [];
  let at = from.start;
  for (const range of unionOf(taken)) {
    if (range.end <= at) continue;
    if (range.start >= from.end) break;
    if (range.start > at) left.push({ start: at, end: range.start });
    at = Math.max(at, range.end);
  }
  if (at < from.end) left.push({ start: at, end: from.end });
  return left;
}

export interface CutContext {
  span: Range;
  /** The removals the clip had before this cut. */
  removals: readonly Range[];
}

/**
 * The pieces with the cut ranges taken out of every recording piece, and the ranges cut before but not
 * now put back: into a piece that ends where the range starts or starts where it ends, else as a new piece.
 */
export function cutPieces(clips: readonly SequenceClip[], ranges: readonly Range[], context: CutContext): SequenceClip[] {
  const cut = unionOf(ranges);
  const next: SequenceClip[] = [];
  for (const clip of clips) {
    const source = { start: clip.sourceStartMs, end: clip.sourceEndMs };
    if (clip.media !== null || !cut.some((r) => r.start < source.end && r.end > source.start)) {
      next.push(clip);
      continue;
    }
    const parts = subtract(source, cut).filter((part) => part.end - part.start >= SHORTEST_PIECE_MS);
    parts.forEach((part, n) =>
      next.push({
        ...clip,
        id: n === 0 ? clip.id : `${clip.id}-${n + 1}`,
        transition: n === 0 ? clip.transition : null,
        sourceStartMs: part.start,
        sourceEndMs: part.end,
      }),
    );
  }
  const cutBefore = unionOf(context.removals.map((r) => ({ start: Math.max(r.start, context.span.start), end: Math.min(r.end, context.span.end) })));
  for (const before of cutBefore) {
    const kept = next.filter((clip) => clip.media === null).map((clip) => ({ start: clip.sourceStartMs, end: clip.sourceEndMs }));
    for (const range of subtract(before, [...cut, ...kept])) {
      if (range.end - range.start >= SHORTEST_PIECE_MS) putBack(next, range);
    }
  }
  return layOut(next);
}

function putBack(clips: SequenceClip[], range: Range): void {
  const recording = (clip: SequenceClip) => clip.media === null;
  const ending = clips.findIndex((clip) => recording(clip) && clip.sourceEndMs === range.start);
  if (ending >= 0) {
    clips[ending] = { ...clips[ending], sourceEndMs: range.end };
    return;
  }
  const starting = clips.findIndex((clip) => recording(clip) && clip.sourceStartMs === range.end);
  if (starting >= 0) {
    clips[starting] = { ...clips[starting], sourceStartMs: range.start };
    return;
  }
  let after = -1;
  clips.forEach((clip, i) => {
    if (recording(clip) && clip.sourceEndMs <= range.start) after = i;
  });
  const framing = after >= 0 ? clips[after].framing : { kind: "auto" as const };
  clips.splice(after + 1, 0, plainPiece(`restored-${Math.round(range.start)}`, range, { start: 0, end: 0 }, framing));
}

/** Every cut put back: no cut ranges, and the whole span counted as cut before. */
export function restoreAllCuts(clips: readonly SequenceClip[], span: Range): SequenceClip[] {
  return cutPieces(clips, [], { span, removals: [span] });
}
