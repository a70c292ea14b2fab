/// <reference types="vite/client" />
// The caption typefaces the page serves under /fonts/editor/, the same files the engine burns in with.
import type { CSSProperties } from "react";
import type { Overlay, TextLook } from "../../model/view";

export const FONT_BASE = "/fonts/editor/";

// The build emits every file of the repository's fonts/ folder as /fonts/editor/<file>.
const SHIPPED = import.meta.glob("../../../../../fonts/*.ttf", { query: "?url", import: "default", eager: true }) as Record<string, string>;

/** Whether the page ships a font file. */
export const ships = (name: string): boolean => Object.keys(SHIPPED).some((path) => path.endsWith(`/${name}`));
export const DECLARATION_MARK = "data-tolvo-typefaces";

export interface FontFile {
  name: string;
  weight: string;
}

export interface Typeface {
  id: string;
  label: string;
  family: string;
  files: FontFile[];
  /** The font's line (its Windows ascent and descent) in ems: the render stacks lines by it, so the page does too. */
  line: number;
}

const one = (name: string): FontFile[] => [{ name, weight: "1 1000" }];

/** In the order offered. */
export const TYPEFACES: readonly Typeface[] = [
  {
    id: "inter",
    label: "Inter",
    family: "Tolvo Inter",
    // The same files the render draws 700 and 900 with.
    files: [
      { name: "Inter.ttf", weight: "100 600" },
      { name: "Inter-Bold.ttf", weight: "700 800" },
      { name: "Inter-Black.ttf", weight: "900" },
    ],
    line: 1.2102,
  },
  { id: "poppins", label: "Poppins", family: "Tolvo Poppins", files: one("Poppins-Bold.ttf"), line: 1.762 },
  { id: "montserrat", label: "Montserrat", family: "Tolvo Montserrat", files: one("Montserrat-ExtraBold.ttf"), line: 1.562 },
  { id: "archivo_black", label: "Archivo Black", family: "Tolvo Archivo Black", files: one("ArchivoBlack-Regular.ttf"), line: 1.347 },
  { id: "anton", label: "Anton", family: "Tolvo Anton", files: one("Anton-Regular.ttf"), line: 1.7329 },
  { id: "bebas_neue", label: "Bebas Neue", family: "Tolvo Bebas Neue", files: one("BebasNeue-Regular.ttf"), line: 1.3 },
  { id: "bangers", label: "Bangers", family: "Tolvo Bangers", files: one("Bangers-Regular.ttf"), line: 1.757 },
  { id: "permanent_marker", label: "Permanent Marker", family: "Tolvo Permanent Marker", files: one("PermanentMarker-Regular.ttf"), line: 1.4268 },
  { id: "luckiest_guy", label: "Luckiest Guy", family: "Tolvo Luckiest Guy", files: one("LuckiestGuy-Regular.ttf"), line: 1.2261 },
];

export const EMOJI: Typeface = { id: "emoji", label: "Noto Emoji", family: "Tolvo Noto Emoji", files: one("NotoEmoji.ttf"), line: 1.1719 };

/** The typeface of an id; an unknown id means Inter. */
export function typefaceOf(id: string | null | undefined): Typeface {
  return TYPEFACES.find((t) => t.id === id) ?? TYPEFACES[0];
}

/** The family, then the emoji fallback, then the system's faces. */
export function fontStack(id: string | null | undefined): string {
  return `"${typefaceOf(id).family}", "${EMOJI.family}", system-ui, sans-serif`;
}

/** The font-face rules of every file, the emoji font last, written one after another. */
export function fontFaces(): string {
  return [...TYPEFACES, EMOJI]
    .flatMap((face) =>
      face.files.filter((file) => ships(file.name)).map(
        (file) =>
          `@font-face{font-family:"${face.family}";src:url("${FONT_BASE}${file.name}") format("truetype");font-weight:${file.weight};font-display:block;}`,
      ),
    )
    .join("");
}

/** Declares the typefaces to the page once; the element is never removed. */
export function declareTypefaces(doc: Document = document): void {
  if (doc.head.querySelector(`style[${DECLARATION_MARK}]`)) return;
  const style = doc.createElement("style");
  style.setAttribute(DECLARATION_MARK, "");
  style.textContent = fontFaces();
  doc.head.appendChild(style);
}

/** Why "Heavy" is refused for the typefaces of a selection, or null when it is offered. */
export function oneWeightRefusal(ids: readonly (string | null | undefined)[]): string | null {
  const faces = [...new Map(ids.map((id) => typefaceOf(id)).map((t) => [t.id, t])).values()];
  if (faces.length === 0 || faces.some((t) => t.files.length > 1)) return null;
  const labels = faces.map((t) => t.label).sort((a, b) => a.localeCompare(b));
  if (labels.length === 1) return `${labels[0]} has one weight`;
  return `${labels.slice(0, -1).join(", ")} and ${labels.at(-1)} have one weight each`;
}

