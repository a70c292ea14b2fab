// A clip's own caption look laid over its caption style: what the clip shows and what the
// Effects controls start from.
import { CAPTION_LOOKS, caption_look, parseColour, type CaptionStyle, type Rgba } from "../../lib/options/looks";
import type { CaptionLook } from "../model/view";

export const DEFAULT_STYLE = "bold_social";
export const TRANSPARENT: Rgba = [0, 0, 0, 0];
export const IMPLIED_OUTLINE_WIDTH = 0.12;
export const IMPLIED_SHADOW_OFFSET = 0.04;
export const IMPLIED_PADDING = 0.35;

export const EMPTY_LOOK: CaptionLook = {
  textColor: null,
  highlightColor: null,
  outlineColor: null,
  uppercase: null,
  scale: null,
  animation: null,
  wordsPerCaption: null,
  typeface: null,
  tracking: null,
  outlineWidth: null,
  fontWeight: null,
  highlightBox: null,
  upcomingColor: null,
  shadowColor: null,
  shadowOffset: null,
  backgroundColor: null,
  highlightScale: null,
};

/** The caption styles offered, in the table's order. */
export const STYLES_OFFERED: readonly string[] = Object.keys(CAPTION_LOOKS);

export const isEmptyLook = (look: CaptionLook): boolean =>
  (Object.keys(EMPTY_LOOK) as (keyof CaptionLook)[]).every((key) => look[key] === null || look[key] === undefined);

/** The style a clip's captions are drawn in: its own when the table has it, else the default. */
export const styleOf = (name: string | null | undefined): CaptionStyle =>
  caption_look(name ?? DEFAULT_STYLE) ?? CAPTION_LOOKS[DEFAULT_STYLE];

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));
const finite = (value: number | null | undefined): value is number => typeof value === "number" && Number.isFinite(value);

/** "none" clears, a valid colour sets, anything else keeps the style's. */
function clearable(given: string | null | undefined, style: Rgba): Rgba {
  if (given === "none") return TRANSPARENT;
  return parseColour(given) ?? style;
}

/** Whether a look field names a colour of its own (not "none", not null). */
export const givesColour = (given: string | null | undefined): boolean => given !== "none" && parseColour(given) !== null;

export function mergedLook(style: CaptionStyle, look: CaptionLook): CaptionStyle {
  const merged: CaptionStyle = { ...style };
  merged.textColor = parseColour(look.textColor) ?? style.textColor;
  merged.highlightColor = parseColour(look.highlightColor) ?? style.highlightColor;
  merged.outlineColor = clearable(look.outlineColor, style.outlineColor);
  merged.shadowColor = clearable(look.shadowColor, style.shadowColor);
  merged.backgroundColor = clearable(look.backgroundColor, style.backgroundColor);
  merged.highlightBox = clearable(look.highlightBox, style.highlightBox);
  if (look.upcomingColor === "none") merged.upcomingColor = null;
  else merged.upcomingColor = parseColour(look.upcomingColor) ?? style.upcomingColor;

  if (typeof look.uppercase === "boolean") merged.uppercase = look.uppercase;
  if (look.fontWeight === "black" || look.fontWeight === "standard") merged.fontWeight = look.fontWeight;
  merged.fontSize = style.fontSize * clamp(finite(look.scale) ? look.scale : 1, 0.5, 2);
  if (finite(look.outlineWidth)) merged.outlineWidth = clamp(look.outlineWidth, 0, 0.3);
  if (finite(look.shadowOffset)) merged.shadowOffset = clamp(look.shadowOffset, 0, 0.15);
  if (finite(look.highlightScale)) merged.highlightScale = clamp(look.highlightScale, 1, 1.3);

  if (givesColour(look.shadowColor) && !finite(look.shadowOffset) && merged.shadowOffset === 0)
    merged.shadowOffset = IMPLIED_SHADOW_OFFSET;
  if (givesColour(look.outlineColor) && !finite(look.outlineWidth) && merged.outlineWidth === 0)
    merged.outlineWidth = IMPLIED_OUTLINE_WIDTH;
  if ((look.outlineColor != null || finite(look.outlineWidth)) && merged.outlineWidth === 0) merged.outlineColor = TRANSPARENT;
  if (givesColour(look.backgroundColor) && style.backgroundPadding === 0) merged.backgroundPadding = IMPLIED_PADDING;
  return merged;
}

/** "#rrggbb" of an opaque colour, for colour fields. */
export const hexOf = (c: Rgba): string => `#${c.slice(0, 3).map((v) => v.toString(16).padStart(2, "0")).join("")}`;

/** A colour field's value written the way the look keeps it: "#rrggbb", lower case. */
export function lookColour(text: string | null | undefined): string | null {
  const parsed = parseColour(text);
  return parsed ? hexOf(parsed) : null;
}
