// Where followed boxes and the tracking marker show over the preview and the recording monitor.
import { MULTI_PANE } from "../framing/layouts";
import { manualPlan } from "../framing/manual";
import { static_crop } from "../framing/preview";
import { cropAt } from "../framing/window";
import { pieceAt, piecesToPlay, sourceTime, type PlayPiece } from "../timeline/pieces";
import type { EditorView, MarkerPoint, Rect } from "../view";

/** The recording piece playing at clip time t, or null over borrowed footage or past the clip. */
export function recordingPiece(pieces: readonly PlayPiece[], t: number): PlayPiece | null {
  const piece = pieceAt(pieces, t);
  return piece && piece.media === null && t < piece.clip.end ? piece : null;
}

/** The recording time (ms of the recording) under clip time t, or null when the recording is not playing there. */
export function recordingAt(view: EditorView, t: number): number | null {
  const piece = recordingPiece(piecesToPlay(view), t);
  return piece ? sourceTime(piece, t) : null;
}

/** Where a recording moment shows in the clip, or null when it is cut out. */
export function clipTimeOf(view: EditorView, sourceMs: number): number | null {
  for (const piece of piecesToPlay(view)) {
    if (piece.media !== null) continue;
    const t = piece.clip.start + (sourceMs - piece.fromMs) / piece.speed;
    if (t >= piece.clip.start && t < piece.clip.end) return t;
  }
  return null;
}

const ONE_WINDOW_EXCLUDED = new Set([...MULTI_PANE, "blurred_background", "letterbox", "action_over_frame"]);

/**
 * The one window of the recording the clip shows at clip time t: the hand framing's window there,
 * else the engine's crop there (still, or moving with what is followed); null for any other framing.
 */
export function shownWindow(view: EditorView, t: number): Rect | null {
  const piece = recordingPiece(piecesToPlay(view), t);
  if (!piece || piece.framing.kind !== "auto") return null;
  const { frame, source } = view;
  if (frame.manual) return cropAt(manualPlan(frame.manual, frame, source), sourceTime(piece, t) - source.spanStartMs);
  if (ONE_WINDOW_EXCLUDED.has(frame.layout) || frame.keyframes.length === 0) return null;
  // A crop that moves (following what is followed) is the window at that moment.
  return static_crop(frame) ?? cropAt(frame, sourceTime(piece, t) - source.spanStartMs);
}

/** A box of the recording as fractions of a window showing part of it. */
export function intoWindow(box: Rect, window: Rect): Rect {
  return {
    x: (box.x - window.x) / window.width,
    y: (box.y - window.y) / window.height,
    width: box.width / window.width,
    height: box.height / window.height,
  };
}

/** Where a tracking marker path is at time t (ms from the span's start), or null when it does not show. */
export function markerAt(path: readonly MarkerPoint[], t: number): { x: number; y: number } | null {
  let i = -1;
  for (let n = 0; n < path.length && path[n].timeMs <= t; n += 1) i = n;
  const last = path[i];
  if (!last) return null;
  if (last.timeMs === t) return { x: last.x, y: last.y };
  const next = path[i + 1];
  if (!(last.size > 0) || !next) return null;
  if (!(next.size > 0)) return { x: last.x, y: last.y };
  const f = (t - last.timeMs) / (next.timeMs - last.timeMs);
  return { x: last.x + (next.x - last.x) * f, y: last.y + (next.y - last.y) * f };
}

/** Whether the dialog is shown: whenever not idle, unless hidden while tracking. */
export const dialogOpen = (mode: string, hidden: boolean): boolean => mode !== "idle" && !(mode === "tracking" && hidden);
