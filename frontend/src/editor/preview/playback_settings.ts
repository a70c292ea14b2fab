// The store's playback settings followed by the player: the rate, looping over the chosen range, and
// the preview volume (0 when muted) of the audio graph.
import { useEffect } from "react";
import { useEditorState } from "../context/providers";
import type { PreviewPlayerApi } from "../context/player";

export function usePlaybackSettings(player: PreviewPlayerApi, setVolume: ((volume: number) => void) | null): void {
  const state = useEditorState();
  const { playbackRate, looping, muted, volume } = state.preferences;
  const { start, end } = state.exportRange;
  useEffect(() => player.setRate(playbackRate), [player, playbackRate]);
  useEffect(() => player.setLoop(looping ? { start, end } : null), [player, looping, start, end]);
  useEffect(() => setVolume?.(muted ? 0 : volume), [setVolume, muted, volume]);
}
