// What the Framing panel and the canvas bar say about layouts, shapes and framing by hand.
import { FRAMING_WORDS, fallbackSentence, layoutInfo } from "../model/framing/layouts";
import { punchLimit } from "../model/framing/window";
import type { EditorView, FrameFacts, SequenceItem } from "../model/view";
import type { Selection } from "../context/state";

/** Members of the frame the view carries beyond its typed ones. */
export interface FrameExtras {
  fallback?: { asked?: string; reason?: string | null } | null;
  subjectCoverage?: number;
}

export const extras = (frame: FrameFacts): FrameExtras => frame as FrameExtras;

const label = (id: string | null | undefined, unknown: string) => (id && layoutInfo(id)?.label) || unknown;

/** Why choosing layout `asked` gave layout `got`. */
export function reframedSentence(asked: string, got: string): string {
  const a = label(asked, "That layout");
  const b = label(got, "another layout");
  if (asked === "split_screen" && got === "active_speaker")
    return "A pane each found no second person to give a pane, so the clip follows the speaker.";
  if (asked === "split_screen") return `A pane each could not give everyone a pane here, so the clip is framed as ${b}.`;
  if ((asked === "gameplay" || asked === "screenshare") && got === "action_crop")
    return `${a} found nobody on screen long enough to give a row of their own, so the clip crops into the action.`;
  return `${a} could not be planned here, so the clip is framed as ${b}.`;
}

/** The standing note for a clip whose layout fell back, or null. */
export function standingNote(frame: FrameFacts): string | null {
  const fallback = extras(frame).fallback;
  if (!fallback?.asked) return null;
  return fallbackSentence(fallback.asked, frame.layout, fallback.reason ?? null);
}

export const WATCH = "Watch it, then decide.";
export const DERIVING = "Working out the new framing…";
export const FRAMED_AGAIN = `Framed again. ${WATCH}`;

export type Banner = null | { deriving: true } | { deriving: false; text: string; splitFellBack: boolean };

export interface BannerInput {
  /** The layout the panel asked for, while it remembers it. */
  asked: string | null;
  undoing: string | null;
  canUndo: boolean;
  deriving: boolean;
  handFraming: boolean;
  layout: string;
}

/** The banner shown after choosing a layout, while that choice is the last undoable step. */
export function banner(input: BannerInput): Banner {
  if (input.asked === null || input.undoing !== "reframing" || !input.canUndo) return null;
  if (input.deriving) return { deriving: true };
  const differs = !input.handFraming && input.layout !== input.asked;
  if (input.asked !== "split_screen" && differs)
    return { deriving: false, text: `${reframedSentence(input.asked, input.layout)} ${WATCH}`, splitFellBack: false };
  return { deriving: false, text: FRAMED_AGAIN, splitFellBack: input.asked === "split_screen" && differs };
}

export const splitBoxText = (got: string) =>
  `${reframedSentence("split_screen", got)} Put a video in the lower part, and A pane each keeps one pane above it for the recording.`;

export const NOTES = {
  following: "Choosing a layout stops following the subject and hands the framing back to the engine.",
  engine: "Decided again from the face track the run already measured.",
  byHand: "Choosing a layout hands the framing back to the engine.",
  cutsKeep: "Cuts with a layout of their own keep it. Change one by selecting it on the timeline.",
  appliesToCuts: "Applies to every cut framed as the clip is.",
  guidance: "Guidance only: nothing here is in the finished clip.",
  dropsFiller: "Holding it still would drop the video below.",
  panesBecomeOne: "This layout's panes would become one window. Move its boxes instead.",
  cutOut: "This moment has been cut out, so the framing lands at the join.",
} as const;

/** The "By hand" status line. */
export function handStatus(view: EditorView): string {
  if (view.follow) return "Following a subject";
  const manual = view.frame.manual;
  if (!manual) return "The engine is framing this clip";
  const n = manual.keyframes.length;
  if (n === 0) return "Closer, following the engine";
  return n === 1 ? "1 position" : `${n} positions`;
}

const PANED = ["split_screen", "grid", "screenshare", "gameplay", "action_over_frame"];

/** Why the zoom slider cannot move, or null. */
export function zoomRefusal(view: EditorView): string | null {
  if (view.frame.manual || view.follow || !PANED.includes(view.frame.layout)) return null;
  return view.frame.layout === "split_screen" && view.frame.filler ? NOTES.dropsFiller : NOTES.panesBecomeOne;
}

