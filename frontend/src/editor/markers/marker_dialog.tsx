// The marker dialog: name, category, time, length and note of one marker; opened by "editMarker".
import * as Dialog from "@radix-ui/react-dialog";
import { useCallback, useState } from "react";
import { useProvideHandle } from "../context/handles";
import { clip_length } from "../model/timeline/pieces";
import { formatTimecode } from "../model/timeline/time";
import type { Marker } from "../model/view";
import { useEditing, useEditorState } from "../context/providers";
import { atOf, byTime, categoryLabel, CATEGORIES, lastsOf, NAME_MAX, savedMarker, TEXT_MAX } from "./markers";
import "./markers.css";
import "../dialog.css";

export const MARKER_DIALOG = {
  title: "Marker",
  description: "A note on the timeline. It changes nothing in the video.",
  atHelp: "A timecode, or seconds.",
  atWrong: "Not a moment inside this clip.",
  lastsWrong: "A length of 0 or more seconds that ends within the clip.",
} as const;

/** Always present while the editor is open; answers the "editMarker" handle. */
export function MarkerDialog() {
  const [id, setId] = useState<string | null>(null);
  useProvideHandle(
    "editMarker",
    useCallback((markerId: string) => setId(markerId), []),
  );
  const state = useEditorState();
  const marker = id === null ? undefined : state.view.markers.find((m) => m.id === id);
  return (
    <Dialog.Root open={!!marker} onOpenChange={(open) => !open && setId(null)}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        {marker && (
          <Dialog.Content className="editor-dialog marker-dialog" data-testid="marker-dialog">
            <Dialog.Title>{MARKER_DIALOG.title}</Dialog.Title>
            <Dialog.Description className="muted">{MARKER_DIALOG.description}</Dialog.Description>
            <MarkerForm key={marker.id} marker={marker} onDone={() => setId(null)} />
          </Dialog.Content>
        )}
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function MarkerForm({ marker, onDone }: { marker: Marker; onDone: () => void }) {
  const { store } = useEditing();
  const view = useEditorState().view;
  const frameRate = view.source.frameRate;
  const length = clip_length(view);
  const [name, setName] = useState(marker.name);
  const [category, setCategory] = useState(marker.category);
  const [at, setAt] = useState(formatTimecode(marker.atMs, frameRate));
  const [lasts, setLasts] = useState(marker.durationMs ? String(marker.durationMs / 1000) : "");
  const [note, setNote] = useState(marker.description);

  const atMs = atOf(at, frameRate, length);
  const durationMs = lastsOf(lasts, atMs, length);
  const valid = atMs !== null && durationMs !== null;

  const save = () => {
    if (!valid) return;
    const saved = savedMarker(view.markers, marker.id, { name, category, atMs, durationMs, description: note });
    store.run({ kind: "markers", markers: saved.markers, describing: "changing a marker" });
    // Markers are named by their place in time order.
    store.select({ kind: "overlay", id: `marker-${saved.index}` });
    onDone();
  };
  const remove = () => {
    store.run({ kind: "markers", markers: byTime(view.markers.filter((m) => m.id !== marker.id)), describing: "removing a marker" });
    store.select({ kind: "none" });
    onDone();
  };

  return (
    <form
      className="marker-form"
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <label>
        Name
        <input
          value={name}
          maxLength={NAME_MAX}
          placeholder={`${categoryLabel(category)} marker`}
          onChange={(event) => setName(event.target.value)}
        />
      </label>
      <label>
        What it is for
        <select value={category} onChange={(event) => setCategory(event.target.value)}>
          {CATEGORIES.map((c) => (
            <option key={c.id} value={c.id}>
              {c.label}
            </option>
          ))}
        </select>
      </label>
      <label>
        At
        <input value={at} aria-invalid={atMs === null} aria-describedby="marker-at-help" onChange={(event) => setAt(event.target.value)} />
      </label>
      <p id="marker-at-help" className={atMs === null ? "marker-help wrong" : "marker-help"}>
        {atMs === null ? MARKER_DIALOG.atWrong : MARKER_DIALOG.atHelp}
      </p>
      <label>
        Lasts (seconds)
        <input
          value={lasts}
          inputMode="decimal"
          placeholder="A moment"
          aria-invalid={durationMs === null}
          onChange={(event) => setLasts(event.target.value)}
        />
      </label>
      {durationMs === null && <p className="marker-help wrong">{MARKER_DIALOG.lastsWrong}</p>}
      <label>
        Note
        <textarea value={note} maxLength={TEXT_MAX} rows={3} onChange={(event) => setNote(event.target.value)} />
      </label>
      <div className="marker-form-buttons">
        <button type="button" className="button danger" onClick={remove}>
          Delete marker
        </button>
        <button type="submit" className="button primary" disabled={!valid}>
          Save
        </button>
      </div>
    </form>
  );
}
