// The transport bar under the canvas.
import { useSyncExternalStore } from "react";
import { clip_length } from "../model/timeline/pieces";
import { CommandButton } from "../commands/button";
import { useCommands } from "../commands/provider";
import { useEditing, useEditorState } from "../context/providers";
import { usePlayer, usePlayhead } from "../context/player";

export const RATES = [0.5, 0.75, 1, 1.25, 1.5, 2] as const;

/** "{mm}:{ss}.{cc}": minutes, seconds and hundredths. */
export function transportTime(ms: number): string {
  const hundredths = Math.max(0, Math.floor((Number.isFinite(ms) ? ms : 0) / 10));
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${pad(Math.floor(hundredths / 6000))}:${pad(Math.floor(hundredths / 100) % 60)}.${pad(hundredths % 100)}`;
}

export const rateLabel = (rate: number): string => `${rate}×`;

export function TransportBar() {
  const player = usePlayer();
  const { store } = useEditing();
  const state = useEditorState();
  const at = usePlayhead();
  const playing = useSyncExternalStore(player.subscribe, () => player.isPlaying());
  const length = clip_length(state.view);
  const commands = useCommands();
  const { muted, volume, playbackRate } = state.preferences;

  return (
    <div className="transport" role="toolbar" aria-label="Playback" data-testid="transport">
      <button type="button" className="button ghost" aria-label="Back to the start" title="Back to the start" onClick={() => player.seek(0)}>
        ⏮
      </button>
      <button
        type="button"
        className="button"
        aria-label={playing ? "Pause" : "Play"}
        title={playing ? "Pause" : "Play"}
        data-testid="transport-play"
        onClick={() => player.toggle()}
      >
        {playing ? "❚❚" : "▶"}
      </button>
      <button type="button" className="button ghost" aria-label="To the end" title="To the end" onClick={() => player.seek(length)}>
        ⏭
      </button>
      <span className="transport-time" data-testid="transport-time">
        {transportTime(at)} / {transportTime(length)}
      </span>
      <CommandButton id="playback.loop" className="button ghost">
        ⟲
      </CommandButton>
      <select
        aria-label="Playback speed"
        value={String(playbackRate)}
        onChange={(event) => commands.run(`playback.rate.${Number(event.target.value)}`)}
      >
        {RATES.map((rate) => (
          <option key={rate} value={String(rate)}>
            {rateLabel(rate)}
          </option>
        ))}
      </select>
      <CommandButton id="playback.mute" className="button ghost">
        {muted ? "🔇" : "🔊"}
      </CommandButton>
      <input
        type="range"
        aria-label="Preview volume"
        min={0}
        max={100}
        step={1}
        value={Math.round(volume * 100)}
        onChange={(event) => store.setPreference("volume", Number(event.target.value) / 100)}
      />
    </div>
  );
}
