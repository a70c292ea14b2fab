// The framing tools over the preview: dragging the picture by hand, moving and resizing a cut's
// boxes, and choosing a pane.
import { boxChoice, type BoxChoice, type ChoiceInput } from "./choice";
import { layoutFraming, moveBox, moveFill, pullCorner, type Corner } from "./boxes";
import { keepFraming, manualPlan, type TimelineOf } from "./manual";
import { centreAt, centreOf, currentZoom, frameAspect, planValuesAt, sourceAspect, windowAt, windowSize, type Point, type Size } from "./window";
import { piecesOf } from "../timeline/pieces";
import { setPieceFraming } from "../timeline/edits";
import type { EditorView, ManualFraming, PaneBox, SequenceItem } from "../view";
import { clipTimeOf } from "../follow/views";

/** The store's pane selection. */
export interface PaneSelection {
  clipId: string | null;
  /** null for a refused framing. */
  index: number | null;
  doing: "chosen" | "cropping" | "swapping";
  /** Why no pane can be chosen there. */
  refused?: string;
}

export const asPane = (value: unknown): PaneSelection | null =>
  value && typeof value === "object" && "doing" in value ? (value as PaneSelection) : null;

const F_of = (view: EditorView) => frameAspect(view.frame.aspectRatio);
const S_of = (view: EditorView) => sourceAspect(view.source.width, view.source.height);

/** The sequence piece under clip time t, when the clip has a timeline of its own. */
export function cutAt(view: EditorView, t: number): SequenceItem | null {
  for (let i = view.sequence.length - 1; i >= 0; i -= 1) {
    const piece = view.sequence[i];
    if (piece.timelineStartMs <= t && t < piece.timelineEndMs) return piece;
  }
  return null;
}

/** What the picture at clip time t offers to frame. */
export function choiceAt(view: EditorView, t: number, purpose: "boxes" | "pane"): BoxChoice {
  const cut = cutAt(view, t);
  const input: ChoiceInput = {
    frame: view.frame,
    source: view.source,
    followed: !!view.follow,
    cut,
    cutAtMs: cut ? t - cut.timelineStartMs : t,
    clipAtMs: t,
  };
  return boxChoice(input, purpose);
}

// --- Dragging the picture by hand -------------------------------------------------------------

export interface PictureDrag {
  pointer: Point;
  centre: Point;
  zoom: number;
  punch: number;
}

const handOf = (view: EditorView): ManualFraming =>
  view.frame.manual ?? { zoom: currentZoom(view.frame, view.source), keyframes: [], automatic: view.frame.layout };

/** What a press on the picture remembers: the pointer, and the window's centre, zoom and punch-in at the playhead. */
export function startPictureDrag(view: EditorView, recordingMs: number, pointer: Point): PictureDrag {
  const hand = handOf(view);
  const plan = manualPlan(hand, view.frame, view.source);
  const t = recordingMs - view.source.spanStartMs;
  return {
    pointer,
    centre: hand.keyframes.length ? centreAt(plan, t) : { x: 0.5, y: 0.5 },
    zoom: hand.zoom,
    punch: planValuesAt(plan, t)?.punch ?? 1,
  };
}

/** The centre after the pointer moved: against the pointer, scaled by the punched-in window, kept inside. */
export function draggedCentre(view: EditorView, drag: PictureDrag, pointer: Point, preview: Size): Point {
  const size = windowSize(F_of(view), S_of(view), drag.zoom);
  const punch = drag.punch > 0 ? drag.punch : 1;
  const centre = {
    x: drag.centre.x - ((pointer.x - drag.pointer.x) / preview.width) * (size.width / punch),
    y: drag.centre.y - ((pointer.y - drag.pointer.y) / preview.height) * (size.height / punch),
  };
  return centreOf(windowAt(centre, size));
}

/** The hand framing with a keyframe at the recording time, centred where the drag ended. */
export function droppedFraming(view: EditorView, recordingMs: number, centre: Point): ManualFraming {
  const onTimeline: TimelineOf = (ms) => clipTimeOf(view, ms);
  return keepFraming(view.frame, view.source, recordingMs, centre, onTimeline);
}

// --- The box stage ---------------------------------------------------------------------------

export type BoxMove = { kind: "move"; index: number; by: Point } | { kind: "resize"; index: number; corner: Corner; to: Point };

/** The pieces with one box of a cut moved or resized (or its fill moved), and how the step is described. */
export function movedPieces(
  view: EditorView,
  choice: Extract<BoxChoice, { kind: "boxes" | "fill" }>,
  clipId: string,
  move: BoxMove,
): { clips: SequenceItem[]; describing: string } {
  const pieces = piecesOf(view);
  const F = F_of(view);
  const S = S_of(view);
  if (choice.kind === "fill") {
    const by = move.kind === "move" ? move.by : { x: 0, y: 0 };
    const fill = moveFill(choice.fill, by, F, S);
    return { clips: setPieceFraming(pieces, clipId, { kind: "fill", ...fill }), describing: "moving what Fill keeps in view" };
  }
  const region = (i: number) => choice.regions[i] ?? choice.regions[choice.regions.length - 1] ?? { shape: F };
  const boxes: PaneBox[] = choice.boxes.map((box, i) => {
    if (i !== move.index) return box;
    return move.kind === "move" ? moveBox(box, move.by, region(i), S) : pullCorner(box, move.corner, move.to, region(i), S);
  });
  const framing = layoutFraming(choice.layout, boxes, F, S, view.frame.filler !== null);
  return { clips: setPieceFraming(pieces, clipId, framing), describing: move.kind === "move" ? "moving a box" : "resizing a box" };
}

/** The piece a choice's boxes belong to: its cut, else the piece at the playhead. */
export function pieceIdAt(view: EditorView, choice: BoxChoice, t: number): string | null {
  if ((choice.kind === "boxes" || choice.kind === "fill") && choice.clipId) return choice.clipId;
  const pieces = piecesOf(view);
  return pieces.find((p) => p.timelineStartMs <= t && t < p.timelineEndMs)?.id ?? pieces.at(-1)?.id ?? null;
}

/** The pieces with one box of a cut put in place (or its fill), as the pane crop dialog applies it. */
export function placedPieces(
  view: EditorView,
  choice: Extract<BoxChoice, { kind: "boxes" | "fill" }>,
  clipId: string,
  index: number,
  placed: PaneBox | Point,
): { clips: SequenceItem[]; describing: string } {
  const pieces = piecesOf(view);
  if (choice.kind === "fill") {
    return { clips: setPieceFraming(pieces, clipId, { kind: "fill", x: placed.x, y: placed.y }), describing: "moving what Fill keeps in view" };
  }
  const boxes = choice.boxes.map((box, i) => (i === index ? (placed as PaneBox) : box));
  const framing = layoutFraming(choice.layout, boxes, F_of(view), S_of(view), view.frame.filler !== null);
  return { clips: setPieceFraming(pieces, clipId, framing), describing: "cropping a pane" };
}

/** A box nudged by the arrow keys: 0.01 of the frame, 0.05 with Shift. */
export function arrowStep(key: string, shift: boolean): Point | null {
  const d = shift ? 0.05 : 0.01;
  switch (key) {
    case "ArrowLeft":
      return { x: -d, y: 0 };
    case "ArrowRight":
      return { x: d, y: 0 };
    case "ArrowUp":
      return { x: 0, y: -d };
    case "ArrowDown":
      return { x: 0, y: d };
    default:
      return null;
  }
}
