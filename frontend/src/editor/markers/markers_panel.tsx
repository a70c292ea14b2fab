// Tool "markers": the markers by time with filters, and the chapter lines they make.
import { useState } from "react";
import { NOT_PREPARED, selectedIds } from "../commands/context";
import { wording } from "../details/wording";
import { useEditorHandles } from "../context/handles";
import { clip_length } from "../model/timeline/pieces";
import { formatTimecode } from "../model/timeline/time";
import type { Marker } from "../model/view";
import { usePlayer } from "../context/player";
import { useEditing, useEditorState } from "../context/providers";
import { byTime, categoryLabel, chapterLines, hasState, isOpen, withChapters } from "./markers";
import "./markers.css";
import { moveBetweenTabs } from "../../components/shared/tab_keys";

export const MARKERS_PANEL = {
  none: "No markers yet. Press M to mark the playhead.",
  noneOpen: "Nothing here is still open.",
  noneResolved: "Nothing here has been resolved yet.",
  noneHere: "No markers here.",
  fewChapters: "YouTube shows chapters when there are at least three.",
  noChapters: "Add a few markers first — there are no chapters yet.",
} as const;

type StateFilter = "all" | "open" | "resolved";

/** Writes the lines through the clipboard; a missing clipboard or a refusal is only logged. */
export async function copyLines(lines: readonly string[]): Promise<void> {
  const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
  if (!clipboard?.writeText) {
    console.warn("The chapters could not be copied: there is no clipboard here.");
    return;
  }
  try {
    await clipboard.writeText(lines.join("\n"));
  } catch (error) {
    console.warn("The chapters could not be copied:", error);
  }
}

export function MarkersPanel() {
  const state = useEditorState();
  const { store } = useEditing();
  const player = usePlayer();
  const handles = useEditorHandles();
  const view = state.view;
  const [category, setCategory] = useState("all");
  const [which, setWhich] = useState<StateFilter>("all");
  const markers = byTime(view.markers);
  const length = clip_length(view);
  const categories = [...new Set(markers.map((m) => m.category))];
  const withState = markers.some(hasState);
  const chosenCategory = categories.includes(category) ? category : "all";
  const chosenState = withState ? which : "all";
  const shown = markers.filter(
    (m) =>
      (chosenCategory === "all" || m.category === chosenCategory) &&
      (chosenState === "all" || (chosenState === "open" ? isOpen(m) : m.resolved)),
  );
  const selected = new Set(selectedIds(state));
  const lines = markers.length ? chapterLines(markers, length) : [];
  const addRefusal = state.document.preparing ? NOT_PREPARED : lines.length === 0 ? MARKERS_PANEL.noChapters : null;

  const empty =
    markers.length === 0
      ? MARKERS_PANEL.none
      : chosenState === "open"
        ? MARKERS_PANEL.noneOpen
        : chosenState === "resolved"
          ? MARKERS_PANEL.noneResolved
          : MARKERS_PANEL.noneHere;

  const go = (m: Marker) => {
    player.seek(m.atMs);
    store.select({ kind: "overlay", id: m.id });
  };
  const addToDescription = () => {
    if (addRefusal) return;
    store.run(wording(view.clip, { description: withChapters(view.clip.description ?? "", lines) }));
  };

  return (
    <div className="editor-side-panel markers-panel">
      {categories.length > 1 && (
        <div className="tabs" role="tablist" onKeyDown={moveBetweenTabs} aria-label="Which markers">
          {["all", ...categories].map((c) => (
            <button key={c} type="button" role="tab" className="button ghost" aria-selected={chosenCategory === c} onClick={() => setCategory(c)}>
              {c === "all" ? "All" : categoryLabel(c)}
            </button>
          ))}
        </div>
      )}
      {withState && (
        <div className="tabs" role="tablist" onKeyDown={moveBetweenTabs} aria-label="Open or resolved">
          {(["all", "open", "resolved"] as const).map((s) => (
            <button key={s} type="button" role="tab" className="button ghost" aria-selected={chosenState === s} onClick={() => setWhich(s)}>
              {s === "all" ? "All" : s === "open" ? "Open" : "Resolved"}
            </button>
          ))}
        </div>
      )}
      {shown.length === 0 ? (
        <p className="muted">{empty}</p>
      ) : (
        <ul className="rows" aria-label="Markers">
          {shown.map((m) => (
            <li key={m.id}>
              <button
                type="button"
                aria-current={selected.has(m.id)}
                onClick={() => go(m)}
                onDoubleClick={() => handles.call("editMarker", m.id)}
              >
                <span className="time">{formatTimecode(m.atMs, view.source.frameRate)}</span>
                <span>{m.name.trim() || categoryLabel(m.category)}</span>
                {m.resolved && (
                  <span aria-label="Resolved" title="Resolved">
                    ✓
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
      <h3>Chapters</h3>
      {lines.length > 0 && (
        <pre className="chapters" aria-label="Chapter lines">
          {lines.join("\n")}
        </pre>
      )}
      {lines.length < 3 && <p className="muted">{MARKERS_PANEL.fewChapters}</p>}
      <div className="buttons">
        <button type="button" className="button" disabled={lines.length === 0} onClick={() => void copyLines(lines)}>
          Copy
        </button>
        <button type="button" className="button" disabled={addRefusal !== null} title={addRefusal ?? undefined} onClick={addToDescription}>
          Add to description
        </button>
      </div>
      {addRefusal && <p className="muted">{addRefusal}</p>}
    </div>
  );
}
