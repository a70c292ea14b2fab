// The look of each caption style, a brand's changes to it, and the geometry of the caption preview.

export type Rgba = [number, number, number, number];

export interface CaptionStyle {
  /** Fractions of the frame height (font size) or of the font size (the rest). */
  fontSize: number;
  outlineWidth: number;
  backgroundPadding: number;
  placement: "lower_third" | "middle" | "upper";
  uppercase: boolean;
  textColor: Rgba;
  highlightColor: Rgba;
  outlineColor: Rgba;
  backgroundColor: Rgba;
  fontWeight: "standard" | "black";
  /** Alpha 0: no box. */
  highlightBox: Rgba;
  upcomingColor: Rgba | null;
  shadowColor: Rgba;
  shadowOffset: number;
  highlightScale: number;
}

export interface BrandOverride {
  highlight: string | null;
  text: string | null;
  outline: string | null;
  /** Capitals on or off as set; null leaves the style's own case. */
  uppercase: boolean | null;
  scale: number;
}

export const NEUTRAL_OVERRIDE: BrandOverride = { highlight: null, text: null, outline: null, uppercase: null, scale: 1 };

/** Capitals as sent: only once set, so that while unset the caption style keeps its own case. */
export function capitalsOnceSet<K extends string>(key: K, uppercase: boolean | null | undefined): Partial<Record<K, boolean>> {
  return uppercase == null ? {} : ({ [key]: uppercase } as Partial<Record<K, boolean>>);
}

const NONE: Rgba = [0, 0, 0, 0];
const WHITE: Rgba = [255, 255, 255, 255];
const BLACK: Rgba = [0, 0, 0, 255];

function look(
  fontSize: number,
  outlineWidth: number,
  backgroundPadding: number,
  placement: CaptionStyle["placement"],
  uppercase: boolean,
  textColor: Rgba,
  highlightColor: Rgba,
  outlineColor: Rgba,
  backgroundColor: Rgba,
  other: Partial<CaptionStyle> = {},
): CaptionStyle {
  return {
    fontSize,
    outlineWidth,
    backgroundPadding,
    placement,
    uppercase,
    textColor,
    highlightColor,
    outlineColor,
    backgroundColor,
    fontWeight: "standard",
    highlightBox: NONE,
    upcomingColor: null,
    shadowColor: NONE,
    shadowOffset: 0,
    highlightScale: 1,
    ...other,
  };
}

const YELLOW: Rgba = [255, 214, 10, 255];

export const CAPTION_LOOKS: Record<string, CaptionStyle> = {
  bold_social: look(0.052, 0.14, 0.35, "lower_third", true, WHITE, YELLOW, BLACK, NONE),
  boxed: look(0.04, 0.06, 0.5, "lower_third", false, WHITE, YELLOW, [0, 0, 0, 200], [0, 0, 0, 235]),
  centred: look(0.056, 0.15, 0.35, "middle", true, WHITE, YELLOW, BLACK, NONE),
  clean: look(0.042, 0.08, 0.4, "lower_third", false, WHITE, WHITE, [0, 0, 0, 160], [0, 0, 0, 130]),
  contrast: look(0.04, 0.06, 0.5, "lower_third", false, [17, 17, 17, 255], [190, 24, 93, 255], [255, 255, 255, 220], [255, 255, 255, 240]),
  headline: look(0.068, 0.16, 0.3, "upper", true, WHITE, [250, 204, 21, 255], BLACK, NONE),
  karaoke: look(0.05, 0.15, 0.35, "lower_third", true, WHITE, [74, 222, 128, 255], BLACK, NONE),
  neon: look(0.052, 0.18, 0.35, "lower_third", true, [34, 211, 238, 255], [232, 121, 249, 255], BLACK, NONE),
  reveal: look(0.05, 0.14, 0.35, "lower_third", true, WHITE, YELLOW, BLACK, NONE),
  spotlight: look(0.045, 0, 0.35, "lower_third", true, WHITE, WHITE, NONE, NONE, {
    fontWeight: "black",
    highlightBox: [226, 36, 44, 255],
    upcomingColor: [214, 214, 214, 255],
    shadowColor: [0, 0, 0, 45],
    shadowOffset: 0.03,
  }),
  subtitle: look(0.032, 0.1, 0.35, "lower_third", false, WHITE, WHITE, [0, 0, 0, 190], NONE),
  ticker: look(0.03, 0.12, 0.45, "lower_third", true, WHITE, [56, 189, 248, 255], BLACK, [15, 23, 42, 200]),
  warm: look(0.048, 0.13, 0.35, "lower_third", false, [254, 243, 199, 255], [245, 158, 11, 255], [41, 20, 0, 255], NONE),
};

