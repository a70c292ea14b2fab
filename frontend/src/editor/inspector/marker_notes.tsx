// The notes kept on one marker, and adding one.
import { useState } from "react";
import { editingHeld } from "../commands/context";
import { reasonOf } from "../commands/types";
import { timeAgo } from "../frame/banners";
import { NOTE_REFUSALS, noteRefusal, TEXT_MAX, withNote } from "../markers/markers";
import type { Marker } from "../model/view";
import { useEditing, useEditorState, usePlatform } from "../context/providers";

/** The name written on notes: the platform's, else "You". */
function useAuthorName(): string {
  const platform = usePlatform();
  try {
    const name = (platform as { authorName?: unknown }).authorName;
    return typeof name === "string" && name.trim() ? name : "You";
  } catch {
    return "You";
  }
}

export function MarkerNotes({ marker }: { marker: Marker }) {
  const state = useEditorState();
  const { store } = useEditing();
  const author = useAuthorName();
  const [text, setText] = useState("");
  const held = editingHeld(state);
  const refusal = (held && reasonOf(held)) || noteRefusal(marker, text);
  const add = () => {
    const next = withNote(state.view.markers, marker.id, text, author, Date.now());
    if (typeof next === "string") return;
    store.run({ kind: "markers", markers: next, describing: "adding a note" });
    setText("");
  };
  return (
    <section className="marker-notes" aria-label="Notes">
      <h3>Notes</h3>
      {marker.notes.length === 0 ? (
        <p className="muted">No notes yet.</p>
      ) : (
        <ul className="rows">
          {marker.notes.map((note, n) => (
            <li key={n}>
              <p className="note">{note.text}</p>
              <p className="muted">
                {note.author} · {timeAgo(note.atMs)}
              </p>
            </li>
          ))}
        </ul>
      )}
      <label>
        Add a note
        <textarea value={text} rows={2} maxLength={TEXT_MAX} onChange={(event) => setText(event.target.value)} />
      </label>
      <div className="buttons">
        <button type="button" className="button" disabled={refusal !== null} title={refusal ?? undefined} onClick={add}>
          Add note
        </button>
      </div>
      {refusal && refusal !== NOTE_REFUSALS.empty && <p className="muted">{refusal}</p>}
    </section>
  );
}
