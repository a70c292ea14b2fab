// The preview's sound over the web view's shared audio graph: a mixer per player, and the preview
// volume on the graph's monitor gain (kept for the elements that play outside the graph).
import { PreviewMixer, type MixSource, type PreviewGraph } from "./mixer";
import type { PreviewPlayer } from "./player";

export interface PreviewSound {
  /** The mixer for a player, or null when the web view has no sound graph. */
  mixer(player: PreviewPlayer): PreviewMixer | null;
  setVolume(volume: number): void;
}

/** The members of the shared audio graph the preview uses. */
export interface SharedGraph {
  route(element: HTMLMediaElement, gain?: number): boolean;
  setGain(element: HTMLMediaElement, gain: number): void;
  release(element: HTMLMediaElement): void;
  join(owner: object): void;
  leave(owner: object): void;
  setVolume(volume: number): void;
}

export function previewSound(shared: SharedGraph | null, mix: MixSource, recordingUrl: () => string | null): PreviewSound {
  let volume = 1;
  const graph: PreviewGraph | null = shared && {
    route: (element, gain) => shared.route(element, gain),
    setGain: (element, gain) => shared.setGain(element, gain),
    release: (element) => shared.release(element),
    join: (owner) => shared.join(owner),
    leave: (owner) => shared.leave(owner),
    volume: () => volume,
  };
  return {
    mixer: (_player: PreviewPlayer) => new PreviewMixer(graph, mix, recordingUrl),
    setVolume(next) {
      volume = Math.min(1, Math.max(0, Number.isFinite(next) ? next : 1));
      shared?.setVolume(volume);
    },
  };
}
