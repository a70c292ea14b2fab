// What the transcript and the Tidy panel work out from the clip's words: corrections, replacing,
// filler words and pauses to take out, and the ranges of the recording that are cut.
import { normalisedWord } from "../model/change";
import { subtract, unionOf, cutPieces } from "../model/timeline/cuts";
import { piecesOf, piecesToPlay, timelineRangesOf, type PlayPiece } from "../model/timeline/pieces";
import { SHORTEST_WORD_MS, wordRoom } from "../model/timeline/captions";
import type { CaptionPhrase, CaptionWord, EditorView, Range } from "../model/view";

export const WHOLE_CLIP = "That would take out the whole clip.";
export const LONG_SILENCE_MS = 2_000;
export const PAUSE_DEFAULT_MS = 700;
export const BREATH_DEFAULT_MS = 250;

/** The document as the back end sends it, with the members only the transcript reads. */
export type TranscriptView = EditorView & { silence?: Range[]; transcribed?: boolean };

export const wordKey = (word: Pick<CaptionWord, "phrase" | "index">) => `${word.phrase}:${word.index}`;

export const allWords = (phrases: readonly CaptionPhrase[]): CaptionWord[] => phrases.flatMap((p) => p.words);

const EDGE = /^[^\p{L}\p{N}]*/u;
const TAIL = /[^\p{L}\p{N}]*$/u;

/** The typed correction between the word's own leading and trailing punctuation. */
export function corrected(word: string, typed: string): string {
  const stripped = normalisedCase(typed);
  if (!stripped) return typed;
  const lead = word.match(EDGE)?.[0] ?? "";
  const tail = word.slice(lead.length).match(TAIL)?.[0] ?? "";
  return `${lead}${stripped}${tail}`;
}

/** The text without leading and trailing non-alphanumerics, case kept. */
const normalisedCase = (text: string): string => text.replace(/^[^\p{L}\p{N}]+|[^\p{L}\p{N}]+$/gu, "");

export interface WordChange {
  word: CaptionWord;
  text: string;
}

/** Every word the replacement changes: those whose normalised text is the find text's. */
export function replacements(words: readonly CaptionWord[], find: string, replacement: string): WordChange[] {
  const wanted = normalisedWord(find.trim());
  const typed = replacement.trim();
  if (!wanted || !typed) return [];
  return words
    .filter((w) => normalisedWord(w.text) === wanted)
    .map((w) => ({ word: w, text: corrected(w.text, typed) }))
    .filter((c) => c.text !== c.word.text);
}

/** Whether a phrase holds the search text (trimmed, any case); every phrase does for an empty search. */
export function phraseMatches(phrase: CaptionPhrase, search: string): boolean {
  const wanted = search.trim().toLowerCase();
  return !wanted || phrase.words.some((w) => w.text.toLowerCase().includes(wanted));
}

export interface CorrectionOffer {
  from: string;
  to: string;
  others: CaptionWord[];
}

// What a text says is worked out once: a transcript repeats its words, and they keep their strings
// from edit to edit.
const SAID_KEPT = 50_000;
const saidBy = new Map<string, string>();
const saidOf = (word: CaptionWord): string => {
  let said = saidBy.get(word.text);
  if (said === undefined) {
    if (saidBy.size >= SAID_KEPT) saidBy.clear();
    saidBy.set(word.text, (said = normalisedWord(word.text)));
  }
  return said;
};

/** After a word is corrected: the other words with the same normalised text. */
export function correctionOffer(words: readonly CaptionWord[], word: CaptionWord, to: string): CorrectionOffer {
  const said = normalisedWord(word.text);
  const others = said
    ? words.filter((w) => saidOf(w) === said && (w.phrase !== word.phrase || w.index !== word.index))
    : [];
  return { from: word.text, to, others };
}

export function offerText(offer: CorrectionOffer): string {
  const n = offer.others.length;
  if (n === 0) return `Correct “${offer.from}” to “${offer.to}” in every transcript from now on?`;
  return `“${offer.from}” is said ${n} more ${n === 1 ? "time" : "times"}. Correct ${n === 1 ? "it" : "them"} to “${offer.to}” too?`;
}

// --- Cut ranges ------------------------------------------------------------------------------

/** What the clip cuts, as sorted, merged stretches of the recording: the removals, and where pieces
 *  of the recording play. */
export interface CutIndex {
  removals: readonly Range[];
  playing: readonly Range[];
}

export function cutIndexOf(at: Pick<Cutting, "removals" | "pieces">): CutIndex {
  const playing = at.pieces
    .filter((piece) => piece.media === null)
    .map((piece) => ({ start: piece.fromMs, end: piece.fromMs + (piece.clip.end - piece.clip.start) * piece.speed }));
  return { removals: unionOf(at.removals), playing: unionOf(playing) };
}

