// Paints the preview's current frame: each piece by its framing and colour grade, and the
// transition between two pieces while they overlap.
import { fillWindow, layoutFraming } from "../model/framing/boxes";
import { boxesFor } from "../model/framing/choice";
import { boxCount } from "../model/framing/layouts";
import { manualPlan } from "../model/framing/manual";
import { previewPlan, showsFiller, type CropPlanKind } from "../model/framing/preview";
import { cropAt, frameAspect, sourceAspect } from "../model/framing/window";
import { sourceTime, type ColourGrade, type PlayPiece } from "../model/timeline/pieces";
import type { CropPlan, EditorView, Rect } from "../model/view";
import type { FrameSource, Frames } from "../context/player";

/** The part of a 2D context the painter uses. */
export interface Surface {
  canvas: { width: number; height: number };
  fillStyle: CanvasRenderingContext2D["fillStyle"];
  globalAlpha: number;
  imageSmoothingEnabled: boolean;
  imageSmoothingQuality: ImageSmoothingQuality;
  filter?: string;
  save(): void;
  restore(): void;
  fillRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  rect(x: number, y: number, w: number, h: number): void;
  arc(x: number, y: number, r: number, start: number, end: number): void;
  clip(): void;
  translate(x: number, y: number): void;
  scale(x: number, y: number): void;
  drawImage(image: CanvasImageSource, sx: number, sy: number, sw: number, sh: number, dx: number, dy: number, dw: number, dh: number): void;
}

/** A picture to draw from, with its own size in pixels. */
export interface Picture {
  image: CanvasImageSource;
  width: number;
  height: number;
}

export interface PaintSetting {
  view: EditorView;
  /** The playhead, ms of clip time. */
  clipMs: number;
  /** Whether the context filters by itself; else the grade goes on the canvas element. */
  canFilter: boolean;
  /** The CSS filter of a colour grade: "none" when neutral. */
  grade: (colour: ColourGrade) => string;
  /** A scratch surface of a size, for blurring without a filter. */
  scratch: (width: number, height: number) => { surface: Surface; image: CanvasImageSource } | null;
  /** The video below, when the layout shows one and it has a frame. */
  filler: Picture | null;
}

const WHOLE: Rect = { x: 0, y: 0, width: 1, height: 1 };

/** The blur radius of a canvas width. */
export const blurRadius = (width: number): number => Math.round(width * 0.06);

const pictureOf = (frame: FrameSource): Picture | null => {
  const el = frame.element;
  if (!el || el.readyState < 2 || !el.videoWidth || !el.videoHeight) return null;
  return { image: el, width: el.videoWidth, height: el.videoHeight };
};

/**
 * Paints the frames; answers the filter the canvas element itself needs (the current piece's grade
 * when the context cannot filter, else "none").
 */
export function paint(ctx: Surface, frames: Frames, setting: PaintSetting): string {
  const { width: W, height: H } = ctx.canvas;
  ctx.save();
  ctx.globalAlpha = 1;
  ctx.fillStyle = "#000";
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
  const current = frames.current ? pictureOf(frames.current) : null;
  if (!current || !frames.current) return "none";
  const outer = setting.canFilter ? "none" : setting.grade(frames.current.piece.colour);
  const draw = (frame: FrameSource, picture: Picture) => () => paintPiece(ctx, frame.piece, picture, setting);
  const leaving = frames.leaving ? pictureOf(frames.leaving) : null;
  if (frames.leaving && leaving) {
    paintTransition(ctx, frames.current.piece.transition?.kind ?? "crossfade", frames.progress, draw(frames.leaving, leaving), draw(frames.current, current));
  } else {
    draw(frames.current, current)();
  }
  return outer;
}

/** Two frames during a transition at a progress of 0..1. */
export function paintTransition(ctx: Surface, kind: string, progress: number, leaving: () => void, current: () => void): void {
  const { width: W, height: H } = ctx.canvas;
  const p = Math.min(1, Math.max(0, progress));
  const layer = (alpha: number, body: () => void) => {
    ctx.save();
    ctx.globalAlpha = alpha;
    body();
    ctx.restore();
  };
  const black = (alpha: number) =>
    layer(alpha, () => {
      ctx.fillStyle = "#000";
      ctx.fillRect(0, 0, W, H);
    });
  const clipped = (shape: () => void, body: () => void) => {
    ctx.save();
    ctx.beginPath();
    shape();
    ctx.clip();
    body();
    ctx.restore();
  };
  const moved = (x: number, y: number, body: () => void) => {
    ctx.save();
    ctx.translate(x, y);
    body();
    ctx.restore();
  };
  switch (kind) {
    case "dip_to_black":
      if (p < 0.5) {
        leaving();
        black(2 * p);
      } else {
        current();
        black(2 * (1 - p));
      }
      return;
    case "wipe_left":
      leaving();
      clipped(() => ctx.rect(W - p * W, 0, p * W, H), current);
      return;
    case "wipe_right":
      leaving();
      clipped(() => ctx.rect(0, 0, p * W, H), current);
      return;
    case "slide_left":
      moved(-p * W, 0, leaving);
      moved(W - p * W, 0, current);
      return;
    case "slide_right":
      moved(p * W, 0, leaving);
      moved(p * W - W, 0, current);
      return;
    case "slide_up":
      moved(0, -p * H, leaving);
      moved(0, H - p * H, current);
      return;
    case "circle_open":
      leaving();
      clipped(() => ctx.arc(W / 2, H / 2, (p * Math.hypot(W, H)) / 2, 0, 2 * Math.PI), current);
      return;
    case "zoom_in":
      current();
      layer(1 - p, () => {
        ctx.translate(W / 2, H / 2);
        ctx.scale(1 + p, 1 + p);
        ctx.translate(-W / 2, -H / 2);
        leaving();
      });
      return;
    default:
      // crossfade, pixelize and any kind this preview does not know
      leaving();
      layer(p, current);
  }
}

