// What the preview draws for a frame: its crop plan, the video below, and picking a subject in the picture.
import type { EditAction } from "../actions";
import type { FrameFacts, MediaItem, SequenceItem, SourceFacts } from "../view";
import { gridOf, MULTI_PANE, topShare } from "./layouts";
import { framingRefusal } from "./manual";
import { planCrops } from "./choice";
import type { CropPlan, Rect } from "./types";
import { clamp, cropAt, cutToShape, type Point, type Size } from "./window";

type Plan = Pick<CropPlan, "layout" | "keyframes" | "cropWidth" | "cropHeight" | "panes" | "frameStrip" | "fitted">;

export type TopCrop =
  | { kind: "static"; crop: Rect; fitted?: boolean }
  | { kind: "tracked"; plan: Pick<CropPlan, "keyframes" | "cropWidth" | "cropHeight"> };

/** The output's shape and the recording's, each width over height. */
export interface Aspects {
  F: number;
  S: number;
}

export type CropPlanKind =
  | { kind: "over_filler"; top: TopCrop; lowerShare: number }
  | { kind: "split_crop"; columns: number; rows: number; crops: Rect[]; fitted?: boolean[]; heights?: [number, number] }
  | { kind: "crop_over_frame"; crop: Rect; strip: number }
  | { kind: "blurred_pad" }
  | { kind: "tracked_crop"; plan: Pick<CropPlan, "keyframes" | "cropWidth" | "cropHeight"> }
  | { kind: "static_crop"; crop: Rect; fitted?: boolean };

const even = (n: number) => 2 * Math.floor(n / 2);
const SAME = 0.000001;

/** The crop of a plan whose keyframes all hold one window, or null when it moves or has none. */
export function static_crop(plan: Pick<CropPlan, "keyframes" | "cropWidth" | "cropHeight">): Rect | null {
  const [first, ...rest] = plan.keyframes;
  if (!first) return null;
  const same = rest.every((k) => Math.abs(k.x - first.x) <= SAME && Math.abs(k.y - first.y) <= SAME && Math.abs(k.punch - first.punch) <= SAME);
  return same ? cropAt(plan, first.timeMs) : null;
}

// The window above the video below fills its pane: cut to the pane's shape about its middle, or, when
// it has a shape of its own, fitted whole (the painter puts it over a blurred copy).
const topOf = (plan: Plan, shape: number, S: number): TopCrop => {
  const crop = static_crop(plan);
  if (crop && plan.fitted) return { kind: "static", crop, fitted: true };
  if (crop) return { kind: "static", crop: cutToShape(crop, shape, S) };
  const window = cutToShape({ x: 0, y: 0, width: plan.cropWidth, height: plan.cropHeight }, shape, S);
  return {
    kind: "tracked",
    plan: {
      keyframes: plan.keyframes.map((k) => ({ ...k, x: k.x + window.x, y: k.y + window.y })),
      cropWidth: window.width,
      cropHeight: window.height,
    },
  };
};

/** The preview's crop plan of a frame, for an output height in pixels. */
export function previewPlan(plan: Plan, outputHeight: number, fillerBelow: boolean, aspects: Aspects): CropPlanKind {
  const H = outputHeight;
  if (fillerBelow && plan.keyframes.length > 0) {
    const lower =
      plan.layout === "split_screen" ? even(Math.floor(H / 2)) : plan.layout === "action_over_frame" ? even(Math.round(H * plan.frameStrip)) : 0;
    if (lower >= 2 && lower < H) return { kind: "over_filler", top: topOf(plan, (aspects.F * H) / (H - lower), aspects.S), lowerShare: lower / H };
  }
  const crops = Array.isArray(plan.panes) && plan.panes.length > 0 ? planCrops({ ...plan, keyframes: [] }, 0) : [];
  if (MULTI_PANE.includes(plan.layout) && crops.length > 0) {
    const panes = plan.panes as { fitted?: boolean }[];
    const grid: CropPlanKind = { kind: "split_crop", ...gridOf(crops.length), crops };
    if (panes.some((p) => p?.fitted === true)) grid.fitted = panes.map((p) => p?.fitted === true);
    const share = topShare(plan.layout);
    if (share !== null) {
      const T = even(Math.round(H * share));
      grid.heights = [T / H, (H - T) / H];
    }
    return grid;
  }
  const crop = static_crop(plan);
  if (plan.layout === "action_over_frame" && crop) {
    const strip = even(Math.round(H * plan.frameStrip));
    if (strip >= 2 && strip < H) return { kind: "crop_over_frame", crop, strip: strip / H };
  }
  if (["blurred_background", "letterbox", ...MULTI_PANE].includes(plan.layout)) return { kind: "blurred_pad" };
  if (!crop) return plan.keyframes.length === 0 ? { kind: "blurred_pad" } : { kind: "tracked_crop", plan };
  return plan.fitted ? { kind: "static_crop", crop, fitted: true } : { kind: "static_crop", crop };
}

