// The pane crop dialog: move (and reshape) the box one pane of a cut shows, or what Fill keeps in view.
import * as Dialog from "@radix-ui/react-dialog";
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from "react";
import {
  boxToCrop,
  chooseShape,
  fillWindow,
  moveBox,
  moveFill,
  pullCorner,
  shapeChoiceOf,
  shapeChoices,
  type Corner,
} from "../model/framing/boxes";
import type { BoxChoice } from "../model/framing/choice";
import { static_crop } from "../model/framing/preview";
import { frameAspect, sourceAspect, type Point } from "../model/framing/window";
import type { PaneBox, Rect } from "../model/view";
import { usePlayer } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { arrowStep, pieceIdAt, placedPieces } from "../model/framing/canvas_tools";
import "../dialog.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

interface Props {
  choice: BoxChoice;
  index: number;
  onClose: () => void;
}

export function PaneCropDialog({ choice, index, onClose }: Props) {
  if (choice.kind !== "boxes" && choice.kind !== "fill") return null;
  return <PaneCrop choice={choice} index={index} onClose={onClose} />;
}

function PaneCrop({ choice, index, onClose }: { choice: Extract<BoxChoice, { kind: "boxes" | "fill" }>; index: number; onClose: () => void }) {
  const { store } = useEditing();
  const { view } = useEditorState();
  const player = usePlayer();
  const S = sourceAspect(view.source.width, view.source.height);
  const F = frameAspect(view.frame.aspectRatio);
  const fill = choice.kind === "fill";
  const region = choice.kind === "boxes" ? choice.regions[index] ?? choice.regions[choice.regions.length - 1] : { shape: F };
  const opened: PaneBox | Point = choice.kind === "fill" ? choice.fill : choice.boxes[index];
  const [now, setNow] = useState<PaneBox | Point>(opened);
  const [custom, setCustom] = useState(false);
  const [drag, setDrag] = useState<{ from: Point; start: PaneBox | Point; corner: Corner | null } | null>(null);
  const stage = useRef<HTMLDivElement>(null);
  const preview = useRef<HTMLCanvasElement>(null);

  const crop: Rect = fill ? fillWindow(now as Point, F, S) : boxToCrop(now as PaneBox, region, S);
  const moveBy = (from: PaneBox | Point, by: Point): PaneBox | Point =>
    fill ? moveFill(from as Point, by, F, S) : moveBox(from as PaneBox, by, region, S);

  // The frame as it will look: the current frame's crop drawn at the pane's shape.
  useEffect(() => {
    const context = preview.current?.getContext?.("2d");
    const element = player.frames().current?.element;
    if (!context || !element || element.readyState < 2) return;
    const w = element.videoWidth;
    const h = element.videoHeight;
    context.clearRect(0, 0, 160, 160);
    context.drawImage(element, crop.x * w, crop.y * h, crop.width * w, crop.height * h, 0, 0, 160, 160 / Math.max(0.2, (crop.width * S) / crop.height));
  });

  const point = (event: { clientX: number; clientY: number }): Point => {
    const r = stage.current!.getBoundingClientRect();
    return { x: (event.clientX - r.left) / (r.width || 1), y: (event.clientY - r.top) / (r.height || 1) };
  };
  const press = (corner: Corner | null) => (event: ReactPointerEvent) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    setDrag({ from: point(event), start: now, corner });
  };
  const move = (event: ReactPointerEvent) => {
    if (!drag) return;
    const p = point(event);
    if (drag.corner && !fill) setNow(pullCorner(drag.start as PaneBox, drag.corner, p, region, S, custom));
    else setNow(moveBy(drag.start, { x: p.x - drag.from.x, y: p.y - drag.from.y }));
  };
  const key = (event: ReactKeyboardEvent) => {
    const by = arrowStep(event.key, event.shiftKey);
    if (!by) return;
    event.preventDefault();
    setNow((from) => moveBy(from, by));
  };
  const apply = () => {
    const clipId = pieceIdAt(view, choice, player.snapshot());
    if (clipId) {
      const { clips, describing } = placedPieces(view, choice, clipId, index, now);
      store.run({ kind: "sequence", clips, describing });
    }
    onClose();
  };

  const title = fill ? "Choose what Fill keeps in view" : choice.kind === "boxes" && choice.boxes.length > 1 ? `Crop pane ${index + 1}` : "Crop";
  const description = fill
    ? "Drag the box to choose what Fill keeps in view. The arrow keys move it too."
    : "Drag the box to move it, or a corner to resize it. The arrow keys move it too.";
  const moving = choice.kind === "boxes" && !choice.own && view.frame.keyframes.length > 1 && static_crop(view.frame) === null;
  const shapes = shapeChoices(region, S);
  const current = custom ? shapes[shapes.length - 1] : fill ? null : shapeChoiceOf(now as PaneBox, region, S);
  const corners: Corner[] = ["top_left", "top_right", "bottom_left", "bottom_right"];

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content className="editor-dialog pane-crop-dialog" aria-describedby="pane-crop-description">
          <Dialog.Title>{title}</Dialog.Title>
          <Dialog.Description id="pane-crop-description">{description}</Dialog.Description>
          {!fill ? (
            <div role="tablist" onKeyDown={moveBetweenTabs} aria-label="Shape">
              {shapes.map((s) => (
                <button
                  key={s.label}
                  type="button"
                  role="tab"
                  aria-selected={current?.label === s.label}
                  onClick={() => {
                    setCustom(s.shape === null);
                    if (s.shape !== null) setNow(chooseShape(now as PaneBox, s.shape, region, S));
                  }}
                >
                  {s.label}
                </button>
              ))}
            </div>
          ) : null}
          <div
            ref={stage}
            className="pane-crop-stage"
            role="group"
            tabIndex={0}
            aria-label="The recording, with the pane's box. The arrow keys move it."
            style={{ position: "relative", aspectRatio: `${S}`, touchAction: "none" }}
            onKeyDown={key}
            onPointerMove={move}
            onPointerUp={() => setDrag(null)}
            onPointerCancel={() => setDrag(null)}
          >
            <div
              className="pane-crop-box"
              data-testid="pane-crop-box"
              data-crop={[crop.x, crop.y, crop.width, crop.height].map((n) => n.toFixed(4)).join(",")}
              style={{ position: "absolute", left: `${crop.x * 100}%`, top: `${crop.y * 100}%`, width: `${crop.width * 100}%`, height: `${crop.height * 100}%` }}
              onPointerDown={press(null)}
            >
              {!fill ? corners.map((c) => <span key={c} className={`stage-handle ${c}`} onPointerDown={press(c)} />) : null}
            </div>
          </div>
          <canvas ref={preview} width={160} height={160} aria-label="The frame as it will look, with this pane" />
          {moving ? <p className="hint">This cut will hold still where you put the box.</p> : null}
          <div className="dialog-buttons">
            <button type="button" onClick={onClose}>
              Close
            </button>
            <button type="button" disabled={same(now, opened)} onClick={() => setNow(opened)}>
              Reset
            </button>
            <button type="button" onClick={apply}>
              Apply
            </button>
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
