// Moving caption phrases and words in time through their words' timing shifts.
import type { Range } from "../framing/types";
import { snapToFrame } from "./time";

export const SHIFT_LIMIT_MS = 10_000;
export const SHORTEST_WORD_MS = 20;

export interface TimedWord {
  range: Range;
  shift?: { startMs: number; endMs: number } | null;
}

export interface TimedPhrase<W extends TimedWord = TimedWord> {
  range: Range;
  words: W[];
}

export interface WordTiming<W extends TimedWord = TimedWord> {
  kind: "wordTiming";
  word: W;
  startShiftMs: number;
  endShiftMs: number;
}

export type Blocker = { kind: "clip"; atMs: number } | { kind: "caption"; atMs: number } | { kind: "shift"; atMs: number };

export interface PhraseMoveRefusal {
  side: "earlier" | "later";
  blocker: Blocker;
}

const shiftOf = (word: TimedWord) => word.shift ?? { startMs: 0, endMs: 0 };
const firstStart = (phrase: TimedPhrase) => phrase.words[0]?.range.start ?? phrase.range.start;
const lastEnd = (phrase: TimedPhrase) => phrase.words[phrase.words.length - 1]?.range.end ?? phrase.range.end;

interface Limits {
  earlier: { by: number; blocker: Blocker };
  later: { by: number; blocker: Blocker };
}

/** How far the chosen phrases may move each way, and what stops them first. */
function limitsOf(phrases: readonly TimedPhrase[], chosen: ReadonlySet<number>, lengthMs: number): Limits {
  const limits: Limits = {
    earlier: { by: -Infinity, blocker: { kind: "clip", atMs: 0 } },
    later: { by: Infinity, blocker: { kind: "clip", atMs: lengthMs } },
  };
  const tighten = (side: "earlier" | "later", by: number, blocker: Blocker) => {
    const tighter = side === "earlier" ? by > limits.earlier.by : by < limits.later.by;
    if (tighter) limits[side] = { by, blocker };
  };
  for (const p of chosen) {
    const phrase = phrases[p];
    if (!phrase) continue;
    if (!chosen.has(p - 1)) {
      const blocker: Blocker = p > 0 ? { kind: "caption", atMs: lastEnd(phrases[p - 1]) } : { kind: "clip", atMs: 0 };
      tighten("earlier", blocker.atMs - firstStart(phrase), blocker);
    }
    if (!chosen.has(p + 1)) {
      const blocker: Blocker =
        p + 1 < phrases.length ? { kind: "caption", atMs: firstStart(phrases[p + 1]) } : { kind: "clip", atMs: lengthMs };
      tighten("later", blocker.atMs - lastEnd(phrase), blocker);
    }
    for (const word of phrase.words) {
      // The blocker's time is where the phrase would start at that limit.
      const { startMs, endMs } = shiftOf(word);
      const earliest = -SHIFT_LIMIT_MS - Math.min(startMs, endMs);
      const latest = SHIFT_LIMIT_MS - Math.max(startMs, endMs);
      tighten("earlier", earliest, { kind: "shift", atMs: firstStart(phrase) + earliest });
      tighten("later", latest, { kind: "shift", atMs: firstStart(phrase) + latest });
    }
  }
  return limits;
}

function timings<W extends TimedWord>(phrases: readonly TimedPhrase<W>[], chosen: ReadonlySet<number>, by: number): WordTiming<W>[] {
  if (by === 0) return [];
  const moved: WordTiming<W>[] = [];
  for (const p of [...chosen].sort((a, b) => a - b)) {
    for (const word of phrases[p]?.words ?? []) {
      const { startMs, endMs } = shiftOf(word);
      moved.push({ kind: "wordTiming", word, startShiftMs: startMs + by, endShiftMs: endMs + by });
    }
  }
  return moved;
}

/** The move the chosen phrases make for a wanted move: clamped to the tightest limits, never reversed. */
export function phraseMove(phrases: readonly TimedPhrase[], chosen: readonly number[], wanted: number, lengthMs: number): number {
  const set = new Set(chosen.filter((p) => phrases[p]?.words.length));
  if (set.size === 0) return 0;
  const limits = limitsOf(phrases, set, lengthMs);
  const by = wanted >= 0 ? Math.max(0, Math.min(wanted, limits.later.by)) : Math.min(0, Math.max(wanted, limits.earlier.by));
  return Math.round(by) || 0;
}

/** Moves whole phrases by d (snapped to frames when a rate is given); no timings when they cannot move. */
export function movePhrases<W extends TimedWord>(
  phrases: readonly TimedPhrase<W>[],
  chosen: readonly number[],
  d: number,
  lengthMs: number,
  frameRate?: number | null,
  snapping = true,
): WordTiming<W>[] {
  const first = [...chosen].sort((a, b) => a - b).find((p) => phrases[p]?.words.length);
  if (first === undefined) return [];
  const a = firstStart(phrases[first]);
  const wanted = snapping ? snapToFrame(a + d, frameRate) - a : d;
  const by = phraseMove(phrases, chosen, wanted, lengthMs);
  return timings(phrases, new Set(chosen), by);
}

/** Moves one phrase to start at a time, or says which side is blocked and by what. */
export function movePhraseTo<W extends TimedWord>(
  phrases: readonly TimedPhrase<W>[],
  index: number,
  atMs: number,
  lengthMs: number,
  frameRate?: number | null,
): WordTiming<W>[] | PhraseMoveRefusal {
  const phrase = phrases[index];
  if (!phrase || phrase.words.length === 0) return [];
  const wanted = snapToFrame(atMs, frameRate) - firstStart(phrase);
  const limits = limitsOf(phrases, new Set([index]), lengthMs);
  if (wanted < limits.earlier.by) return { side: "earlier", blocker: limits.earlier.blocker };
  if (wanted > limits.later.by) return { side: "later", blocker: limits.later.blocker };
  return timings(phrases, new Set([index]), Math.round(wanted) || 0);
}

