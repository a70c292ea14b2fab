// Lines of text over the clip: the presets, where a new line lands, the box's colour and opacity,
// and the colour rules every overlay keeps.
import { DEFAULT_TEXT_LOOK, newTextOverlay } from "../kits/typefaces/typefaces";
import type { Overlay, Range, TextLook } from "../model/view";

export const PLAIN_LENGTH_MS = 3_000;
export const SHORTEST_MS = 500;
export const DEFAULT_BOX = "#000000b3";

export interface TextPreset {
  id: string;
  name: string;
  text: string;
  size: number;
  color: string;
  area: { x: number; y: number; width: number; height: number };
  look: Partial<TextLook>;
  lastsMs: number;
}

export const TEXT_PRESETS: readonly TextPreset[] = [
  {
    id: "lower-third",
    name: "Lower third",
    text: "Name Surname · What they do",
    size: 0.034,
    color: "#ffffff",
    area: { x: 0.06, y: 0.7, width: 0.62, height: 0.07 },
    look: { bold: true, background: "#000000b3", outline: "none" },
    lastsMs: 4_000,
  },
  {
    id: "title",
    name: "Title card",
    text: "The title",
    size: 0.07,
    color: "#ffffff",
    area: { x: 0.08, y: 0.4, width: 0.84, height: 0.14 },
    look: { bold: true, uppercase: true, shadow: true },
    lastsMs: 3_000,
  },
  {
    id: "call-to-action",
    name: "Call to action",
    text: "Follow for part two",
    size: 0.042,
    color: "#000000",
    area: { x: 0.15, y: 0.78, width: 0.7, height: 0.07 },
    look: { bold: true, background: "#ffd60aff", outline: "none" },
    lastsMs: 3_000,
  },
  {
    id: "quote",
    name: "Quote",
    text: "“A line worth repeating”",
    size: 0.05,
    color: "#ffffff",
    area: { x: 0.1, y: 0.16, width: 0.8, height: 0.12 },
    look: { shadow: true },
    lastsMs: 4_000,
  },
];

/** Where a plain line runs: from the playhead for 3 s or to the clip's end, never under 500 ms. */
export function plainRange(playheadMs: number, clipMs: number): Range {
  const start = Math.max(0, playheadMs);
  const end = Math.max(Math.min(start + PLAIN_LENGTH_MS, clipMs), start + SHORTEST_MS);
  return { start, end };
}

/** Where a preset runs: its length (at most the clip's), starting at the playhead or early enough to end with the clip. */
export function presetRange(preset: Pick<TextPreset, "lastsMs">, playheadMs: number, clipMs: number): Range {
  const length = Math.min(preset.lastsMs, clipMs);
  const start = Math.max(0, Math.min(playheadMs, clipMs - length));
  return { start, end: start + length };
}

const nextId = (overlays: readonly Overlay[]) => `overlay-${overlays.length}`;

/** The overlays with a plain line added at the playhead; the new line is the last. */
export function withPlainLine(overlays: readonly Overlay[], playheadMs: number, clipMs: number): Overlay[] {
  return [...overlays, newTextOverlay(nextId(overlays), "Say something", plainRange(playheadMs, clipMs))];
}

/** The overlays with a preset line added; the new line is the last. */
export function withPreset(overlays: readonly Overlay[], preset: TextPreset, playheadMs: number, clipMs: number): Overlay[] {
  const line = newTextOverlay(nextId(overlays), preset.text, presetRange(preset, playheadMs, clipMs));
  return [
    ...overlays,
    {
      ...line,
      size: preset.size,
      color: preset.color,
      area: { ...preset.area },
      look: { ...DEFAULT_TEXT_LOOK, ...preset.look },
    },
  ];
}

// --- Colours --------------------------------------------------------------------------------

export { boxColour, boxOpacity, boxRgb, colourFault, isBoxColour, isColour } from "../model/colours";

// --- Reading ---------------------------------------------------------------------------------

/** "The face’s own" at 0, else a signed percentage. */
export function spacingText(tracking: number): string {
  const percent = Math.round(tracking * 100);
  if (percent === 0) return "The face’s own";
  return `${percent > 0 ? "+" : "−"}${Math.abs(percent)}%`;
}

/** "{n}% of the frame" */
export const sizeText = (size: number): string => `${Math.round(size * 100)}% of the frame`;

/** The text lines of the clip, in list order. */
export const textLines = (overlays: readonly Overlay[]): Overlay[] => overlays.filter((o) => o.kind === "text");

/** The line's text with its blank lines dropped. */
export const shownLines = (text: unknown): string[] =>
  String(text ?? "")
    .split("\n")
    .filter((line) => line.trim() !== "");
