// The box stage: while framing by hand a cut whose layout places boxes (or a filled cut), the whole
// recording is drawn beside the preview with each box numbered in its colour, and the preview
// shows the regions' outlines with the same numbers. A drag is shared by both through the room.
import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  useSyncExternalStore,
  type PointerEvent as ReactPointerEvent,
  type ReactNode,
} from "react";
import { choiceCrops, choiceRegions, type BoxChoice } from "../model/framing/choice";
import { fillWindow, type Corner } from "../model/framing/boxes";
import { frameAspect, sourceAspect, type Point } from "../model/framing/window";
import type { EditorView, Rect } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import type { EditorState } from "../context/state";
import { CommandButton, editingRefusal, type CommandsLike } from "../kits/controls";
import { choiceAt, movedPieces, pieceIdAt } from "../model/framing/canvas_tools";
import { boxColour, fitInside, type Size } from "./stage_layout";
import { place } from "../kits/place";

export type StageChoice = Extract<BoxChoice, { kind: "boxes" | "fill" }>;

export const STAGE_NOTES = {
  fill: "Drag the box to choose what Fill keeps in view. Esc when done.",
  boxes: "Drag a box to move it, or a corner to resize it. Esc when done.",
} as const;

/** The cut's boxes (or fill) the stage edits at clip time t, or null when the stage is closed. */
export function stageChoice(state: Pick<EditorState, "view" | "busy" | "reframing">, t: number): StageChoice | null {
  if (!state.reframing || editingRefusal(state)) return null;
  const choice = choiceAt(state.view, t, "boxes");
  return choice.kind === "boxes" || choice.kind === "fill" ? choice : null;
}

/** A box being dragged by its body (corner null) or a corner, in fractions of the recording. */
export interface StageDrag {
  index: number;
  corner: Corner | null;
  from: Point;
  to: Point;
}

/** The pieces as the drag leaves them, and how the step is described. */
export function draggedPieces(view: EditorView, choice: StageChoice, t: number, drag: StageDrag) {
  const clipId = pieceIdAt(view, choice, t);
  if (!clipId) return null;
  const by = { x: drag.to.x - drag.from.x, y: drag.to.y - drag.from.y };
  return movedPieces(
    view,
    choice,
    clipId,
    drag.corner ? { kind: "resize", index: drag.index, corner: drag.corner, to: drag.to } : { kind: "move", index: drag.index, by },
  );
}

/** What the stage and the preview show: the choice as the drag leaves it. */
export function shownChoice(view: EditorView, choice: StageChoice, t: number, drag: StageDrag | null): StageChoice {
  if (!drag) return choice;
  const moved = draggedPieces(view, choice, t, drag);
  if (!moved) return choice;
  const next = choiceAt({ ...view, sequence: moved.clips }, t, "boxes");
  return next.kind === "boxes" || next.kind === "fill" ? next : choice;
}

interface StageShared {
  drag: StageDrag | null;
  setDrag: (drag: StageDrag | null) => void;
}

const StageContext = createContext<StageShared>({ drag: null, setDrag: () => undefined });

/**
 * Decides whether the box stage is open and shares its drag: `children` draws the canvas area with
 * the stage (or null), so the area only draws again when the stage opens or closes.
 */
export function BoxStageRoom({ commands, children }: { commands: CommandsLike; children: (stage: ReactNode | null) => ReactNode }) {
  const state = useEditorState();
  const player = usePlayer();
  const open = useSyncExternalStore(player.subscribe, () => stageChoice(state, player.snapshot()) !== null);
  const [drag, setDrag] = useState<StageDrag | null>(null);
  useEffect(() => {
    if (!open) setDrag(null);
  }, [open]);
  return <StageContext.Provider value={{ drag, setDrag }}>{children(open ? <BoxStage commands={commands} /> : null)}</StageContext.Provider>;
}

const CORNERS: Corner[] = ["top_left", "top_right", "bottom_left", "bottom_right"];

