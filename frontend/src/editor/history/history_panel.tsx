// Tool "history": every step done and undone; pressing one steps the history there.
import { WAIT_FOR_EXPORT } from "../commands/context";
import { useEditing, useEditorState } from "../context/providers";
import "../markers/markers.css";

export const AS_OPENED = "As it opened";

export function HistoryPanel() {
  const state = useEditorState();
  const { store } = useEditing();
  const exporting = state.busy === "exporting";
  const current = state.history.length;
  const entries = [AS_OPENED, ...state.history, ...state.undone];
  return (
    <div className="editor-side-panel history-panel">
      <ol className="rows" aria-label="History">
        {entries.map((describing, position) => (
          <li key={position}>
            <button
              type="button"
              className={position > current ? "undone" : undefined}
              aria-current={position === current ? "step" : undefined}
              disabled={exporting}
              title={exporting ? WAIT_FOR_EXPORT : undefined}
              onClick={() => store.stepTo(position)}
            >
              {position === current ? <span aria-hidden>●</span> : <span aria-hidden>○</span>}
              <span>{describing}</span>
            </button>
          </li>
        ))}
      </ol>
      {exporting && <p className="muted">{WAIT_FOR_EXPORT}</p>}
    </div>
  );
}
