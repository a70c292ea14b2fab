// Corrections remembered for every transcript, and putting this clip's words right with them.
import type { EditAction } from "../model/actions";
import { normalisedWord } from "../model/change";
import type { CaptionPhrase } from "../model/view";
import type { VocabularyEntry } from "../../lib/types";

const EDGES = /^([^\p{L}\p{N}]*)(.*?)([^\p{L}\p{N}]*)$/su;

/** A word's leading punctuation, its core and its trailing punctuation. */
function parts(text: string): [string, string, string] {
  const m = EDGES.exec(text);
  return m ? [m[1], m[2], m[3]] : ["", text, ""];
}

/** The correction put into a word: the word's own punctuation around the correction's core. */
export function correctedForm(word: string, meant: string): string {
  const [, core] = parts(meant.trim());
  const [lead, , trail] = parts(word);
  return `${lead}${core || meant.trim()}${trail}`;
}

export interface PutRight {
  phrase: number;
  word: number;
  text: string;
}

/** The words of this clip a remembered correction would change, with their corrected text. */
export function wordsToPutRight(phrases: readonly CaptionPhrase[], entries: readonly VocabularyEntry[]): PutRight[] {
  const byHeard = new Map<string, string>();
  for (const entry of entries) {
    const heard = normalisedWord(entry.heard);
    if (heard && entry.meant.trim()) byHeard.set(heard, entry.meant);
  }
  const out: PutRight[] = [];
  for (const phrase of phrases) {
    for (const word of phrase.words) {
      const meant = byHeard.get(normalisedWord(word.text));
      if (meant === undefined) continue;
      const text = correctedForm(word.text, meant);
      if (text !== word.text) out.push({ phrase: word.phrase, word: word.index, text });
    }
  }
  return out;
}

export const putRightLabel = (n: number): string => (n === 1 ? `Put right ${n} word in this clip` : `Put right ${n} words in this clip`);

export function putRightAction(fixes: readonly PutRight[]): EditAction {
  return {
    kind: "batch",
    commands: fixes.map((f) => ({ kind: "correctWord", phrase: f.phrase, word: f.word, text: f.text })),
    describing: "correcting words from the vocabulary",
  };
}

/** A remembered correction replaces any with the same heard text. */
export function withRemembered(entries: readonly VocabularyEntry[], entry: VocabularyEntry): VocabularyEntry[] {
  const heard = normalisedWord(entry.heard);
  return [...entries.filter((e) => normalisedWord(e.heard) !== heard), entry];
}