/** Perceived lightness of a colour (0..1); 1 for a colour that cannot be read. */
export function luminance(colour: string | null | undefined): number {
  const rgb = parseColour(colour);
  if (!rgb) return 1;
  const [r, g, b] = rgb;
  return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
}

function parseColour(colour: string | null | undefined): [number, number, number] | null {
  const text = (colour ?? "").trim().toLowerCase();
  let m = /^#([0-9a-f]{3,4})$/.exec(text);
  if (m) {
    const [r, g, b] = [...m[1]].slice(0, 3).map((c) => parseInt(c + c, 16));
    return [r, g, b];
  }
  m = /^#([0-9a-f]{6})([0-9a-f]{2})?$/.exec(text);
  if (m) return [0, 2, 4].map((i) => parseInt(m![1].slice(i, i + 2), 16)) as [number, number, number];
  m = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)\s*[, ]\s*(\d+(?:\.\d+)?)/.exec(text);
  if (m) return [Number(m[1]), Number(m[2]), Number(m[3])].map((v) => Math.min(255, v)) as [number, number, number];
  return null;
}

/** The outline of a text: "none" draws none, null is black on light text and white on dark. */
export function outlineColour(outline: string | null | undefined, textColour: string | null | undefined): string | null {
  if (outline === "none") return null;
  if (outline) return outline;
  return luminance(textColour ?? "#ffffff") >= 0.5 ? "#000000" : "#ffffff";
}

export const DEFAULT_TEXT_LOOK: TextLook = {
  bold: false,
  uppercase: false,
  background: null,
  outline: null,
  shadow: false,
  typeface: "inter",
  align: "center",
  tracking: 0,
};

/** How a text overlay is drawn. */
export function textStyle(look: TextLook | null | undefined, colour: string | null | undefined): CSSProperties {
  const l = { ...DEFAULT_TEXT_LOOK, ...(look ?? {}) };
  const color = colour || "#ffffff";
  const shadows: string[] = [];
  const outline = outlineColour(l.outline, color);
  if (outline) {
    for (const [x, y] of [["0.05em", "0"], ["-0.05em", "0"], ["0", "0.05em"], ["0", "-0.05em"]]) shadows.push(`${x} ${y} 0 ${outline}`);
  }
  // A hard shadow, as the render draws it. Without a box it falls from the letters and their
  // outline together, one shape, as libass's does; a box keeps it on the letters.
  const shadow = "0 0.06em 0 rgba(0, 0, 0, 0.6)";
  if (l.shadow && l.background) shadows.push(shadow);
  const style: CSSProperties = {
    color,
    fontFamily: fontStack(l.typeface),
    fontWeight: l.bold ? 900 : 700,
    letterSpacing: `${l.tracking}em`,
    lineHeight: typefaceOf(l.typeface).line,
    // The render draws without kerning.
    fontKerning: "none",
    textAlign: l.align,
    textTransform: l.uppercase ? "uppercase" : undefined,
    textShadow: shadows.length ? shadows.join(", ") : undefined,
  };
  if (l.shadow && !l.background) Object.assign(style, { display: "inline-block", filter: `drop-shadow(${shadow})` });
  if (l.background) {
    Object.assign(style, {
      backgroundColor: l.background,
      padding: "0 0.35em",
      borderRadius: "0.14em",
      boxDecorationBreak: "clone",
      WebkitBoxDecorationBreak: "clone",
    });
  }
  return style;
}

export const CORNER_TEXT_NOTE = "A line in a corner stays centred in it. Drag it onto the frame to set it against an edge.";

/** Width of a text for fitting: measured (upper-cased with capitals) plus tracking per character. */
export function textWidth(measure: (text: string) => number, text: string, uppercase: boolean, tracking: number, fontSize: number): number {
  const shown = uppercase ? text.toUpperCase() : text;
  return measure(shown) + tracking * fontSize * [...shown].length;
}

/** A new text overlay with the default look. */
export function newTextOverlay(id: string, text: string, range: { start: number; end: number }): Overlay {
  return {
    id,
    kind: "text",
    path: null,
    url: null,
    text,
    size: 0.06,
    color: "#ffffff",
    fromMs: 0,
    keepAudio: false,
    range: { ...range },
    placement: "rect",
    area: { x: 0.1, y: 0.35, width: 0.8, height: 0.14 },
    corner: null,
    scale: null,
    opacity: 1,
    look: { ...DEFAULT_TEXT_LOOK },
    motion: { enter: "none", exit: "none", ms: 400 },
    crop: { x: 0.5, y: 0.5, zoom: 1 },
    framing: null,
  };
}