export const caption_look = (style: string): CaptionStyle | null =>
  Object.hasOwn(CAPTION_LOOKS, style) ? CAPTION_LOOKS[style] : null;

export const PLACEMENT_CENTRE: Record<CaptionStyle["placement"], number> = { lower_third: 0.72, middle: 0.5, upper: 0.18 };

/** "#rrggbb" (the "#" may be missing, blanks around ignored) as an opaque colour; anything else is none. */
export function parseColour(text: string | null | undefined): Rgba | null {
  if (typeof text !== "string") return null;
  const match = /^#?([0-9a-fA-F]{6})$/.exec(text.trim());
  if (!match) return null;
  const n = parseInt(match[1], 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255, 255];
}

export const tone = (c: Rgba): number => (0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2]) / 255;

const LEAST_APART = 0.25;
const apart = (a: Rgba, b: Rgba) => Math.abs(tone(a) - tone(b));

export const SCALE_MIN = 0.7;
export const SCALE_MAX = 1.4;
const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

/** Black or white, whichever is further in tone from the colour; black on a tie. */
export const contrasting = (c: Rgba): Rgba => (apart(WHITE, c) > apart(BLACK, c) ? WHITE : BLACK);

/** A look with a brand's colours, capitals and size applied. */
export function applyOverride(base: CaptionStyle, override: BrandOverride): CaptionStyle {
  const adjusted = { ...base };
  const text = parseColour(override.text);
  if (text) adjusted.textColor = text;
  const highlight = parseColour(override.highlight);
  if (highlight) {
    if (base.highlightBox[3] > 0) {
      adjusted.highlightBox = highlight;
      if (apart(base.highlightColor, highlight) < LEAST_APART)
        adjusted.highlightColor = contrasting(highlight);
    } else {
      adjusted.highlightColor = highlight;
    }
  }
  const outline = parseColour(override.outline);
  if (outline && apart(outline, adjusted.textColor) >= LEAST_APART) adjusted.outlineColor = outline;
  adjusted.uppercase = override.uppercase ?? base.uppercase;
  const scale = Number.isFinite(override.scale) ? override.scale : 1;
  adjusted.fontSize = base.fontSize * clamp(scale, SCALE_MIN, SCALE_MAX);
  return adjusted;
}

/** Whether the brand's outline is too close in tone to its text (white when it names none). */
export function outlineRefused(override: Pick<BrandOverride, "outline" | "text">): boolean {
  const outline = parseColour(override.outline);
  if (!outline) return false;
  return apart(outline, parseColour(override.text) ?? WHITE) < LEAST_APART;
}

// The caption preview.

export const PREVIEW_WIDTH = 190;
export const PREVIEW_HEIGHT = 3040 / 9;
export const SAMPLE_WORDS = ["Every", "word", "lands"];
export const SAMPLE_SPOKEN = 1;
const WORD_GAP = 0.28;
const LINE_HEIGHT = 1.15;
export const BOX_LINE_HEIGHT = 0.7275;
export const BOX_PAD_X = 0.12;
export const BOX_PAD_Y = 0.1;

/** A word's width without a layout engine: bold sans-serif letters average about 0.6 em. */
export function wordWidth(word: string, fontSize: number, weight: number): number {
  let ems = 0;
  for (const ch of word) {
    if ("il.,'!|".includes(ch)) ems += 0.3;
    else if ("mwMW".includes(ch)) ems += 0.9;
    else if (ch === ch.toUpperCase() && ch !== ch.toLowerCase()) ems += 0.7;
    else ems += 0.58;
  }
  return ems * fontSize * (weight >= 900 ? 1.06 : 1);
}

