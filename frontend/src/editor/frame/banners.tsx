// The lines above the main row: kept work, an edit conflict, the clip's status and a failed render.
import type { EditorState, EditorStore } from "../store/store";
import { CHANGED_ELSEWHERE } from "../store/store";
import type { EditorView } from "../model/view";

export const NOT_SAVED = "Your change has not been saved.";
export const MARKERS_AS_ONE_LIST =
  "Markers are saved as one list, so whichever you keep, notes only the other side has are lost.";
export const MADE_ELSEWHERE =
  "This clip was made on another machine, and its framing, captions and cuts are changed there — a clip is rendered from the recording it was cut out of, and that recording is not here. What it is called can be changed anywhere, and travels back on the next sync.";
export const RENDER_BEHIND =
  "The clip on disk is the one from before these changes. Everything is saved — press Render to make the file match.";

const counted = (n: number, unit: string) => `${n} ${unit}${n === 1 ? "" : "s"} ago`;

/** "a moment ago", "{n} minutes ago", then hours and days from the rounded minutes. */
export function timeAgo(atMs: number, nowMs: number = Date.now()): string {
  const minutes = Math.round(Math.max(0, nowMs - atMs) / 60_000);
  if (minutes < 1) return "a moment ago";
  if (minutes < 60) return counted(minutes, "minute");
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return counted(hours, "hour");
  return counted(Math.floor(hours / 24), "day");
}

export function recoveredText(describing: string, atMs: number, nowMs?: number): string {
  return `Changes to ${describing} made ${timeAgo(atMs, nowMs)} never reached the engine. They were kept on this machine.`;
}

/** What the clip is still going through, from the view's `preparing`, or null when it is ready. */
export function preparingState(preparing: unknown): string | null {
  if (preparing === null || preparing === undefined || preparing === false) return null;
  if (typeof preparing === "string") return preparing;
  if (typeof preparing === "object" && typeof (preparing as { state?: unknown }).state === "string") {
    return (preparing as { state: string }).state;
  }
  return "preparing";
}

/** The status note for this clip, or null. */
export function statusNote(view: EditorView): string | null {
  const preparing = preparingState(view.preparing);
  if (preparing !== null) {
    return `Still ${preparing.replace(/_/g, " ")}. The recording plays now; the tools that write to a document open when there is one.`;
  }
  if (!view.capabilities?.rerenderable) return MADE_ELSEWHERE;
  if (view.render?.needsRender) return RENDER_BEHIND;
  return null;
}

interface Props {
  state: EditorState;
  store: EditorStore;
  fullScreen: boolean;
}

export function Banners({ state, store, fullScreen }: Props) {
  const note = fullScreen ? null : statusNote(state.document);
  const renderFailure = state.renderFailure ?? state.document.render?.failure ?? null;
  return (
    <div className="editor-banners">
      {state.recovered && (
        <div className="editor-banner editor-banner-recovered" role="status">
          <p>{recoveredText(state.recovered.describing, state.recovered.at)}</p>
          <button type="button" className="button" onClick={() => store.discardUnsavedWork()}>
            Discard
          </button>
          <button type="button" className="button primary" onClick={() => store.restoreUnsavedWork()}>
            Take them back
          </button>
        </div>
      )}
      {state.save === "conflict" && (
        <div className="editor-banner editor-banner-conflict" role="alert">
          <p>{state.failure || CHANGED_ELSEWHERE}</p>
          <p>{NOT_SAVED}</p>
          {state.conflictOnMarkers && <p>{MARKERS_AS_ONE_LIST}</p>}
          <button type="button" className="button" onClick={() => void store.takeTheirs()}>
            Reload latest
          </button>
          <button type="button" className="button primary" onClick={() => void store.keepMine()}>
            Keep my changes
          </button>
        </div>
      )}
      {note && (
        <p className="editor-banner editor-banner-note" role="note">
          {note}
        </p>
      )}
      {renderFailure && (
        <p className="editor-banner editor-banner-failure" role="alert">
          {renderFailure}
        </p>
      )}
    </div>
  );
}
