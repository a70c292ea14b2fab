// How the captions over the canvas are coloured and boxed: the box behind the words, the shadow,
// the words still to come dimmed, and the spoken word lit, sized and blocked. The sizes follow the
// style chips' drawing, in pixels of the font size.
import { BOX_PAD_X, cssColour, parseColour, type CaptionStyle, type Rgba } from "../../lib/options/looks";

export interface WordPaint {
  colour: string;
  /** The block behind the spoken word. */
  block: string | null;
  scale: number;
}

export interface LinePaint {
  box: { colour: string; padX: number; padY: number; radius: number } | null;
  /** A CSS text shadow. */
  shadow: string | null;
  words: WordPaint[];
  /** Side room of the spoken word's block, px (kept out of the layout). */
  blockPad: number;
  blockRadius: number;
}

const shown = (c: Rgba | null): c is Rgba => c !== null && c[3] > 0;

/** The look of a caption line of `size` px whose word `lit` is being said (null: none yet). */
export function captionPaint(look: CaptionStyle, size: number, words: readonly { color: string | null }[], lit: number | null): LinePaint {
  const padX = look.backgroundPadding * size;
  const box = shown(look.backgroundColor) ? { colour: cssColour(look.backgroundColor), padX, padY: padX / 2, radius: 0.4 * padX } : null;
  const dy = look.shadowOffset * size;
  const shadow = shown(look.shadowColor) && dy > 0 ? `0 ${dy}px ${2 * dy}px ${cssColour(look.shadowColor)}` : null;
  const text = cssColour(look.textColor);
  const upcoming = shown(look.upcomingColor) ? cssColour(look.upcomingColor) : null;
  const block = shown(look.highlightBox) ? cssColour(look.highlightBox) : null;
  return {
    box,
    shadow,
    blockPad: BOX_PAD_X * size,
    blockRadius: 0.1 * size,
    words: words.map((word, i) => {
      if (i === lit) return { colour: cssColour(look.highlightColor), block, scale: look.highlightScale };
      const own = parseColour(word.color);
      const toCome = lit === null || i > lit;
      return { colour: own ? cssColour(own) : toCome && upcoming ? upcoming : text, block: null, scale: 1 };
    }),
  };
}
