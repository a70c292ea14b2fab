// Caption phrases for the captions tests: words laid 500 ms apart from a start.
import type { CaptionPhrase, CaptionWord } from "../model/view";

export function phrases(...lines: { words: string[]; at?: number; hidden?: number[]; colors?: Record<number, string> }[]): CaptionPhrase[] {
  return lines.map((line, p) => {
    const at = line.at ?? p * 10_000;
    const words: CaptionWord[] = line.words.map((text, i) => ({
      text,
      range: { start: at + i * 500, end: at + i * 500 + 400 },
      sourceRange: { start: at + i * 500, end: at + i * 500 + 400 },
      hidden: line.hidden?.includes(i) ?? false,
      color: line.colors?.[i] ?? null,
      shift: null,
      phrase: p,
      index: i,
    }));
    return { range: { start: at, end: at + line.words.length * 500 }, words };
  });
}
