// The resizable separators between the transcript, the tool panel and the timeline.
import { useRef, type KeyboardEvent, type PointerEvent } from "react";
import { PANELS, type Panel } from "../storage/settings";

export const SEPARATOR_LABELS: Readonly<Record<Panel, string>> = {
  transcript: "Transcript width",
  inspector: "Tools width",
  tracks: "Timeline height",
};

const STEP = 16;
const BIG_STEP = 64;

export function clampSize(panel: Panel, px: number): number {
  const { least, most } = PANELS[panel];
  return Math.min(most, Math.max(least, Math.round(px)));
}

/** The tool panel and the timeline grow towards the left and upwards. */
const growsBackwards = (panel: Panel) => panel !== "transcript";

/** The size a key asks for, or null when the key does nothing here. */
export function keyedSize(panel: Panel, size: number, key: string, shift: boolean): number | null {
  const { initial, least, most } = PANELS[panel];
  const step = shift ? BIG_STEP : STEP;
  const vertical = panel === "tracks";
  const grow = vertical ? "ArrowUp" : growsBackwards(panel) ? "ArrowLeft" : "ArrowRight";
  const shrink = vertical ? "ArrowDown" : growsBackwards(panel) ? "ArrowRight" : "ArrowLeft";
  switch (key) {
    case grow:
      return clampSize(panel, size + step);
    case shrink:
      return clampSize(panel, size - step);
    case "Home":
      return least;
    case "End":
      return most;
    case "Enter":
      return initial;
    default:
      return null;
  }
}

/** The size after dragging by the pointer's travel from where the drag began. */
export function draggedSize(panel: Panel, start: number, travel: number): number {
  return clampSize(panel, growsBackwards(panel) ? start - travel : start + travel);
}

interface Props {
  panel: Panel;
  size: number;
  onSize: (px: number) => void;
}

export function Separator({ panel, size, onSize }: Props) {
  const drag = useRef<{ from: number; start: number } | null>(null);
  const vertical = panel === "tracks";
  const at = (event: PointerEvent) => (vertical ? event.clientY : event.clientX);
  const { least, most, initial } = PANELS[panel];

  const onKeyDown = (event: KeyboardEvent) => {
    const next = keyedSize(panel, size, event.key, event.shiftKey);
    if (next === null) return;
    event.preventDefault();
    onSize(next);
  };
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-label={SEPARATOR_LABELS[panel]}
      aria-orientation={vertical ? "horizontal" : "vertical"}
      aria-valuemin={least}
      aria-valuemax={most}
      aria-valuenow={size}
      className={`editor-separator editor-separator-${vertical ? "row" : "column"}`}
      onKeyDown={onKeyDown}
      onDoubleClick={() => onSize(initial)}
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        drag.current = { from: at(event), start: size };
        event.currentTarget.setPointerCapture?.(event.pointerId);
      }}
      onPointerMove={(event) => {
        const begun = drag.current;
        if (begun) onSize(draggedSize(panel, begun.start, at(event) - begun.from));
      }}
      onPointerUp={() => (drag.current = null)}
      onPointerCancel={() => (drag.current = null)}
    />
  );
}
