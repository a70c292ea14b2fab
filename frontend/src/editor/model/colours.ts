// The colour rules of overlays: six hexadecimal digits, and a text's box may add an alpha byte.
import type { Overlay } from "./view";

const SIX = /^#[0-9a-f]{6}$/i;
const BOX = /^#[0-9a-f]{6}([0-9a-f]{2})?$/i;

/** "#rrggbb": every colour but a text's box. */
export const isColour = (text: unknown): text is string => typeof text === "string" && SIX.test(text);
/** "#rrggbb" or "#rrggbbaa": a text's box may be see-through. */
export const isBoxColour = (text: unknown): text is string => typeof text === "string" && BOX.test(text);

/** The box colour's own six digits. */
export const boxRgb = (colour: string): string => colour.slice(0, 7).toLowerCase();

/** How opaque a box is (0..1); six digits are fully opaque. */
export function boxOpacity(colour: string): number {
  if (!isBoxColour(colour) || colour.length === 7) return 1;
  return parseInt(colour.slice(7, 9), 16) / 255;
}

/** A box colour at an opacity: the alpha byte is round(fraction × 255), left off at 255. */
export function boxColour(rgb: string, fraction: number): string {
  const alpha = Math.round(Math.min(1, Math.max(0, fraction)) * 255);
  const base = boxRgb(rgb);
  return alpha === 255 ? base : `${base}${alpha.toString(16).padStart(2, "0")}`;
}

/** Why an overlay list's colours cannot be sent, or null: text colours and outlines take six digits, a box six or eight. */
export function colourFault(overlays: readonly Overlay[]): string | null {
  for (const o of overlays) {
    if (o.color !== null && o.color !== undefined && !isColour(o.color)) return `A colour is written as # and six hexadecimal digits, not "${o.color}".`;
    if (o.kind !== "text" || !o.look) continue;
    const { background, outline } = o.look;
    if (background !== null && background !== undefined && !isBoxColour(background))
      return `A box colour is written as # and six or eight hexadecimal digits, not "${background}".`;
    if (outline !== null && outline !== undefined && outline !== "none" && !isColour(outline))
      return `A colour is written as # and six hexadecimal digits, not "${outline}".`;
  }
  return null;
}