/** Where in the canvas a piece of the picture goes. */
interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The framing a piece is drawn with at a clip time. */
export function framingOf(piece: PlayPiece, setting: Pick<PaintSetting, "view" | "clipMs" | "filler">, outputHeight: number):
  | { kind: "fill"; crop: Rect }
  | { kind: "fit" }
  | { kind: "plan"; plan: CropPlanKind; atMs: number } {
  const { view, clipMs } = setting;
  const frame = view.frame;
  const F = frameAspect(frame?.aspectRatio);
  const S = sourceAspect(view.source.width, view.source.height);
  const framing = piece.framing;
  if (framing.kind === "fill") return { kind: "fill", crop: fillWindow({ x: framing.x, y: framing.y }, F, S) };
  if (framing.kind === "fit" || piece.media !== null || !frame) return { kind: "fit" };
  const fileMs = sourceTime(piece, clipMs);
  // A cut's boxes (stored, else the defaults the box stage shows) make its frame when the document carries none.
  const cutBoxes = framing.kind === "layout" && !framing.frame && boxCount(framing.layout)[1] > 0 ? boxesFor(framing.layout, framing.boxes ?? [], [], F, S, !!frame.filler).boxes : null;
  const cutFrame = framing.kind === "layout" ? (framing.frame ?? (cutBoxes ? layoutFraming(framing.layout, cutBoxes, F, S, !!frame.filler).frame : null)) : null;
  if (cutFrame) {
    const atMs = fileMs - view.source.spanStartMs;
    // The lower part is kept for the video below even before its picture arrives, as the render keeps it.
    const keptBelow = showsFiller(cutFrame.layout) && !!frame.filler;
    return { kind: "plan", plan: previewPlan(cutFrame, outputHeight, keptBelow, { F, S }), atMs };
  }
  const plan: Pick<CropPlan, "layout" | "keyframes" | "cropWidth" | "cropHeight" | "panes" | "frameStrip" | "fitted"> = frame.manual
    ? { ...frame, ...manualPlan(frame.manual, frame, view.source) }
    : frame;
  const below = showsFiller(frame.layout) && !!frame.filler && setting.filler !== null;
  return { kind: "plan", plan: previewPlan(plan, outputHeight, below, { F, S }), atMs: fileMs - view.source.spanStartMs };
}

/** One piece's picture by its framing, with its grade when the context filters. */
export function paintPiece(ctx: Surface, piece: PlayPiece, picture: Picture, setting: PaintSetting): void {
  const { width: W, height: H } = ctx.canvas;
  const whole: Box = { x: 0, y: 0, width: W, height: H };
  ctx.save();
  if (setting.canFilter) ctx.filter = setting.grade(piece.colour);
  const shown = framingOf(piece, setting, H);
  if (shown.kind === "fill") stretch(ctx, picture, shown.crop, whole);
  else if (shown.kind === "fit") fit(ctx, picture, WHOLE, whole);
  else paintPlan(ctx, picture, shown.plan, shown.atMs, setting);
  ctx.restore();
}

