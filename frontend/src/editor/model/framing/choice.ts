// What the picture at the playhead offers to place boxes in, or to crop a pane of.
import type { FrameFacts, SequenceItem, SourceFacts } from "../view";
import { boxToCrop, cropToBox, newBox } from "./boxes";
import { boxCount, MULTI_PANE, regionAt, regionsOf, type Region } from "./layouts";
import type { CropPlan, PaneBox, Rect } from "./types";
import { cropAt, cutToShape, frameAspect, sourceAspect, type Point } from "./window";

export type BoxChoice =
  | { kind: "window" }
  | { kind: "refused"; reason: string }
  | { kind: "fill"; clipId: string; fill: Point }
  | { kind: "boxes"; clipId: string | null; layout: string; boxes: PaneBox[]; regions: Region[]; own: boolean };

export const BOX_REFUSALS = {
  borrowed: "Borrowed footage at the playhead is framed on its own.",
  fitted: "The cut at the playhead is fitted whole, so there is no box to place.",
  whole: "The cut at the playhead shows the whole picture, so there is no box to place.",
  followed: "This clip follows what you pinned, so there is no pane to crop.",
  by_hand: "This clip is framed by hand as one window, so there is no pane to crop.",
} as const;

export interface ChoiceInput {
  frame: Pick<FrameFacts, "layout" | "aspectRatio" | "manual" | "keyframes" | "cropWidth" | "cropHeight" | "panes" | "filler">;
  source: Pick<SourceFacts, "width" | "height">;
  /** Whether the clip follows a subject. */
  followed: boolean;
  /** The sequence piece under the playhead, or null. */
  cut: Pick<SequenceItem, "id" | "media" | "framing"> | null;
  /** The playhead as a time of the cut's own plan, and of the clip's plan. */
  cutAtMs: number;
  clipAtMs: number;
}

const isRect = (value: unknown): value is Rect =>
  typeof value === "object" &&
  value !== null &&
  ["x", "y", "width", "height"].every((k) => typeof (value as Record<string, unknown>)[k] === "number");

/** The crops of a plan's panes, else its one keyframed crop at a time; none without either. */
export function planCrops(plan: Pick<CropPlan, "panes" | "keyframes" | "cropWidth" | "cropHeight">, atMs: number): Rect[] {
  const panes = Array.isArray(plan.panes) ? plan.panes : [];
  const crops = panes.map((pane) => (isRect(pane) ? pane : isRect(pane?.crop) ? pane.crop : null)).filter((c): c is Rect => c !== null);
  if (crops.length > 0) return crops;
  return plan.keyframes.length > 0 ? [cropAt(plan, atMs)] : [];
}

/** A layout's boxes: the given ones, completed from the crops, then from defaults, one for each region. */
export function boxesFor(layout: string, given: readonly PaneBox[], crops: readonly Rect[], F: number, S: number, filled: boolean) {
  const [low, high] = boxCount(layout);
  const asked = Math.min(high, Math.max(low, given.length || crops.length));
  // Every region gets a box: a pane each without a video below has two, whatever was stored.
  const n = Math.min(high, Math.max(asked, regionsOf(layout, asked, F, S, filled).length));
  const regions = regionsOf(layout, n, F, S, filled);
  const region = (i: number) => regions[i] ?? regions[regions.length - 1] ?? { shape: F };
  const boxes = Array.from({ length: n }, (_, i) => given[i] ?? (crops[i] ? cropToBox(crops[i], region(i), S) : newBox(i, n)));
  return { boxes, regions };
}

/**
 * What the picture at the playhead offers: boxes to place ("boxes"), or, when cropping a pane ("pane"), a pane
 * to crop. A one-window clip is framed by hand as a whole ("window") when placing boxes.
 */
export function boxChoice(input: ChoiceInput, purpose: "boxes" | "pane" = "boxes"): BoxChoice {
  const { frame, cut } = input;
  const F = frameAspect(frame.aspectRatio);
  const S = sourceAspect(input.source.width, input.source.height);
  const filled = frame.filler !== null;
  if (!cut && purpose === "boxes") return { kind: "window" };
  if (cut?.media) return { kind: "refused", reason: BOX_REFUSALS.borrowed };
  if (cut?.framing.kind === "fit") return { kind: "refused", reason: BOX_REFUSALS.fitted };
  if (cut?.framing.kind === "fill") return { kind: "fill", clipId: cut.id, fill: { x: cut.framing.x, y: cut.framing.y } };
  if (cut?.framing.kind === "layout") {
    const { layout } = cut.framing;
    if (boxCount(layout)[1] === 0) return { kind: "refused", reason: BOX_REFUSALS.whole };
    const crops = cut.framing.frame ? planCrops(cut.framing.frame, input.cutAtMs) : [];
    return { kind: "boxes", clipId: cut.id, layout, ...boxesFor(layout, cut.framing.boxes ?? [], crops, F, S, filled), own: true };
  }
  const layout = frame.layout;
  const clipId = cut?.id ?? null;
  // Over a video below, the clip's one window shows cut to the upper pane's shape: its box is that cut.
  const crops = () => {
    const found = planCrops(frame, input.clipAtMs);
    const window = layout === "split_screen" && filled && found.length === 1 && !(Array.isArray(frame.panes) && frame.panes.length > 0);
    return window ? [cutToShape(found[0], regionsOf(layout, 1, F, S, true)[0].shape, S)] : found;
  };
  const panes = MULTI_PANE.includes(layout) || layout === "action_over_frame";
  if (panes && !frame.manual && !input.followed) {
    return { kind: "boxes", clipId, layout, ...boxesFor(layout, [], crops(), F, S, filled), own: false };
  }
  if (purpose === "boxes") return { kind: "window" };
  if (input.followed) return { kind: "refused", reason: BOX_REFUSALS.followed };
  if (frame.manual) return { kind: "refused", reason: BOX_REFUSALS.by_hand };
  if (layout === "active_speaker" || layout === "action_crop") {
    return { kind: "boxes", clipId, layout, ...boxesFor(layout, [], crops(), F, S, filled), own: false };
  }
  return { kind: "refused", reason: BOX_REFUSALS.whole };
}

/** The regions a choice offers for picking a pane: a filled cut's is the whole output. */
export function choiceRegions(choice: BoxChoice, F: number): Region[] {
  if (choice.kind === "boxes") return choice.regions;
  if (choice.kind === "fill") return [{ shape: F, output: { x: 0, y: 0, width: 1, height: 1 } }];
  return [];
}

/** The pane picked by a point of the output, or null outside every pane. */
export function paneAt(choice: BoxChoice, point: Point, F: number): number | null {
  return regionAt(choiceRegions(choice, F), point);
}

/** The crop each box of a choice stands for. */
export function choiceCrops(choice: Extract<BoxChoice, { kind: "boxes" }>, S: number): Rect[] {
  return choice.boxes.map((box, i) => boxToCrop(box, choice.regions[i] ?? choice.regions[choice.regions.length - 1], S));
}
