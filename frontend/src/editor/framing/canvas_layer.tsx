// What the framing tools draw over the preview canvas: the drag layer, the box stage's region
// outlines, the chosen pane with its toolbar, and the guides. Placed over the canvas at the canvas's size.
import { useEffect, useRef, useState, type CSSProperties, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { choiceRegions, paneAt } from "../model/framing/choice";
import { frameAspect, type Point } from "../model/framing/window";
import { place } from "../kits/place";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { recordingAt } from "../model/follow/views";
import { CommandButton, editingRefusal, type CommandsLike } from "../kits/controls";
import { asPane, choiceAt, draggedCentre, droppedFraming, startPictureDrag, type PictureDrag } from "../model/framing/canvas_tools";
import { PaneCropDialog } from "./pane_crop";
import { StageOutlines } from "./box_stage";
import { boxColour } from "./stage_layout";

export { BOX_COLOURS } from "./stage_layout";

const NOTES = {
  drag: "Drag to move the picture. Each drag keeps the framing at the playhead. Esc when done.",
  dragFollowing: "Dragging stops following the subject and frames the clip by hand from here. Esc when done.",
} as const;


/** What takes a press of its own on the canvas, so that the press is not a press on the picture. */
const ACTS = 'button, input, select, textarea, a[href], [role="button"], [role="application"], [role="group"], [role="slider"], .pane-toolbar, .pane-swap, .overlays-crop-layer';

const localPoint = (event: { clientX: number; clientY: number; currentTarget: Element }) => {
  const r = event.currentTarget.getBoundingClientRect();
  return { x: event.clientX - r.left, y: event.clientY - r.top };
};

interface Props {
  commands: CommandsLike;
  /** The preview's size in pixels. */
  width: number;
  height: number;
  fullScreen?: boolean;
}

export function FramingCanvasLayer({ commands, width, height, fullScreen = false }: Props) {
  const { store } = useEditing();
  const state = useEditorState();
  const player = usePlayer();
  const t = usePlayhead();
  const root = useRef<HTMLDivElement>(null);
  const { view } = state;
  const refusal = editingRefusal(state);
  const pane = asPane(state.pane);
  const F = frameAspect(view.frame.aspectRatio);

  // A chosen pane is let go when playback starts, when the picture no longer offers it, or on a press outside.
  useEffect(
    () =>
      player.subscribe(() => {
        if (player.isPlaying() && asPane(store.snapshot().pane)) store.setPane(null);
      }),
    [player, store],
  );
  const paneChoice = pane ? choiceAt(view, t, "pane") : null;
  const stale = !!pane && pane.index !== null && !(paneChoice && (paneChoice.kind === "boxes" || paneChoice.kind === "fill") && paneChoice.clipId === pane.clipId);
  useEffect(() => {
    if (stale) store.setPane(null);
  }, [stale, store]);
  // The layer lets the pointer through: overlays, handles and the captions' handle under it take their
  // own presses. A press on the bare picture chooses a pane and a double-click there frames by hand;
  // a press anywhere else (dialogs, menus and popovers excepted) lets a chosen pane go.
  const acts = useRef({ press: (_: PointerEvent) => {}, doubleClick: () => {}, away: () => {} });
  acts.current = {
    press: (event) => {
      if (!state.reframing) choosePane(event);
    },
    doubleClick: () => {
      if (!state.reframing && !state.cropping) commands.run("framing.byHand");
    },
    away: () => {
      if (asPane(store.snapshot().pane)) store.setPane(null);
    },
  };
  useEffect(() => {
    const layer = root.current;
    const surface = (layer?.closest<HTMLElement>(".preview-box") ?? layer?.parentElement) as HTMLElement | null | undefined;
    if (!layer || !surface) return;
    const bare = (target: EventTarget | null) =>
      target instanceof Element && surface.contains(target) && !target.closest(ACTS);
    const down = (event: PointerEvent) => {
      if (bare(event.target)) acts.current.press(event);
    };
    const twice = (event: MouseEvent) => {
      if (bare(event.target)) acts.current.doubleClick();
    };
    const away = (event: PointerEvent) => {
      const target = event.target as Element | null;
      if (!target || layer.contains(target) || bare(target)) return;
      if (target.closest?.('[role="dialog"], [role="menu"], [role="listbox"], [data-radix-popper-content-wrapper]')) return;
      acts.current.away();
    };
    surface.addEventListener("pointerdown", down);
    surface.addEventListener("dblclick", twice);
    document.addEventListener("pointerdown", away);
    return () => {
      surface.removeEventListener("pointerdown", down);
      surface.removeEventListener("dblclick", twice);
      document.removeEventListener("pointerdown", away);
    };
  }, []);

  const choosePane = (event: PointerEvent) => {
    if (event.button !== 0 || refusal || state.reframing || fullScreen) return;
    const choice = choiceAt(view, t, "pane");
    if (choice.kind === "refused" || choice.kind === "window") {
      store.setPane({ clipId: null, index: null, doing: "chosen", refused: choice.kind === "refused" ? choice.reason : undefined });
      return;
    }
    const r = root.current!.getBoundingClientRect();
    const p = { x: event.clientX - r.left, y: event.clientY - r.top };
    const index = paneAt(choice, { x: p.x / width, y: p.y / height }, F);
    store.setPane(index === null ? null : { clipId: choice.clipId, index, doing: "chosen" });
  };

  let tool: ReactNode = null;
  if (state.reframing && !refusal) {
    const choice = choiceAt(view, t, "boxes");
    if (choice.kind === "window") tool = <DragLayer width={width} height={height} />;
    else if (choice.kind === "refused") tool = <p className="framing-note">{choice.reason}</p>;
    // The stage itself is drawn beside the preview (BoxStageRoom); the preview shows the regions.
    else tool = <StageOutlines choice={choice} />;
  }

  const regions = paneChoice && pane?.index !== null && pane ? choiceRegions(paneChoice, F) : [];

  return (
    <div
      ref={root}
      className="framing-canvas-layer"
      data-testid="framing-canvas-layer"
      style={{ position: "absolute", inset: 0, userSelect: "none", WebkitUserSelect: "none", pointerEvents: "none" }}
    >
      <Guides />
      {pane?.refused ? <p className="framing-refusal" role="status">{pane.refused}</p> : null}
      {pane && pane.index !== null
        ? regions.map((region, i) => {
            const colour = boxColour(i);
            if (i === pane.index)
              return (
                <div key={i} className="pane-outline" style={{ ...place(region.output), outline: `2px solid ${colour}` }} data-testid="pane-outline">
                  <div className="pane-toolbar">
                    <CommandButton commands={commands} id="framing.pane.crop">
                      Crop
                    </CommandButton>
                    <CommandButton commands={commands} id="framing.pane.swap">
                      Swap
                    </CommandButton>
                  </div>
                </div>
              );
            if (pane.doing !== "swapping") return null;
            return (
              <div key={i} className="pane-swap" style={place(region.output)}>
                <CommandButton commands={commands} id={`framing.pane.swapWith.${i + 1}`}>
                  Swap here
                </CommandButton>
              </div>
            );
          })
        : null}
      {tool}
      {pane?.doing === "cropping" && pane.index !== null && paneChoice ? (
        <PaneCropDialog choice={paneChoice} index={pane.index} onClose={() => store.setPane({ ...pane, doing: "chosen" })} />
      ) : null}
    </div>
  );
}

/** While framing by hand with one window: dragging the picture moves that window, and a keyframe is kept on release. */
function DragLayer({ width, height }: { width: number; height: number }) {
  const { store } = useEditing();
  const state = useEditorState();
  const player = usePlayer();
  const [drag, setDrag] = useState<PictureDrag | null>(null);
  const [live, setLive] = useState<Point | null>(null);
  const view = state.view;

  const press = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    player.pause();
    const at = recordingAt(view, player.snapshot());
    if (at === null) return;
    setDrag(startPictureDrag(view, at, localPoint(event)));
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const move = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (drag) setLive(draggedCentre(view, drag, localPoint(event), { width, height }));
  };
  const release = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const centre = draggedCentre(view, drag, localPoint(event), { width, height });
    setDrag(null);
    setLive(null);
    const at = recordingAt(view, player.snapshot());
    if (at === null) return;
    store.run({ kind: "framing", framing: droppedFraming(view, at, centre), describing: "framing by hand" });
  };
  useEffect(() => {
    if (!drag) return;
    const escape = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        setDrag(null);
        setLive(null);
      }
    };
    document.addEventListener("keydown", escape, true);
    return () => document.removeEventListener("keydown", escape, true);
  }, [drag]);

  return (
    <>
      <div
        className="framing-drag-layer"
        role="application"
        aria-label="Drag to move the picture inside the frame"
        data-centre={live ? `${live.x.toFixed(4)},${live.y.toFixed(4)}` : undefined}
        style={{ position: "absolute", inset: 0, border: "2px dashed rgba(255,255,255,0.8)", cursor: drag ? "grabbing" : "grab", touchAction: "none", pointerEvents: "auto" }}
        onPointerDown={press}
        onPointerMove={move}
        onPointerUp={release}
        onPointerCancel={() => {
          setDrag(null);
          setLive(null);
        }}
      />
      <p className="framing-note">{view.follow ? NOTES.dragFollowing : NOTES.drag}</p>
    </>
  );
}

