// Where an overlay sits in the frame and how it is dragged, snapped, resized and laid beside the speaker.
// Every position is a fraction of the output frame.
import type { Overlay, Range, Rect, SafeZones } from "./view";

export const SMALLEST_SIDE = 0.05;
export const SNAP = 0.012;
export const NUDGE = { small: 0.01, large: 0.05 } as const;
export const CORNER_SCALE = 0.12;
export const CORNER_CONTROL_SCALE = 0.35;
export const CORNER_MARGIN = 0.04;
export const SPEAKER_WINDOW: Rect = { x: 0.04, y: 0.04, width: 0.36, height: 0.36 };
export const TOP_HALF: Rect = { x: 0, y: 0, width: 1, height: 0.5 };

export const CORNERS = ["top_left", "top_right", "bottom_left", "bottom_right"] as const;
export type Corner = (typeof CORNERS)[number];
export const CORNER_LABELS: Record<Corner, string> = {
  top_left: "Top left",
  top_right: "Top right",
  bottom_left: "Bottom left",
  bottom_right: "Bottom right",
};

export const LAYOUT_REFUSALS = {
  tooWide: "A 16:9 clip is too wide to stack the b-roll over the speaker.",
  notAlone: "Another piece of b-roll plays at the same time. Move or shorten one so this one plays alone.",
} as const;

export interface FrameSize {
  width: number;
  height: number;
  safeZones?: SafeZones | null;
}

export interface PictureSize {
  width: number;
  height: number;
}

const WHOLE: Rect = { x: 0, y: 0, width: 1, height: 1 };
const NO_SAFE: SafeZones = { left: 0, right: 0, top: 0, bottom: 0 };

const clamp = (v: number, low: number, high: number) => Math.min(high, Math.max(low, v));
export const round4 = (v: number): number => {
  const r = Math.round(v * 1e4) / 1e4;
  return r === 0 ? 0 : r;
};
export const roundRect = (r: Rect): Rect => ({
  x: round4(r.x),
  y: round4(r.y),
  width: round4(r.width),
  height: round4(r.height),
});

const num = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

/** The rect an overlay's stored area describes, or null when it holds none. */
export function areaOf(overlay: Pick<Overlay, "area">): Rect | null {
  const a = overlay.area as Partial<Rect> | null;
  if (!a || typeof a !== "object") return null;
  return num(a.x) && num(a.y) && num(a.width) && num(a.height) ? { x: a.x, y: a.y, width: a.width, height: a.height } : null;
}

export const cornerOf = (overlay: Pick<Overlay, "corner">): Corner =>
  (CORNERS as readonly unknown[]).includes(overlay.corner) ? (overlay.corner as Corner) : "top_right";

const safeOf = (frame: FrameSize): SafeZones => ({ ...NO_SAFE, ...(frame.safeZones ?? {}) });
const aspect = (frame: FrameSize) => (frame.width > 0 && frame.height > 0 ? frame.width / frame.height : 9 / 16);

/** Where the overlay sits; a corner picture of known size takes the picture's shape. */
export function overlayArea(
  overlay: Pick<Overlay, "placement" | "area" | "corner" | "scale">,
  frame: FrameSize,
  picture?: PictureSize | null,
): Rect {
  if (overlay.placement === "rect") return areaOf(overlay) ?? { ...WHOLE };
  if (overlay.placement !== "corner") return { ...WHOLE };
  const ratio = aspect(frame);
  const safe = safeOf(frame);
  const width = num(overlay.scale) && overlay.scale > 0 ? overlay.scale : CORNER_SCALE;
  const boxHeight = width * ratio;
  const marginY = CORNER_MARGIN * ratio;
  const corner = cornerOf(overlay);
  const right = corner.endsWith("right");
  const bottom = corner.startsWith("bottom");
  const x = right ? 1 - safe.right - CORNER_MARGIN - width : safe.left + CORNER_MARGIN;
  let y = bottom ? 1 - safe.bottom - marginY - boxHeight : safe.top + marginY;
  let height = boxHeight;
  if (picture && picture.width > 0 && picture.height > 0) {
    height = Math.min(1, (width * frame.width * picture.height) / picture.width / frame.height);
    if (bottom) y = y + boxHeight - height;
  }
  return roundRect({ x, y, width, height });
}

/** Overlays shown at t: visible and under way. */
export const shownAt = <O extends Pick<Overlay, "opacity" | "range">>(overlays: readonly O[], t: number): O[] =>
  overlays.filter((o) => o.opacity > 0 && o.range.start <= t && t < o.range.end);