function paintPlan(ctx: Surface, picture: Picture, plan: CropPlanKind, atMs: number, setting: PaintSetting): void {
  const { width: W, height: H } = ctx.canvas;
  const whole: Box = { x: 0, y: 0, width: W, height: H };
  switch (plan.kind) {
    case "static_crop":
      if (plan.fitted) fitOverBlur(ctx, picture, plan.crop, whole, setting);
      else stretch(ctx, picture, plan.crop, whole);
      return;
    case "tracked_crop":
      stretch(ctx, picture, cropAt(plan.plan, atMs), whole);
      return;
    case "blurred_pad":
      fitOverBlur(ctx, picture, WHOLE, whole, setting);
      return;
    case "crop_over_frame": {
      const strip = Math.round(plan.strip * H);
      stretch(ctx, picture, plan.crop, { x: 0, y: 0, width: W, height: H - strip });
      fit(ctx, picture, WHOLE, { x: 0, y: H - strip, width: W, height: strip });
      return;
    }
    case "over_filler": {
      const lower = Math.round(plan.lowerShare * H);
      const pane: Box = { x: 0, y: 0, width: W, height: H - lower };
      if (plan.top.kind === "static" && plan.top.fitted) fitOverBlur(ctx, picture, plan.top.crop, pane, setting);
      else stretch(ctx, picture, plan.top.kind === "static" ? plan.top.crop : cropAt(plan.top.plan, atMs), pane);
      if (setting.filler) cover(ctx, setting.filler, { x: 0, y: H - lower, width: W, height: lower });
      return;
    }
    case "split_crop": {
      const rowHeights = plan.heights && plan.rows === 2 ? plan.heights.map((h) => h * H) : Array(plan.rows).fill(H / plan.rows);
      plan.crops.forEach((crop, i) => {
        const column = i % plan.columns;
        const row = Math.floor(i / plan.columns);
        if (row >= rowHeights.length) return;
        const y = rowHeights.slice(0, row).reduce((a: number, b: number) => a + b, 0);
        const cell = { x: (column * W) / plan.columns, y, width: W / plan.columns, height: rowHeights[row] };
        if (plan.fitted?.[i]) fitOverBlur(ctx, picture, crop, cell, setting);
        else stretch(ctx, picture, crop, cell);
      });
      return;
    }
  }
}

const pixels = (picture: Picture, crop: Rect) => ({
  x: crop.x * picture.width,
  y: crop.y * picture.height,
  width: crop.width * picture.width,
  height: crop.height * picture.height,
});

/** The crop stretched over the box. */
function stretch(ctx: Surface, picture: Picture, crop: Rect, box: Box): void {
  const s = pixels(picture, crop);
  if (s.width <= 0 || s.height <= 0) return;
  ctx.drawImage(picture.image, s.x, s.y, s.width, s.height, box.x, box.y, box.width, box.height);
}

/** The crop fitted whole inside the box, centred. */
/** The crop fitted whole in the box over a blurred copy of it that covers the box. */
function fitOverBlur(ctx: Surface, picture: Picture, crop: Rect, box: Box, setting: PaintSetting): void {
  blurred(ctx, picture, crop, box, setting);
  fit(ctx, picture, crop, box);
}

function fit(ctx: Surface, picture: Picture, crop: Rect, box: Box): void {
  const s = pixels(picture, crop);
  if (s.width <= 0 || s.height <= 0) return;
  const scale = Math.min(box.width / s.width, box.height / s.height);
  const w = s.width * scale;
  const h = s.height * scale;
  ctx.drawImage(picture.image, s.x, s.y, s.width, s.height, box.x + (box.width - w) / 2, box.y + (box.height - h) / 2, w, h);
}

/** The box covered by the picture, centred, the overflow cut off. */
function cover(ctx: Surface, picture: Picture, box: Box, crop: Rect = WHOLE): void {
  const s = pixels(picture, crop);
  if (s.width <= 0 || s.height <= 0 || box.width <= 0 || box.height <= 0) return;
  const scale = Math.max(box.width / s.width, box.height / s.height);
  const sw = box.width / scale;
  const sh = box.height / scale;
  ctx.drawImage(picture.image, s.x + (s.width - sw) / 2, s.y + (s.height - sh) / 2, sw, sh, box.x, box.y, box.width, box.height);
}

/** A blurred, cover-scaled copy of the crop over the box. */
function blurred(ctx: Surface, picture: Picture, crop: Rect, box: Box, setting: PaintSetting): void {
  const radius = blurRadius(ctx.canvas.width);
  if (radius < 1) {
    cover(ctx, picture, box, crop);
    return;
  }
  if (setting.canFilter) {
    const before = ctx.filter ?? "none";
    ctx.filter = `${before === "none" ? "" : `${before} `}blur(${radius}px)`;
    cover(ctx, picture, box, crop);
    ctx.filter = before;
    return;
  }
  // Without filters: drawn small and scaled back up with smoothing.
  const w = Math.max(1, Math.round(box.width / radius));
  const h = Math.max(1, Math.round(box.height / radius));
  const scratch = setting.scratch(w, h);
  if (!scratch) {
    cover(ctx, picture, box, crop);
    return;
  }
  scratch.surface.imageSmoothingEnabled = true;
  scratch.surface.imageSmoothingQuality = "high";
  cover(scratch.surface, picture, { x: 0, y: 0, width: w, height: h }, crop);
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.imageSmoothingQuality = "high";
  ctx.drawImage(scratch.image, 0, 0, w, h, box.x, box.y, box.width, box.height);
  ctx.restore();
}
