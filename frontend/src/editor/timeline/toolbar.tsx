// The timeline's toolbar: showing it, piece commands, modes, going to a moment and zoom.
import { useState } from "react";
import { clip_length, type SequenceClip } from "../model/timeline/pieces";
import { formatTimecode, parseTimecode } from "../model/timeline/time";
import { usePlayer, usePlayhead } from "../context/player";
import type { TrimMode } from "../storage/settings";
import { useEditing, useEditorState } from "../context/providers";
import { TRIM_MODES, type TimelineMode } from "./drags";
import { MAX_ZOOM } from "./view_math";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

const PIECE_COMMANDS = [
  { id: "timeline.clip.split", label: "Split at the playhead" },
  { id: "edit.duplicate", label: "Duplicate" },
  { id: "edit.delete", label: "Delete" },
  { id: "timeline.clip.audio.toggleLink", label: "Link or unlink the audio" },
  { id: "marker.add", label: "Add a marker" },
];

interface Props {
  shown: boolean;
  onShown(shown: boolean): void;
  zoom: number;
  onZoom(zoom: number): void;
  onFit(): void;
  runCommand?: (id: string, target?: unknown) => void;
  commandRefusal?: (id: string, target?: unknown) => string | null;
  onePiece: SequenceClip | null;
}

export function TimelineToolbar({ shown, onShown, zoom, onZoom, onFit, runCommand, commandRefusal, onePiece }: Props) {
  const state = useEditorState();
  const { store } = useEditing();
  const prefs = state.preferences;
  // Cutting is a mode of its own, chosen over the trim mode it leaves as it was.
  const mode: TimelineMode = state.cutFrom !== null ? "cut" : (prefs.trimMode as TimelineMode);

  return (
    <div className="edtl-toolbar" role="toolbar" aria-label="Timeline tools">
      <button type="button" onClick={() => onShown(!shown)}>
        {shown ? "Hide timeline" : "Show timeline"}
      </button>
      {PIECE_COMMANDS.map((c) => {
        const why = runCommand ? (commandRefusal?.(c.id) ?? null) : null;
        const label = c.id === "timeline.clip.audio.toggleLink" && onePiece?.audio.kind === "detached" ? "Audio unlinked" : c.label;
        return (
          <button type="button" key={c.id} disabled={!runCommand || why !== null} title={why ?? label} onClick={() => runCommand?.(c.id)}>
            {label}
          </button>
        );
      })}
      <button type="button" aria-pressed={prefs.snapping} onClick={() => store.setPreference("snapping", !prefs.snapping)}>
        Snapping
      </button>
      <button type="button" aria-pressed={prefs.followPlayhead} onClick={() => store.setPreference("followPlayhead", !prefs.followPlayhead)}>
        Follow the playhead
      </button>
      <span role="tablist" onKeyDown={moveBetweenTabs} aria-label="Trim mode">
        {TRIM_MODES.map((m) => (
          <button
            type="button"
            role="tab"
            key={m.mode}
            aria-selected={mode === m.mode}
            onClick={() => (runCommand ? runCommand(`timeline.mode.${m.mode}`) : store.setPreference("trimMode", m.mode as TrimMode))}
          >
            {m.label}
          </button>
        ))}
      </span>
      <GoTo />
      <span className="edtl-zoom">
        <button type="button" aria-label="Zoom out" onClick={() => onZoom(Math.max(0, zoom - 1))}>
          −
        </button>
        <input type="range" aria-label="Timeline zoom" min={0} max={MAX_ZOOM} step={0.05} value={zoom} onChange={(e) => onZoom(Number(e.target.value))} />
        <button type="button" aria-label="Zoom in" onClick={() => onZoom(Math.min(MAX_ZOOM, zoom + 1))}>
          +
        </button>
        <button type="button" onClick={onFit}>
          Zoom to fit
        </button>
      </span>
    </div>
  );
}

function GoTo() {
  const state = useEditorState();
  const player = usePlayer();
  const at = usePlayhead();
  const frameRate = state.view.source.frameRate;
  const [text, setText] = useState<string | null>(null);
  const length = clip_length(state.view);
  if (text === null) {
    return (
      <button
        type="button"
        title="Go to a moment"
        aria-label={`${formatTimecode(at, frameRate)}, go to a moment`}
        onClick={() => setText(formatTimecode(at, frameRate))}
      >
        {formatTimecode(at, frameRate)}
      </button>
    );
  }
  const wanted = parseTimecode(text, frameRate);
  const valid = wanted !== null && wanted <= length;
  return (
    <input
      aria-label="Go to timecode"
      aria-invalid={!valid}
      autoFocus
      value={text}
      onChange={(e) => setText(e.target.value)}
      onBlur={() => setText(null)}
      onKeyDown={(e) => {
        if (e.key === "Escape") setText(null);
        else if (e.key === "Enter" && valid) {
          player.seek(wanted);
          setText(null);
        }
      }}
    />
  );
}