export interface SnapLines {
  across: number[];
  down: number[];
}

/** The lines a box snaps to: the frame's, the safe edges', and the edges and centres of the others shown. */
export function snapLines(frame: FrameSize, others: readonly Rect[]): SnapLines {
  const safe = safeOf(frame);
  const across = [0, 0.5, 1, safe.left, 1 - safe.right, 0.05, 0.95];
  const down = [0, 0.5, 1, safe.top, 1 - safe.bottom, 0.05, 0.95];
  for (const r of others) {
    if (r.x <= 0 && r.y <= 0 && r.width >= 1 && r.height >= 1) continue;
    across.push(r.x, r.x + r.width / 2, r.x + r.width);
    down.push(r.y, r.y + r.height / 2, r.y + r.height);
  }
  return { across, down };
}

/** The closest line within the tolerance to any of the given points, and the shift onto it. */
function nearest(points: readonly number[], lines: readonly number[]): { line: number; shift: number } | null {
  let best: { line: number; shift: number } | null = null;
  for (const p of points)
    for (const line of lines) {
      const shift = line - p;
      if (Math.abs(shift) <= SNAP + 1e-9 && (!best || Math.abs(shift) < Math.abs(best.shift))) best = { line, shift };
    }
  return best;
}

export interface Placed {
  box: Rect;
  guides: SnapLines;
}

/** A box moved to (x, y): snapped on each axis by its edges and centre, and kept inside the frame. */
export function moveBox(box: Rect, to: { x: number; y: number }, lines: SnapLines): Placed {
  let x = to.x;
  let y = to.y;
  const guides: SnapLines = { across: [], down: [] };
  const sx = nearest([x, x + box.width / 2, x + box.width], lines.across);
  if (sx) {
    x += sx.shift;
    guides.across.push(sx.line);
  }
  const sy = nearest([y, y + box.height / 2, y + box.height], lines.down);
  if (sy) {
    y += sy.shift;
    guides.down.push(sy.line);
  }
  x = clamp(x, 0, 1 - box.width);
  y = clamp(y, 0, 1 - box.height);
  return { box: roundRect({ x, y, width: box.width, height: box.height }), guides };
}

export type Handle = "nw" | "ne" | "sw" | "se";

/** A box resized by dragging one corner handle to a point: only that corner's edges move and snap. */
export function resizeBox(box: Rect, handle: Handle, to: { x: number; y: number }, lines: SnapLines): Placed {
  const guides: SnapLines = { across: [], down: [] };
  let left = box.x;
  let right = box.x + box.width;
  let top = box.y;
  let bottom = box.y + box.height;
  const snap = (v: number, set: number[], guide: number[]) => {
    const s = nearest([v], set);
    if (!s) return v;
    guide.push(s.line);
    return s.line;
  };
  if (handle.endsWith("w")) left = clamp(snap(to.x, lines.across, guides.across), 0, right - SMALLEST_SIDE);
  else right = clamp(snap(to.x, lines.across, guides.across), left + SMALLEST_SIDE, 1);
  if (handle.startsWith("n")) top = clamp(snap(to.y, lines.down, guides.down), 0, bottom - SMALLEST_SIDE);
  else bottom = clamp(snap(to.y, lines.down, guides.down), top + SMALLEST_SIDE, 1);
  return { box: roundRect({ x: left, y: top, width: right - left, height: bottom - top }), guides };
}

/** A box typed in: sides within 0.05..1 and kept inside the frame. */
export function keptInside(box: Rect): Rect {
  const width = clamp(num(box.width) ? box.width : 1, SMALLEST_SIDE, 1);
  const height = clamp(num(box.height) ? box.height : 1, SMALLEST_SIDE, 1);
  return roundRect({
    x: clamp(num(box.x) ? box.x : 0, 0, 1 - width),
    y: clamp(num(box.y) ? box.y : 0, 0, 1 - height),
    width,
    height,
  });
}

export const centredAcross = (box: Rect): Rect => roundRect({ ...box, x: (1 - box.width) / 2 });
export const centredDown = (box: Rect): Rect => roundRect({ ...box, y: (1 - box.height) / 2 });

/** The overlay as a rect with the given area; corners and scale are dropped. */
export function asRect<O extends Overlay>(overlay: O, area: Rect): O {
  return { ...overlay, placement: "rect", area: roundRect(area), corner: null, scale: null };
}

