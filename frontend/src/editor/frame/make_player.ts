// The clip's preview player. Until the real player lands this one only holds the playhead:
// seeking is kept inside the clip, it never plays, and it tells its listeners of every move.
import type { EditorView } from "../model/view";
import { clip_length } from "../model/timeline/pieces";
import type { EditorPlatform } from "../store/platform";
import type { Frames, LoopRange, PreviewPlayerApi, SoloKind } from "../preview/player_api";

export function makePlayer(document: EditorView, _platform: EditorPlatform): PreviewPlayerApi {
  const listeners = new Set<() => void>();
  let length = clip_length(document);
  let at = 0;
  const none: Frames = { current: null, leaving: null, progress: 0 };
  const move = (ms: number) => {
    const next = Math.min(Math.max(0, Number.isFinite(ms) ? ms : 0), Math.max(0, length));
    if (next === at) return;
    at = next;
    for (const listener of [...listeners]) listener();
  };
  return {
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    snapshot: () => at,
    isPlaying: () => false,
    isMoving: () => false,
    effectiveRate: () => 1,
    frames: () => none,
    missing: () => null,
    replace(next) {
      length = clip_length(next);
      move(at);
    },
    play() {},
    pause() {},
    toggle() {},
    seek: move,
    nudge: (ms) => move(at + ms),
    setRate(_rate: number) {},
    setLoop(_range: LoopRange | null) {},
    setSolo(_kind: SoloKind) {},
    shuttleFaster() {},
  };
}
