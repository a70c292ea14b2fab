// The engine's layouts: names, how many boxes each takes, and the panes of the output they fill.
import type { Rect } from "./types";

export interface LayoutInfo {
  id: string;
  label: string;
  short: string;
  hint: string;
}

export const LAYOUTS: readonly LayoutInfo[] = [
  { id: "active_speaker", label: "Follow the speaker", short: "Speaker", hint: "The frame moves to whoever is talking" },
  { id: "action_crop", label: "Crop into the action", short: "Action", hint: "For gameplay and screen recordings" },
  { id: "action_over_frame", label: "Action, whole frame below", short: "Action + frame", hint: "The busy part above, all of it beneath, or a video below" },
  { id: "split_screen", label: "A pane each", short: "Panes", hint: "Two speakers, side by side, or a video below" },
  { id: "grid", label: "A grid", short: "Grid", hint: "Three or more on screen at once" },
  { id: "screenshare", label: "Screen share", short: "Screen", hint: "The screen above, the speaker below" },
  { id: "gameplay", label: "Gameplay", short: "Gameplay", hint: "The speaker in a band above, the game below" },
  { id: "blurred_background", label: "Whole frame, blurred edges", short: "Blur", hint: "Nothing cropped away" },
  { id: "letterbox", label: "Whole frame, bars", short: "Bars", hint: "The whole frame, nothing cropped" },
];

export const CUT_LAYOUTS = [
  "active_speaker",
  "split_screen",
  "grid",
  "blurred_background",
  "action_crop",
  "action_over_frame",
  "screenshare",
  "gameplay",
] as const;

export const layoutInfo = (id: string): LayoutInfo | undefined => LAYOUTS.find((l) => l.id === id);

/** The clip framings that are no layout of the engine's, by the words the editor shows for them. */
export const FRAMING_WORDS: Record<string, string> = { auto: "Automatic", fit: "Fit", fill: "Fill" };

/** A layout's name as the editor shows it in full; never its id where it has words. */
export const layoutLabel = (id: string): string => layoutInfo(id)?.label ?? FRAMING_WORDS[id] ?? id;
const shortName = (id: string) => layoutInfo(id)?.short ?? id;

const NEEDS: Record<string, string> = {
  split_screen: "2 people on screen",
  grid: "3–4 people on screen",
  screenshare: "a face on camera",
  gameplay: "a face on camera",
};

/** What the clip says when the layout asked for could not be drawn. */
export function fallbackSentence(asked: string, used: string, reason?: string | null): string {
  const what = reason === "frame_too_square" ? "a taller frame" : NEEDS[asked];
  return what
    ? `${shortName(asked)} needs ${what}, so this clip uses ${shortName(used)}.`
    : `${shortName(asked)} could not be drawn here, so this clip uses ${shortName(used)}.`;
}

/** How many boxes a layout takes; [0, 0] for the layouts without boxes. */
export function boxCount(layout: string): [number, number] {
  switch (layout) {
    case "split_screen":
      return [1, 2];
    case "screenshare":
    case "gameplay":
      return [2, 2];
    case "grid":
      return [3, 4];
    case "active_speaker":
    case "action_crop":
    case "action_over_frame":
      return [1, 1];
    default:
      return [0, 0];
  }
}

export const MULTI_PANE = ["split_screen", "grid", "screenshare", "gameplay"];

/** The share of the output's height the first pane takes in layouts split top and bottom. */
export function topShare(layout: string): number | null {
  return layout === "screenshare" ? 0.5 : layout === "gameplay" ? 0.3 : null;
}

/** Columns and rows of a grid of n panes. */
export function gridOf(n: number): { columns: number; rows: number } {
  return n === 4 ? { columns: 2, rows: 2 } : { columns: 1, rows: Math.max(1, n) };
}

export interface Region {
  /** The width / height ratio the pane needs from the source. */
  shape: number;
  /** Where the pane sits, as fractions of the output frame. */
  output: Rect;
}

/** The strip of the whole frame under the action: F / S when that is positive and at most half. */
export function frame_strip(F: number, S: number): number | null {
  const strip = F / S;
  return Number.isFinite(strip) && strip > 0 && strip <= 0.5 ? strip : null;
}

/** The panes of a layout for n boxes, with a frame aspect F over a source aspect S. */
export function regionsOf(layout: string, n: number, F: number, S: number, filled = false): Region[] {
  const whole = { x: 0, y: 0, width: 1, height: 1 };
  const share = topShare(layout);
  if (share !== null) {
    return [
      { shape: F / share, output: { x: 0, y: 0, width: 1, height: share } },
      { shape: F / (1 - share), output: { x: 0, y: share, width: 1, height: 1 - share } },
    ];
  }
  if (layout === "split_screen" && filled) return [{ shape: 2 * F, output: { x: 0, y: 0, width: 1, height: 0.5 } }];
  if (layout === "split_screen" || layout === "grid") {
    const count = layout === "split_screen" ? 2 : Math.min(4, Math.max(3, n));
    const { columns, rows } = gridOf(count);
    return Array.from({ length: count }, (_, i) => ({
      shape: (F * rows) / columns,
      output: { x: (i % columns) / columns, y: Math.floor(i / columns) / rows, width: 1 / columns, height: 1 / rows },
    }));
  }
  if (layout === "action_over_frame") {
    const strip = frame_strip(F, S);
    return strip === null ? [{ shape: F, output: whole }] : [{ shape: F / (1 - strip), output: { x: 0, y: 0, width: 1, height: 1 - strip } }];
  }
  if (layout === "active_speaker" || layout === "action_crop") return [{ shape: F, output: whole }];
  return [];
}

/** The layout for a number of boxes: a grid from 3, a pane each for 2, else a one-window layout. */
export function layoutForBoxes(n: number, current: string): string {
  if (n >= 3) return "grid";
  if (n === 2) return "split_screen";
  return ["active_speaker", "action_crop", "action_over_frame"].includes(current) ? current : "active_speaker";
}

/** The region holding a point of the output, or null outside every region. */
export function regionAt(regions: readonly Region[], point: { x: number; y: number }): number | null {
  const i = regions.findIndex(
    (r) => point.x >= r.output.x && point.x <= r.output.x + r.output.width && point.y >= r.output.y && point.y <= r.output.y + r.output.height,
  );
  return i < 0 ? null : i;
}