/** Whether a layout shows a video below the speaker. */
export const showsFiller = (layout: string): boolean => layout === "split_screen" || layout === "action_over_frame";

/** Whether the clip shows its video below anywhere: under its own layout, or under a cut's layout of its own. */
export function fillerShown(layout: string, sequence: readonly Pick<SequenceItem, "media" | "framing">[]): boolean {
  return showsFiller(layout) || sequence.some((piece) => piece.media === null && piece.framing.kind === "layout" && showsFiller(piece.framing.layout));
}

export type FillerState = { state: "missing" } | { state: "arriving" } | { state: "ready"; playsOnceSaved: boolean } | { state: "waiting" };

/** How a media file stands as the video below. */
export function fillerState(media: Pick<MediaItem, "path" | "state" | "url" | "proxyUrl">, filler: FrameFacts["filler"]): FillerState {
  if (filler && filler.path === media.path && !filler.url) return { state: "missing" };
  if (media.state === "fetching" || media.state === "preparing") return { state: "arriving" };
  if (media.state === "ready") return { state: "ready", playsOnceSaved: !media.url && !media.proxyUrl };
  return { state: "waiting" };
}

/** Where in its file the video below is at a time into the clip, looping over its length when known. */
export function fillerTime(filler: Pick<NonNullable<FrameFacts["filler"]>, "fromMs" | "durationMs">, clipMs: number): number {
  const at = Math.max(0, filler.fromMs) + clipMs;
  return filler.durationMs && filler.durationMs > 0 ? at % filler.durationMs : at;
}

/** The edit that puts a video below, after a change of layout when one is asked. */
export function putFiller(path: string, layout: string | null): EditAction {
  const filler: EditAction = { kind: "filler", filler: { path, fromMs: 0 } };
  return layout === null ? filler : { kind: "batch", describing: "putting a video below", commands: [{ kind: "layout", layout }, filler] };
}

// Picking a subject in the picture.

/** Where the picture shows in its container (pixels): fitted whole, zoomed and panned with no gap left. */
export function shownPicture(container: Size, aspect: number | null, zoom: number, centre: Point): Rect {
  const a = aspect && aspect > 0 ? aspect : 16 / 9;
  const fit = container.width / container.height > a ? { width: container.height * a, height: container.height } : { width: container.width, height: container.width / a };
  const z = Math.max(1, zoom);
  const width = fit.width * z;
  const height = fit.height * z;
  const place = (room: number, size: number, c: number) =>
    size > room ? clamp(room / 2 - c * size, room - size, 0) : (room - size) / 2;
  return { x: place(container.width, width, centre.x), y: place(container.height, height, centre.y), width, height };
}

/** A pointer (container pixels) as a point of the source within the shown window; null outside unless dragging. */
export function pointerPoint(pointer: Point, shown: Rect, window: Rect, dragging = false): Point | null {
  let u = (pointer.x - shown.x) / shown.width;
  let v = (pointer.y - shown.y) / shown.height;
  if (u < 0 || u > 1 || v < 0 || v > 1) {
    if (!dragging) return null;
    u = clamp(u, 0, 1);
    v = clamp(v, 0, 1);
  }
  return { x: window.x + u * window.width, y: window.y + v * window.height };
}

/** The box drawn between two points. */
export function boxBetween(a: Point, b: Point): Rect {
  return { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
}

/** The box a click makes: 0.08 high and as wide in pixels, centred on the point and kept inside. */
export function clickBox(point: Point, aspect: number): Rect {
  const height = 0.08;
  const width = 0.08 / aspect;
  return {
    x: clamp(point.x - width / 2, 0, 1 - width),
    y: clamp(point.y - height / 2, 0, 1 - height),
    width,
    height,
  };
}

export const PICK_REFUSAL = "This framing does not show one window of the recording. Pick in the whole frame.";

/** The window of the recording shown at a time, or why nothing can be picked there. */
export function pickingWindow(
  plan: Plan,
  atMs: number,
  outputHeight: number,
  fillerBelow: boolean,
  cut: Pick<SequenceItem, "media" | "framing"> | null,
  source: Pick<SourceFacts, "width" | "height">,
  aspects: Aspects,
): { window: Rect } | { refused: string } {
  const refused = framingRefusal(cut, source);
  if (refused) return { refused };
  const shown = previewPlan(plan, outputHeight, fillerBelow, aspects);
  if (shown.kind === "static_crop") return { window: shown.crop };
  if (shown.kind === "tracked_crop") return { window: cropAt(shown.plan, atMs) };
  return { refused: PICK_REFUSAL };
}