const clampShift = (value: number) => Math.round(Math.min(SHIFT_LIMIT_MS, Math.max(-SHIFT_LIMIT_MS, value)));

/** Drags a phrase's start edge (its first word's start) or end edge (its last word's end) by d. */
export function dragPhraseEdge<W extends TimedWord>(
  phrases: readonly TimedPhrase<W>[],
  index: number,
  edge: "start" | "end",
  d: number,
  lengthMs: number,
): WordTiming<W> | null {
  const phrase = phrases[index];
  if (!phrase || phrase.words.length === 0) return null;
  if (edge === "start") {
    const word = phrase.words[0];
    const low = index > 0 ? lastEnd(phrases[index - 1]) : 0;
    const high = word.range.end - SHORTEST_WORD_MS;
    const to = Math.min(high, Math.max(low, word.range.start + d));
    const { startMs, endMs } = shiftOf(word);
    const next = clampShift(startMs + (to - word.range.start));
    return next === startMs ? null : { kind: "wordTiming", word, startShiftMs: next, endShiftMs: endMs };
  }
  const word = phrase.words[phrase.words.length - 1];
  const low = word.range.start + SHORTEST_WORD_MS;
  const high = index + 1 < phrases.length ? firstStart(phrases[index + 1]) : lengthMs;
  const to = Math.max(low, Math.min(high, word.range.end + d));
  const { startMs, endMs } = shiftOf(word);
  const next = clampShift(endMs + (to - word.range.end));
  return next === endMs ? null : { kind: "wordTiming", word, startShiftMs: startMs, endShiftMs: next };
}

/** Where one word may move: after the word (or phrase) before it and before the one after it. */
export function wordRoom(phrases: readonly TimedPhrase[], phrase: number, word: number, lengthMs: number): Range {
  const words = phrases[phrase]?.words ?? [];
  const before = word > 0 ? words[word - 1].range.end : phrase > 0 ? lastEnd(phrases[phrase - 1]) : 0;
  const after =
    word + 1 < words.length ? words[word + 1].range.start : phrase + 1 < phrases.length ? firstStart(phrases[phrase + 1]) : lengthMs;
  return { start: before, end: after };
}

/** The words said at t: the first whose range holds it, found by halving (phrases and their words
 *  lie in time order, as every edit keeps them). */
export function wordSaidAt<W extends TimedWord>(phrases: readonly TimedPhrase<W>[], t: number): W | null {
  for (const p of near(phrases, t)) {
    const word = p.words.find((w) => w.range.start <= t && t < w.range.end);
    if (word) return word;
  }
  return null;
}

/** The phrase whose range holds t, found by halving. */
export function phraseSaidAt<P extends TimedPhrase>(phrases: readonly P[], t: number): P | null {
  return near(phrases, t).find((p) => p.range.start <= t && t < p.range.end) ?? null;
}

/** A gap between two phrases shorter than this (a breath within running speech) shows the first
 *  phrase until the next one comes, as the render holds its captions. */
export const HELD_GAP_MS = 250;

type ShownWord = TimedWord & { hidden?: boolean };

// When a phrase's shown words play: the first start to the last end; null when none plays.
function shownSpan(phrase: TimedPhrase<ShownWord>): Range | null {
  let span: Range | null = null;
  for (const w of phrase.words) {
    if (w.hidden) continue;
    span = span ? { start: Math.min(span.start, w.range.start), end: Math.max(span.end, w.range.end) } : { ...w.range };
  }
  return span && span.end > span.start ? span : null;
}

/** The phrase on screen at t: its shown words play around t, or t lies in a gap shorter than
 *  HELD_GAP_MS between them and the next phrase shown. Found by halving. */
export function phraseShownAt<P extends TimedPhrase<ShownWord>>(phrases: readonly P[], t: number): P | null {
  const last = lastStarting(phrases, t);
  // The two latest shown phrases starting at or before t, the earlier first (a short phrase may
  // sit inside the one before it).
  const candidates: { index: number; span: Range }[] = [];
  for (let i = last; i >= 0 && candidates.length < 2; i--) {
    const span = shownSpan(phrases[i]);
    if (span && span.start <= t) candidates.unshift({ index: i, span });
  }
  for (const { index, span } of candidates) {
    let end = span.end;
    for (let next = index + 1; next < phrases.length; next++) {
      const after = shownSpan(phrases[next]);
      if (!after) continue;
      if (after.start > end && after.start - end < HELD_GAP_MS) end = after.start;
      break;
    }
    if (t < end) return phrases[index];
  }
  return null;
}

// The index of the phrase starting last at or before t, found by halving; -1 when none does.
function lastStarting(phrases: readonly TimedPhrase[], t: number): number {
  let low = 0;
  let high = phrases.length - 1;
  let last = -1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (phrases[mid].range.start <= t) {
      last = mid;
      low = mid + 1;
    } else high = mid - 1;
  }
  return last;
}

// The phrase starting last at or before t, and the one before it (which a short phrase may sit in).
function near<P extends TimedPhrase>(phrases: readonly P[], t: number): P[] {
  const last = lastStarting(phrases, t);
  return last < 0 ? [] : last === 0 ? [phrases[0]] : [phrases[last - 1], phrases[last]];
}