/** Whether a moment lies in one of the sorted, disjoint ranges. */
function within(ranges: readonly Range[], ms: number): boolean {
  let low = 0;
  let high = ranges.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (ms < ranges[mid].start) high = mid - 1;
    else if (ms >= ranges[mid].end) low = mid + 1;
    else return true;
  }
  return false;
}

/** A range is cut when its middle lies in a removal or plays nowhere in the clip. */
export function isCutIn(range: Range, index: CutIndex): boolean {
  const middle = (range.start + range.end) / 2;
  return within(index.removals, middle) || !within(index.playing, middle);
}

/** The indexes of a phrase's words that are cut, joined. */
export const cutWordsOf = (phrase: CaptionPhrase, index: CutIndex): string =>
  phrase.words
    .filter((w) => isCutIn(w.sourceRange, index))
    .map((w) => w.index)
    .join(",");

/** The removals with the ranges taken out too, sorted and merged. */
export const takeOut = (removals: readonly Range[], ranges: readonly Range[]): Range[] => unionOf([...removals, ...ranges]);

/** The removals with the ranges put back; a removal a range splits keeps both sides. */
export function putBack(removals: readonly Range[], ranges: readonly Range[]): Range[] {
  return removals.flatMap((r) => subtract(r, ranges)).filter((r) => r.end > r.start);
}

export const removalsOf = (view: EditorView): Range[] => view.edit.removals.map((r) => r.range);

/** Whether cutting out exactly these ranges would leave nothing of the clip. */
export function leavesNothing(view: EditorView, ranges: readonly Range[]): boolean {
  const span = { start: view.source.spanStartMs, end: view.source.spanEndMs };
  if (view.sequence.length) {
    return cutPieces(piecesOf(view), ranges, { span, removals: removalsOf(view) }).length === 0;
  }
  return subtract(span, ranges).length === 0;
}

// --- Tidy ------------------------------------------------------------------------------------

export interface TidyEntry {
  id: string;
  source: Range;
  playsAt: number | null;
  said: string;
}

/** The normalised, non-empty words of a comma-separated list. */
export function fillerSet(text: string): Set<string> {
  return new Set(text.split(",").map(normalisedWord).filter(Boolean));
}

export interface Cutting {
  removals: readonly Range[];
  pieces: readonly PlayPiece[];
  index: CutIndex;
}

const entry = (id: string, source: Range, said: string, at: Cutting): TidyEntry => ({
  id,
  source,
  said,
  // Where the part of it still in the clip first plays.
  playsAt: isCutIn(source, at.index) ? null : (timelineRangesOf(at.pieces, source)[0]?.start ?? null),
});

export function cuttingOf(view: EditorView): Cutting {
  const removals = removalsOf(view);
  const pieces = piecesToPlay(view);
  return { removals, pieces, index: cutIndexOf({ removals, pieces }) };
}

export function fillerEntries(words: readonly CaptionWord[], list: string, at: Cutting): TidyEntry[] {
  const fillers = fillerSet(list);
  return words
    .filter((w) => fillers.has(normalisedWord(w.text)))
    .map((w) => entry(`word-${Math.round(w.sourceRange.start)}`, w.sourceRange, w.text, at));
}

export function pauseEntries(words: readonly CaptionWord[], thresholdMs: number, breathMs: number, at: Cutting): TidyEntry[] {
  const breath = Math.max(0, breathMs);
  const entries: TidyEntry[] = [];
  for (let i = 1; i < words.length; i += 1) {
    const gap = { start: words[i - 1].sourceRange.end, end: words[i].sourceRange.start };
    const length = gap.end - gap.start;
    if (length < thresholdMs) continue;
    const source = { start: gap.start + breath, end: gap.end };
    if (source.end <= source.start) continue;
    entries.push(entry(`pause-${Math.round(gap.start)}`, source, `${(length / 1000).toFixed(1)}s`, at));
  }
  return entries;
}

/** The silent stretches long enough to offer cutting. */
export const longSilences = (view: TranscriptView): Range[] =>
  (view.silence ?? []).filter((s) => s.end - s.start >= LONG_SILENCE_MS);

// --- Word timing -----------------------------------------------------------------------------

export interface TimingSteps {
  step: number;
  earlier: { start: boolean; end: boolean };
  later: { start: boolean; end: boolean };
}

/** One frame (whole ms), or 10 ms without a frame rate. */
export const timingStep = (frameRate: number | null): number =>
  frameRate && frameRate > 0 ? Math.round(1000 / frameRate) : 10;

/** Which of the four timing steps one word can take. */
export function timingSteps(phrases: readonly CaptionPhrase[], word: CaptionWord, lengthMs: number, frameRate: number | null): TimingSteps {
  const step = timingStep(frameRate);
  const room = wordRoom(phrases, word.phrase, word.index, lengthMs);
  const { start, end } = word.range;
  return {
    step,
    earlier: { start: start - step >= room.start, end: end - step >= start + SHORTEST_WORD_MS },
    later: { start: start + step <= end - SHORTEST_WORD_MS, end: end + step <= room.end },
  };
}