/** The guides switched on, drawn over the preview and never rendered. */
function Guides() {
  const { view, preferences } = useEditorState();
  const g = preferences.guides;
  const zones = view.frame.safeZones;
  const line = (key: string, style: CSSProperties) => <div key={key} className="guide-line" style={{ position: "absolute", ...style }} aria-hidden />;
  return (
    <div className="framing-guides" style={{ position: "absolute", inset: 0, pointerEvents: "none" }} aria-hidden>
      {g.platform ? (
        <div
          className="guide-platform"
          data-testid="guide-platform"
          style={{ position: "absolute", left: `${zones.left * 100}%`, right: `${zones.right * 100}%`, top: `${zones.top * 100}%`, bottom: `${zones.bottom * 100}%`, border: "1px dashed rgba(255,255,255,0.7)" }}
        />
      ) : null}
      {g.safeAreas
        ? ([
            [3.5, "Action safe"],
            [5, "Title safe"],
          ] as const).map(([inset, text]) => (
            <div key={text} className="guide-safe" style={{ position: "absolute", inset: `${inset}%`, border: "1px dotted rgba(255,255,255,0.7)" }}>
              <span className="guide-label">{text}</span>
            </div>
          ))
        : null}
      {g.thirds ? [1, 2].flatMap((n) => [line(`tv${n}`, { left: `${(n * 100) / 3}%`, top: 0, bottom: 0, width: 1 }), line(`th${n}`, { top: `${(n * 100) / 3}%`, left: 0, right: 0, height: 1 })]) : null}
      {g.grid
        ? [
            ...[1, 2, 3, 4, 5].map((n) => line(`gv${n}`, { left: `${(n * 100) / 6}%`, top: 0, bottom: 0, width: 1 })),
            ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) => line(`gh${n}`, { top: `${n * 10}%`, left: 0, right: 0, height: 1 })),
          ]
        : null}
      {g.centre ? [line("cv", { left: "50%", top: 0, bottom: 0, width: 1 }), line("ch", { top: "50%", left: 0, right: 0, height: 1 })] : null}
    </div>
  );
}