/** The whole recording with the cut's boxes: drag a box to move it, a corner to resize it. */
export function BoxStage({ commands }: { commands: CommandsLike }) {
  const { store } = useEditing();
  const state = useEditorState();
  const player = usePlayer();
  const t = usePlayhead();
  const { drag, setDrag } = useContext(StageContext);
  const view = state.view;
  const choice = stageChoice(state, t);
  const area = useRef<HTMLDivElement>(null);
  const stage = useRef<HTMLDivElement>(null);
  const picture = useRef<HTMLCanvasElement>(null);
  const [room, setRoom] = useState<Size>({ width: 0, height: 0 });
  const S = sourceAspect(view.source.width, view.source.height);
  const F = frameAspect(view.frame.aspectRatio);
  const fit = fitInside(S, room);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element) return;
    const measure = () => setRoom({ width: element.clientWidth, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // The whole recording at the playhead, from the preview's deck.
  useEffect(() => {
    const context = picture.current?.getContext?.("2d");
    const element = player.frames().current?.element;
    if (!context || !element || element.readyState < 2) return;
    context.drawImage(element, 0, 0, picture.current!.width, picture.current!.height);
  });

  // While dragging, the preview plays the pieces as the drag leaves them.
  const live = choice && drag ? draggedPieces(view, choice, t, drag) : null;
  useEffect(() => {
    if (live) player.replace({ ...view, sequence: live.clips });
  }, [live, player, view]);
  const drop = () => {
    setDrag(null);
    player.replace(store.snapshot().view);
  };
  useEffect(() => {
    if (!drag) return;
    const escape = (event: KeyboardEvent) => event.key === "Escape" && drop();
    document.addEventListener("keydown", escape, true);
    return () => document.removeEventListener("keydown", escape, true);
  });

  if (!choice) return null;
  const shown = shownChoice(view, choice, t, drag);
  const crops: Rect[] = shown.kind === "fill" ? [fillWindow(shown.fill, F, S)] : choiceCrops(shown, S);

  const toPoint = (event: { clientX: number; clientY: number }) => {
    const r = stage.current!.getBoundingClientRect();
    return { x: (event.clientX - r.left) / (r.width || 1), y: (event.clientY - r.top) / (r.height || 1) };
  };
  const press = (index: number, corner: Corner | null) => (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    player.pause();
    const p = toPoint(event);
    setDrag({ index, corner, from: p, to: p });
    stage.current?.setPointerCapture?.(event.pointerId);
  };
  const move = (event: ReactPointerEvent) => drag && setDrag({ ...drag, to: toPoint(event) });
  const release = (event: ReactPointerEvent) => {
    if (!drag) return;
    const moved = draggedPieces(view, choice, t, { ...drag, to: toPoint(event) });
    setDrag(null);
    const before = store.snapshot().view;
    if (moved) store.run({ kind: "sequence", clips: moved.clips, describing: moved.describing });
    // A refused edit leaves the view as it was: the preview goes back to it.
    if (store.snapshot().view === before) player.replace(before);
  };

  return (
    <div className="box-stage" data-testid="box-stage" onPointerDown={(e) => e.stopPropagation()}>
      <div ref={area} className="box-stage-area">
        <div
          ref={stage}
          className="box-stage-recording"
          data-testid="box-stage-recording"
          style={{ width: fit.width, height: fit.height }}
          role="group"
          aria-label="The whole recording with the boxes"
          onPointerMove={move}
          onPointerUp={release}
          onPointerCancel={drop}
        >
          <canvas ref={picture} width={Math.max(1, fit.width)} height={Math.max(1, fit.height)} aria-hidden />
          {crops.map((crop, i) => (
            <div
              key={i}
              className="stage-box"
              data-testid={`stage-box-${i + 1}`}
              style={{ ...place(crop), outlineColor: boxColour(i) }}
              onPointerDown={press(i, null)}
            >
              <span className="stage-box-number" style={{ background: boxColour(i) }}>
                {i + 1}
              </span>
              {shown.kind === "boxes"
                ? CORNERS.map((corner) => (
                    <span key={corner} className={`stage-handle ${corner}`} data-testid={`stage-handle-${i + 1}-${corner}`} onPointerDown={press(i, corner)} />
                  ))
                : null}
            </div>
          ))}
        </div>
      </div>
      {shown.kind === "boxes" ? (
        <div className="box-stage-buttons">
          {shown.boxes.length > 1
            ? shown.boxes.map((_, i) => (
                <CommandButton key={i} className="button" commands={commands} id={`framing.box.remove.${i + 1}`}>
                  Remove box {i + 1}
                </CommandButton>
              ))
            : null}
          <CommandButton className="button" commands={commands} id="framing.box.add">
            Add box
          </CommandButton>
        </div>
      ) : null}
      <p className="box-stage-note">{choice.kind === "fill" ? STAGE_NOTES.fill : STAGE_NOTES.boxes}</p>
    </div>
  );
}

/** Over the preview: each region's outline, numbered in its box's colour, following a drag on the stage. */
export function StageOutlines({ choice }: { choice: StageChoice }) {
  const { view } = useEditorState();
  const t = usePlayhead();
  const { drag } = useContext(StageContext);
  const shown = shownChoice(view, choice, t, drag);
  const regions = choiceRegions(shown, frameAspect(view.frame.aspectRatio));
  return (
    <div className="stage-outlines" style={{ position: "absolute", inset: 0, pointerEvents: "none" }}>
      {regions.map((region, i) => (
        <div key={i} className="stage-outline" data-testid={`stage-outline-${i + 1}`} style={{ ...place(region.output), borderColor: boxColour(i) }}>
          <span className="stage-box-number" style={{ background: boxColour(i) }}>
            {i + 1}
          </span>
        </div>
      ))}
    </div>
  );
}
