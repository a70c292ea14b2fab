// The picture at the pin in "Follow a subject": the boxes the run saw, the other subjects' and the
// chosen one's, drawn or resized by dragging, picked by a click, looked around when zoomed.
import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent, type WheelEvent as ReactWheelEvent } from "react";
import { boxBetween as between, clickBox, pointerPoint, shownPicture } from "../model/framing/preview";
import { clamp, type Point } from "../model/framing/window";
import type { Rect } from "../model/view";
import { usePlayer, usePlayhead } from "../context/player";
import { CLICK_PX } from "../model/follow/plan";

export const STAGE = { width: 560, height: 315 };
const WHOLE: Rect = { x: 0, y: 0, width: 1, height: 1 };

type Drag =
  | { kind: "draw"; from: Point; to: Point; start: Point }
  | { kind: "resize"; fixed: Point; to: Point; start: Point; moved: boolean };

interface Props {
  zoom: number;
  /** Where the zoomed picture looks, or null for the chosen box (else the middle). */
  centre: Point | null;
  onCentre: (at: Point) => void;
  aspect: number;
  /** No drawing while the subject is being tracked. */
  tracking: boolean;
  /** The chosen subject's box at the pin. */
  pinBox: Rect | null;
  /** What the run saw at the pin, the stored track's box, the other subjects' boxes. */
  seen: Rect[];
  tracked: Rect | null;
  others: { id: string; area: Rect }[];
  onBox: (box: Rect) => void;
}

export function FollowStage({ zoom, centre, onCentre, aspect, tracking, pinBox, seen, tracked, others, onBox }: Props) {
  const player = usePlayer();
  const [drag, setDrag] = useState<Drag | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const lookAt: Point = centre ?? (pinBox ? { x: pinBox.x + pinBox.width / 2, y: pinBox.y + pinBox.height / 2 } : { x: 0.5, y: 0.5 });
  const shown = shownPicture(STAGE, aspect, zoom, lookAt);

  // Draws the preview's current frame; the decks load with crossOrigin so the canvas stays readable.
  usePlayhead();
  useEffect(() => {
    const context = canvas.current?.getContext?.("2d");
    if (!context) return;
    context.clearRect(0, 0, STAGE.width, STAGE.height);
    const element = player.frames().current?.element;
    if (element && element.readyState >= 2) context.drawImage(element, shown.x, shown.y, shown.width, shown.height);
  });

  const local = (event: { clientX: number; clientY: number; currentTarget: Element }): Point => {
    const r = event.currentTarget.getBoundingClientRect();
    return { x: event.clientX - r.left, y: event.clientY - r.top };
  };
  const toPoint = (px: Point, dragging: boolean) => pointerPoint(px, shown, WHOLE, dragging);

  const press = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (event.button !== 0 || tracking) return;
    const px = local(event);
    const handle = (event.target as HTMLElement).dataset?.corner;
    if (handle && pinBox) {
      const fixed = {
        x: handle.includes("left") ? pinBox.x + pinBox.width : pinBox.x,
        y: handle.includes("top") ? pinBox.y + pinBox.height : pinBox.y,
      };
      const to = { x: handle.includes("left") ? pinBox.x : pinBox.x + pinBox.width, y: handle.includes("top") ? pinBox.y : pinBox.y + pinBox.height };
      setDrag({ kind: "resize", fixed, to, start: px, moved: false });
    } else {
      const point = toPoint(px, false);
      if (!point) return;
      setDrag({ kind: "draw", from: point, to: point, start: px });
    }
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };

  const move = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const px = local(event);
    const point = toPoint(px, true);
    if (!point) return;
    const far = Math.hypot(px.x - drag.start.x, px.y - drag.start.y) >= CLICK_PX;
    setDrag(drag.kind === "resize" ? { ...drag, to: point, moved: drag.moved || far } : { ...drag, to: point });
  };

  const release = (event: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag) return;
    const px = local(event);
    const point = toPoint(px, true) ?? drag.to;
    setDrag(null);
    const far = Math.hypot(px.x - drag.start.x, px.y - drag.start.y) >= CLICK_PX;
    if (drag.kind === "resize") {
      if (drag.moved || far) onBox(between(drag.fixed, point));
      return;
    }
    if (far) {
      onBox(between(drag.from, point));
      return;
    }
    const hit = seen.find((b) => drag.from.x >= b.x && drag.from.x <= b.x + b.width && drag.from.y >= b.y && drag.from.y <= b.y + b.height);
    onBox(hit ?? clickBox(drag.from, aspect));
  };

  const wheel = (event: ReactWheelEvent<HTMLDivElement>) => {
    if (zoom === 1) return;
    onCentre({
      x: clamp(lookAt.x + event.deltaX / shown.width, 0, 1),
      y: clamp(lookAt.y + event.deltaY / shown.height, 0, 1),
    });
  };

  const drawing = drag?.kind === "draw" ? between(drag.from, drag.to) : drag?.kind === "resize" ? between(drag.fixed, drag.to) : null;
  const onStage = (rect: Rect) => ({
    left: shown.x + rect.x * shown.width,
    top: shown.y + rect.y * shown.height,
    width: rect.width * shown.width,
    height: rect.height * shown.height,
  });
  const chosen = drawing ?? pinBox;

  return (
    <div
      className="follow-stage"
      data-testid="follow-stage"
      style={{ position: "relative", width: STAGE.width, height: STAGE.height, overflow: "hidden", userSelect: "none", touchAction: "none" }}
      onPointerDown={press}
      onPointerMove={move}
      onPointerUp={release}
      onPointerCancel={() => setDrag(null)}
      onWheel={wheel}
    >
      <canvas ref={canvas} width={STAGE.width} height={STAGE.height} aria-label="The recording at the pin" />
      {seen.map((b, i) => (
        <div key={`seen-${i}`} className="follow-box seen" style={{ position: "absolute", ...onStage(b) }} aria-hidden />
      ))}
      {tracked ? <div className="follow-box tracked" style={{ position: "absolute", ...onStage(tracked) }} aria-hidden /> : null}
      {others.map((o) => (
        <div key={o.id} className="follow-box other" style={{ position: "absolute", ...onStage(o.area) }} aria-hidden />
      ))}
      {chosen ? (
        <div className="follow-box chosen" data-testid="follow-chosen-box" style={{ position: "absolute", ...onStage(chosen) }}>
          {!drag && !tracking
            ? ["top-left", "top-right", "bottom-left", "bottom-right"].map((corner) => (
                <span key={corner} data-corner={corner} className={`follow-handle ${corner}`} aria-label={`Resize from the ${corner.replace("-", " ")} corner`} />
              ))
            : null}
        </div>
      ) : null}
    </div>
  );
}