export const cssColour = (c: Rgba): string => `rgb(${c[0]} ${c[1]} ${c[2]} / ${+(c[3] / 255).toFixed(3)})`;

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

export interface PlacedWord {
  text: string;
  x: number;
  width: number;
  colour: Rgba;
  spoken: boolean;
}

export interface PreviewGeometry {
  fontSize: number;
  weight: 700 | 900;
  /** The line's centre. */
  centreY: number;
  words: PlacedWord[];
  background: (Rect & { colour: Rgba }) | null;
  outline: { width: number; colour: Rgba } | null;
  shadow: { dy: number; blur: number; opacity: number; colour: Rgba } | null;
  box: (Rect & { colour: Rgba }) | null;
}

/** Opacity of the drawn shadow: a soft shadow laid nine times over. */
export const shadowOpacity = (alpha: number): number => 1 - Math.pow(1 - alpha / 255, 9);

/**
 * Where the preview's words go. The font size is given for the style chips; otherwise it is the
 * look's fraction of the frame height. Null for a style without a look.
 */
export function previewGeometry(
  style: string,
  override: BrandOverride,
  frame: { width: number; height: number } = { width: PREVIEW_WIDTH, height: PREVIEW_HEIGHT },
  sample: { words: string[]; spoken: number; fontSize?: number; centreY?: number } = {
    words: SAMPLE_WORDS,
    spoken: SAMPLE_SPOKEN,
  },
): PreviewGeometry | null {
  const base = caption_look(style);
  if (!base) return null;
  const l = applyOverride(base, override);
  const fontSize = sample.fontSize ?? l.fontSize * frame.height;
  const weight = l.fontWeight === "black" ? 900 : 700;
  const texts = sample.words.map((w) => (l.uppercase ? w.toUpperCase() : w));
  const widths = texts.map((w) => wordWidth(w, fontSize, weight));
  const gap = WORD_GAP * fontSize;
  const lineWidth = widths.reduce((a, b) => a + b, 0) + gap * (texts.length - 1);
  const centreY = sample.centreY ?? PLACEMENT_CENTRE[l.placement] * frame.height;
  let x = (frame.width - lineWidth) / 2;
  const words = texts.map((text, i) => {
    const colour = i === sample.spoken ? l.highlightColor : i > sample.spoken && l.upcomingColor ? l.upcomingColor : l.textColor;
    const placed = { text, x, width: widths[i], colour, spoken: i === sample.spoken };
    x += widths[i] + gap;
    return placed;
  });
  const lineHeight = LINE_HEIGHT * fontSize;
  const padX = l.backgroundPadding * fontSize;
  const padY = padX / 2;
  const background =
    l.backgroundColor[3] > 0
      ? {
          x: (frame.width - lineWidth) / 2 - padX,
          y: centreY - lineHeight / 2 - padY,
          width: lineWidth + 2 * padX,
          height: lineHeight + 2 * padY,
          radius: 0.4 * padX,
          colour: l.backgroundColor,
        }
      : null;
  const spoken = words[sample.spoken];
  const box =
    l.highlightBox[3] > 0 && spoken
      ? {
          x: spoken.x - BOX_PAD_X * fontSize,
          y: centreY - (BOX_LINE_HEIGHT * fontSize) / 2 - BOX_PAD_Y * fontSize,
          width: spoken.width + 2 * BOX_PAD_X * fontSize,
          height: BOX_LINE_HEIGHT * fontSize + 2 * BOX_PAD_Y * fontSize,
          radius: 0.1 * fontSize,
          colour: l.highlightBox,
        }
      : null;
  return {
    fontSize,
    weight,
    centreY,
    words,
    background,
    outline: l.outlineColor[3] > 0 && l.outlineWidth > 0 ? { width: l.outlineWidth * fontSize, colour: l.outlineColor } : null,
    shadow:
      l.shadowColor[3] > 0
        ? {
            dy: l.shadowOffset * fontSize,
            blur: 2 * l.shadowOffset * fontSize,
            opacity: shadowOpacity(l.shadowColor[3]),
            colour: l.shadowColor,
          }
        : null,
    box,
  };
}