/** The punch slider's bounds at a zoom, or the sentence when the zoom leaves no room. */
export function punchRoom(zoom: number): { max: number } | { refused: string } {
  const max = punchLimit(zoom);
  if (max > 1) return { max };
  return {
    refused: `At a zoom of ${zoom.toFixed(2)}×, the picture is already as close as framing goes: four times the widest window.`,
  };
}

/** The "Start from" slider of a video below: 0 to its length less 100 ms, or nothing without a length. */
export function startFromRange(durationMs: number | null | undefined): { min: 0; max: number; step: 100 } | null {
  if (!durationMs || durationMs <= 0) return null;
  return { min: 0, max: Math.max(0, durationMs - 100), step: 100 };
}

// --- The canvas bar ---------------------------------------------------------------------------

export const SHAPES = [
  { ratio: "9:16", name: "Vertical" },
  { ratio: "4:5", name: "Portrait" },
  { ratio: "1:1", name: "Square" },
  { ratio: "16:9", name: "Landscape" },
] as const;

export const SHAPE_SET_UP = "Which shapes a moment is rendered in is chosen when the run is set up.";

export interface ShapeEntry {
  ratio: string;
  text: string;
  current: boolean;
  /** The clip to open for this shape, when one was rendered in it. */
  clipId: string | null;
  disabled: string | null;
}

export function shapeEntries(view: Pick<EditorView, "frame" | "shapes">): ShapeEntry[] {
  return SHAPES.map(({ ratio, name }) => {
    const current = ratio === view.frame.aspectRatio;
    const clipId = view.shapes.find((s) => s.aspectRatio === ratio)?.id ?? null;
    return { ratio, text: `${ratio} · ${name}`, current, clipId, disabled: current || clipId ? null : SHAPE_SET_UP };
  });
}

/** The icon a shape's menu shows: square, tall or wide. */
export function shapeIcon(ratio: string): "square" | "tall" | "wide" {
  const [w, h] = ratio.split(":").map(Number);
  if (!(w > 0 && h > 0) || w === h) return "square";
  return w < h ? "tall" : "wide";
}


const pieceWord = (piece: SequenceItem): string =>
  piece.framing.kind === "layout" ? layoutInfo(piece.framing.layout)?.short ?? piece.framing.layout : FRAMING_WORDS[piece.framing.kind];

const OVERLAY_WORDS: Record<string, string> = { picture_in_picture: "Picture in picture", split: "Split" };

/** The picture or footage laid over the clip that is selected, whose own framing the "Layout" menu shows. */
export function framedLayer(view: EditorView, selection: Selection): EditorView["overlays"][number] | null {
  if (selection.kind !== "overlay") return null;
  const overlay = view.overlays.find((o) => o.id === selection.id);
  return overlay && overlay.kind !== "text" ? overlay : null;
}

/** What the "Layout:" menu names as current. A text line has no framing: the clip's is named then. */
export function layoutMenuCurrent(view: EditorView, selection: Selection): string {
  const layer = framedLayer(view, selection);
  if (layer) return layer.framing ? OVERLAY_WORDS[layer.framing.kind] ?? layer.framing.kind : "Fill";
  const ids = selection.kind === "items" ? selection.ids : selection.kind === "overlay" ? [selection.id] : [];
  const cuts = view.sequence.filter((p) => ids.includes(p.id));
  if (cuts.length) {
    const words = new Set(cuts.map(pieceWord));
    return words.size === 1 ? [...words][0] : "Mixed";
  }
  if (view.follow) return "Following";
  if (view.frame.manual) return "By hand";
  return layoutInfo(view.frame.layout)?.short ?? (view.frame.layout === "auto" ? FRAMING_WORDS.auto : view.frame.layout);
}

/** The "Layout" menu's label: the clip's layout, or a selected picture's or b-roll's own, named as theirs. */
export function layoutMenuLabel(view: EditorView, selection: Selection): string {
  const layer = framedLayer(view, selection);
  const current = layoutMenuCurrent(view, selection);
  if (!layer) return `Layout: ${current}`;
  return `${layer.kind === "video" ? "B-roll" : "Image"} layout: ${current}`;
}
