// A long transcript is drawn in blocks of phrases: those near what is scrolled into view are drawn,
// the others stand in as empty boxes of their last known (or estimated) height.
import type { CaptionPhrase } from "../model/view";

export const PHRASES_PER_BLOCK = 20;
/** Blocks drawn before the list has been measured. */
export const FIRST_BLOCKS = 3;
/** How many screens above and below what is seen are drawn too. */
export const MARGIN_SCREENS = 1;
/** The height of a word before any block has been measured. */
export const DEFAULT_PX_PER_WORD = 5;

export interface BlockSpan {
  from: number;
  to: number;
}

export interface Placed {
  top: number;
  height: number;
}

export const blockOf = (phrase: number) => Math.floor(phrase / PHRASES_PER_BLOCK);

export const blockCount = (phrases: number) => Math.ceil(phrases / PHRASES_PER_BLOCK);

/** The first word's place in the whole transcript for each phrase, and the word count last. */
export function wordOffsets(phrases: readonly CaptionPhrase[]): number[] {
  const offsets = new Array<number>(phrases.length + 1);
  offsets[0] = 0;
  for (let p = 0; p < phrases.length; p++) offsets[p + 1] = offsets[p] + phrases[p].words.length;
  return offsets;
}

/** The blocks lying within `screens` view heights of what is scrolled into view; null before the list has a height. */
export function blocksInView(blocks: readonly Placed[], scrollTop: number, viewHeight: number, screens = MARGIN_SCREENS): BlockSpan | null {
  if (!(viewHeight > 0) || !blocks.length) return null;
  const top = scrollTop - screens * viewHeight;
  const bottom = scrollTop + (1 + screens) * viewHeight;
  let from = -1;
  let to = -1;
  blocks.forEach((b, n) => {
    if (b.top + b.height <= top || b.top >= bottom) return;
    if (from < 0) from = n;
    to = n;
  });
  if (from < 0) {
    // Scrolled past what the boxes hold (they were estimated): the last block.
    const last = blocks.length - 1;
    return { from: last, to: last };
  }
  return { from, to };
}

/** Heights kept for blocks once drawn, and estimates from them for blocks never drawn. */
export class BlockHeights {
  private readonly known = new Map<number, { px: number; words: number }>();

  note(block: number, px: number, words: number): void {
    if (px > 0) this.known.set(block, { px, words });
  }

  /** The block's height; an estimate from the words in it when it has never been drawn. */
  of(block: number, words: number): number {
    const known = this.known.get(block);
    if (known && known.words === words) return known.px;
    let px = 0;
    let seen = 0;
    for (const k of this.known.values()) {
      px += k.px;
      seen += k.words;
    }
    return Math.round(words * (seen > 0 ? px / seen : DEFAULT_PX_PER_WORD));
  }

  /** Forgets every height (the list's width has changed). */
  clear(): void {
    this.known.clear();
  }
}