// --- B-roll beside the speaker ----------------------------------------------------------------

export type BrollMode = "fill" | "picture_in_picture" | "split";

const isPicture = (o: Pick<Overlay, "kind">) => o.kind === "image" || o.kind === "video";

export function brollMode(overlay: Pick<Overlay, "placement" | "framing">): BrollMode | "corner" | "box" {
  if (overlay.framing?.kind === "picture_in_picture") return "picture_in_picture";
  if (overlay.framing?.kind === "split") return "split";
  if (overlay.placement === "fill") return "fill";
  return overlay.placement === "corner" ? "corner" : "box";
}

export const BROLL_LABELS: Record<ReturnType<typeof brollMode>, string> = {
  fill: "Fill",
  picture_in_picture: "Picture-in-picture",
  split: "Split",
  corner: "In a corner",
  box: "In a box",
};

const overlaps = (a: Range, b: Range) => a.start < b.end && b.start < a.end;

/** No other visible picture or video overlay, not in a corner, shares any of its time. */
export function playsAlone(overlay: Overlay, overlays: readonly Overlay[]): boolean {
  return !overlays.some(
    (o) => o.id !== overlay.id && isPicture(o) && o.opacity > 0 && o.placement !== "corner" && overlaps(o.range, overlay.range),
  );
}

/** Why the overlay cannot take a mode, or null. */
export function brollRefusal(mode: BrollMode, overlay: Overlay, overlays: readonly Overlay[], frame: FrameSize): string | null {
  if (mode === "split" && frame.width > frame.height) return LAYOUT_REFUSALS.tooWide;
  if (mode !== "fill" && !playsAlone(overlay, overlays)) return LAYOUT_REFUSALS.notAlone;
  return null;
}

export function withMode<O extends Overlay>(overlay: O, mode: BrollMode): O {
  const base = { ...overlay, corner: null, scale: null };
  if (mode === "fill") return { ...base, placement: "fill", area: null, framing: null };
  if (mode === "split") return { ...base, placement: "rect", area: { ...TOP_HALF }, framing: { kind: "split" } };
  const speaker = overlay.framing?.kind === "picture_in_picture" ? overlay.framing.speaker : { ...SPEAKER_WINDOW };
  return { ...base, placement: "fill", area: null, framing: { kind: "picture_in_picture", speaker } };
}

/** Into a corner, keeping its corner and scale (else top right at 0.35). */
export function tucked<O extends Overlay>(overlay: O, corner?: Corner, scale?: number): O {
  const keptScale = num(overlay.scale) && overlay.placement === "corner" ? overlay.scale : CORNER_CONTROL_SCALE;
  const keptCorner = overlay.placement === "corner" ? cornerOf(overlay) : "top_right";
  return {
    ...overlay,
    placement: "corner",
    corner: corner ?? keptCorner,
    scale: scale ?? keptScale,
    area: null,
    framing: null,
  };
}

export type Half = "top" | "bottom" | "left" | "right";
const HALF_TOLERANCE = 0.001;
const near = (a: number, b: number) => Math.abs(a - b) <= HALF_TOLERANCE;

export function halfRect(half: Half, share = 0.5): Rect {
  switch (half) {
    case "top":
      return { x: 0, y: 0, width: 1, height: share };
    case "bottom":
      return { x: 0, y: round4(1 - share), width: 1, height: share };
    case "left":
      return { x: 0, y: 0, width: share, height: 1 };
    case "right":
      return { x: round4(1 - share), y: 0, width: share, height: 1 };
  }
}

/** The half a rect without b-roll framing fills, with its share of the frame, or null. */
export function halfOf(overlay: Pick<Overlay, "placement" | "area" | "framing">): { half: Half; share: number } | null {
  if (overlay.placement !== "rect" || overlay.framing) return null;
  const a = areaOf(overlay);
  if (!a) return null;
  if (near(a.x, 0) && near(a.width, 1)) {
    if (near(a.y, 0)) return { half: "top", share: a.height };
    if (near(a.y + a.height, 1)) return { half: "bottom", share: a.height };
  }
  if (near(a.y, 0) && near(a.height, 1)) {
    if (near(a.x, 0)) return { half: "left", share: a.width };
    if (near(a.x + a.width, 1)) return { half: "right", share: a.width };
  }
  return null;
}

export const OPPOSITE: Record<Half, Half> = { top: "bottom", bottom: "top", left: "right", right: "left" };
