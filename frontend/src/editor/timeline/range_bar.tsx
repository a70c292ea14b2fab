// The export range: the "Clip selection" bar above the timeline and the selection lane inside it.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { clip_length } from "../model/timeline/pieces";
import { formatTimecode } from "../model/timeline/time";
import { usePlayer, usePlayhead } from "../context/player";
import { useEditing, useEditorState, usePlatform } from "../context/providers";
import type { EditorState } from "../context/state";
import { handleKey, keptChoice, placeHandle, type Handle } from "./range";

export interface ExportChoice {
  id: string;
  name: string;
  describe: string;
}

type ChoicesMember = ExportChoice[] | (() => Promise<ExportChoice[]>) | undefined;

/** The host's export presets: null while unread or when reading failed. */
function useExportChoices(): ExportChoice[] | null {
  const platform = usePlatform() as unknown as { exportChoices?: ChoicesMember };
  const member = platform.exportChoices;
  const [choices, setChoices] = useState<ExportChoice[] | null>(Array.isArray(member) ? member : null);
  useEffect(() => {
    if (typeof member !== "function") return;
    let live = true;
    member().then(
      (found) => live && setChoices(found),
      () => live && setChoices(null),
    );
    return () => {
      live = false;
    };
  }, [member]);
  return choices;
}

/** Why the range cannot be changed now, or null. */
export const rangeLocked = (state: Pick<EditorState, "busy" | "deriving" | "view">): boolean =>
  state.busy !== null || state.deriving || !!state.view.preparing;

const clock = (ms: number) => formatTimecode(ms);

export function ClipSelectionBar() {
  const state = useEditorState();
  const { store } = useEditing();
  const at = usePlayhead();
  const choices = useExportChoices();
  const range = state.exportRange;
  const locked = rangeLocked(state);
  const length = clip_length(state.view);

  useEffect(() => {
    const kept = keptChoice(state.exportChoice, choices);
    if (kept !== state.exportChoice) store.chooseExport(kept);
  }, [choices, state.exportChoice, store]);

  return (
    <div className="edtl-range-bar" role="group" aria-label="Clip selection">
      <strong>Clip selection</strong>
      <button type="button" disabled={locked || at >= range.end} onClick={() => store.selectExportRange({ start: at, end: range.end })}>
        Set Start Time
      </button>
      <button type="button" disabled={locked || at <= range.start} onClick={() => store.selectExportRange({ start: range.start, end: at })}>
        Set End Time
      </button>
      <span>
        Start time <output aria-label="Selected start time">{clock(range.start)}</output>
      </span>
      <span>
        End time <output aria-label="Selected end time">{clock(range.end)}</output>
      </span>
      <span>
        Duration <output aria-label="Selected duration">{clock(range.end - range.start)}</output>
      </span>
      {choices && choices.length > 0 && (
        <label>
          Export format
          <select
            disabled={locked}
            value={state.exportChoice ?? ""}
            onChange={(e) => store.chooseExport(e.target.value === "" ? null : e.target.value)}
          >
            <option value="">As the clip is</option>
            {choices.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name} · {c.describe}
              </option>
            ))}
          </select>
        </label>
      )}
      <button type="button" disabled={locked || length <= 0} onClick={() => store.selectExportRange({ start: 0, end: length })}>
        Select all
      </button>
    </div>
  );
}

export function SelectionLane({ px, timeAt }: { px: (ms: number) => number; timeAt: (clientX: number) => number }) {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const length = clip_length(state.view);
  const frameRate = state.view.source.frameRate;
  const range = state.exportRange;
  const disabled = rangeLocked(state) || length <= 0;
  const grab = useRef<{ which: Handle; offsetMs: number } | null>(null);

  const onKey = (which: Handle) => (event: KeyboardEvent) => {
    if (disabled) return;
    const next = handleKey(event.key, event.shiftKey, which, range, length, frameRate);
    if (!next) return;
    event.preventDefault();
    store.selectExportRange(next);
  };
  const onDown = (which: Handle) => (event: PointerEvent) => {
    if (disabled || event.button !== 0) return;
    event.stopPropagation();
    (event.currentTarget as Element).setPointerCapture?.(event.pointerId);
    grab.current = { which, offsetMs: timeAt(event.clientX) - (which === "start" ? range.start : range.end) };
  };
  const onMove = (event: PointerEvent) => {
    const held = grab.current;
    if (!held) return;
    store.selectExportRange(placeHandle(range, held.which, timeAt(event.clientX) - held.offsetMs, length, frameRate));
  };
  const onUp = () => (grab.current = null);

  const handle = (which: Handle, label: string) => {
    const value = which === "start" ? range.start : range.end;
    return (
      <span
        role="slider"
        tabIndex={disabled ? -1 : 0}
        aria-label={label}
        aria-disabled={disabled}
        aria-valuemin={0}
        aria-valuemax={length}
        aria-valuenow={Math.round(value)}
        aria-valuetext={formatTimecode(value, frameRate)}
        className={`edtl-range-handle ${which}`}
        style={{ left: px(value) - 4 }}
        onKeyDown={onKey(which)}
        onPointerDown={onDown(which)}
        onPointerMove={onMove}
        onPointerUp={onUp}
      />
    );
  };

  return (
    <div className="edtl-lane edtl-selection" data-target-kind="selection" aria-label="Selection" style={{ height: 18 }}>
      <div className="edtl-lane-header">Selection</div>
      <div className="edtl-track" onPointerDown={(e) => e.button === 0 && e.target === e.currentTarget && player.seek(timeAt(e.clientX))}>
        <span className="edtl-range" style={{ left: px(range.start), width: Math.max(1, px(range.end) - px(range.start)) }} />
        {handle("start", "Clip selection start")}
        {handle("end", "Clip selection end")}
      </div>
    </div>
  );
}
