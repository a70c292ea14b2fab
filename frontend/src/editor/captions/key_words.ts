// Key words: one word a caption at most, a number, a name, a word in capitals or one said louder
// than the rest, picked and lit up in one batch.
import { levelsOf } from "../audio/gains";
import type { EditAction } from "../model/actions";
import type { CaptionPhrase, CaptionWord, Waveform } from "../model/view";

export const LOUDER_BY_DB = 6;
export const NOTHING_STOOD_OUT = "Nothing stood out.";
export const LIT_ALREADY = "Those are lit up already.";
export const litUp = (n: number): string => (n === 1 ? `Lit up ${n} word.` : `Lit up ${n} words.`);

/** A word without its leading and trailing punctuation and symbols. */
export const bareWord = (text: string): string => text.replace(/^[\p{P}\p{S}\s]+|[\p{P}\p{S}\s]+$/gu, "");

/** The loudest level over the windows a word's source range covers; null without a waveform. */
export function loudness(word: Pick<CaptionWord, "sourceRange">, waveform: Waveform | null, spanStartMs: number): number | null {
  if (!waveform) return null;
  const levels = levelsOf(waveform.detail) ?? levelsOf(waveform);
  if (!levels) return null;
  const from = Math.max(0, Math.floor((word.sourceRange.start - spanStartMs) / levels.windowMs));
  const to = Math.max(from + 1, Math.ceil((word.sourceRange.end - spanStartMs) / levels.windowMs));
  let loudest: number | null = null;
  for (let i = from; i < to && i < levels.levelsDb.length; i++) {
    const level = levels.levelsDb[i];
    if (typeof level === "number" && Number.isFinite(level) && (loudest === null || level > loudest)) loudest = level;
  }
  return loudest;
}

const SENTENCE_END = /[.!?]$/;
const isFirstPerson = (text: string) => text === "I" || text.startsWith("I’") || text.startsWith("I'");

/** Each word's score in its phrase; `levels` holds each word's loudness (null when unknown). */
export function scoreWords(words: readonly Pick<CaptionWord, "text">[], levels: readonly (number | null)[] = []): number[] {
  return words.map((word, i) => {
    const text = bareWord(word.text);
    if (!text) return 0;
    let score = 0;
    if (/\p{N}/u.test(text)) score += 3;
    if ([...text].length >= 2 && /\p{L}/u.test(text) && text === text.toUpperCase()) score += 2;
    const before = i > 0 ? words[i - 1].text.trim() : "";
    if (/^\p{Lu}/u.test(text) && i > 0 && !SENTENCE_END.test(before) && !isFirstPerson(text)) score += 2;
    const own = levels[i];
    const others = levels.filter((l, j): l is number => j !== i && typeof l === "number");
    if (typeof own === "number" && others.length) {
      const mean = others.reduce((a, b) => a + b, 0) / others.length;
      if (own - mean >= LOUDER_BY_DB) score += 1;
    }
    return score;
  });
}

/** Each phrase's key word: its best-scoring shown word above 0, the earliest on a tie. */
export function pickKeyWords(phrases: readonly CaptionPhrase[], waveform: Waveform | null, spanStartMs: number): CaptionWord[] {
  const picks: CaptionWord[] = [];
  for (const phrase of phrases) {
    if (phrase.range.end <= phrase.range.start) continue;  // cut out: never shown
    const levels = phrase.words.map((w) => loudness(w, waveform, spanStartMs));
    const scores = scoreWords(phrase.words, levels);
    let best = -1;
    phrase.words.forEach((word, i) => {
      if (word.hidden || scores[i] <= 0) return;
      if (best < 0 || scores[i] > scores[best]) best = i;
    });
    if (best >= 0) picks.push(phrase.words[best]);
  }
  return picks;
}

const sameColour = (a: string | null, b: string) => a !== null && a.toLowerCase() === b.toLowerCase();

/** The batch that lights the picks up in a colour, and what the panel says about it. */
export function lightUp(picks: readonly CaptionWord[], color: string): { action: EditAction | null; status: string } {
  if (!picks.length) return { action: null, status: NOTHING_STOOD_OUT };
  const changing = picks.filter((w) => !sameColour(w.color, color));
  if (!changing.length) return { action: null, status: LIT_ALREADY };
  const commands: EditAction[] = changing.map((w) => ({ kind: "colourWord", phrase: w.phrase, word: w.index, color }));
  return { action: { kind: "batch", commands, describing: "lighting up key words" }, status: litUp(changing.length) };
}
