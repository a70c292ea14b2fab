// The keyboard shortcuts dialog: find an action, then add, take away or record the keys it answers to.
import { useState, type KeyboardEvent } from "react";
import * as Dialog from "@radix-ui/react-dialog";
import { Plus, RotateCcw, Search, X } from "lucide-react";
import { useEditing, useEditorState } from "../context/providers";
import { isReserved, type ShortcutBinding } from "../keys/bindings";
import { assistiveChord, chordOf, displayChord, isMac, isModifierKey } from "../keys/chords";
import { chordsOf, conflicts } from "../keys/overrides";
import "../dialog.css";
import "./shortcuts.css";

/** One command as the dialog lists it. */
export interface ShortcutAction {
  id: string;
  label: string;
  category: string;
}

/** The dialog's sections, in order. */
export const SHORTCUT_CATEGORIES: readonly string[] = [
  "General", "Playback", "Navigation", "Timeline", "Markers", "Range", "Captions", "Transcript", "Canvas", "Audio", "View",
];

interface Recording {
  action: string;
  /** The chord pressed, once keys were pressed. */
  chord: string | null;
  refused: boolean;
  /** The bindings of other commands that already answer the chord. */
  taken: ShortcutBinding[];
}

const inWords = (names: string[]): string =>
  names.length <= 1 ? (names[0] ?? "") : `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;

export function ShortcutsDialog(props: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  actions: readonly ShortcutAction[];
  mac?: boolean;
}) {
  const [recording, setRecording] = useState<Recording | null>(null);
  const change = (open: boolean) => {
    if (!open) setRecording(null);
    props.onOpenChange(open);
  };
  return (
    <Dialog.Root open={props.open} onOpenChange={change}>
      <Dialog.Portal>
        <Dialog.Overlay className="overlay" />
        <Dialog.Content
          className="editor-dialog shortcuts-dialog"
          data-testid="shortcuts-dialog"
          onEscapeKeyDown={(event) => {
            // Escape while recording ends the recording, not the dialog.
            if (recording) {
              event.preventDefault();
              setRecording(null);
            }
          }}
        >
          <Dialog.Title className="shortcuts-title">Keyboard shortcuts</Dialog.Title>
          <Dialog.Description className="muted">
            Find an action, then add or remove the keys it answers to. Changes are kept on this machine and apply to every clip.
          </Dialog.Description>
          <ShortcutsBody actions={props.actions} mac={props.mac ?? isMac()} recording={recording} setRecording={setRecording} />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function ShortcutsBody(props: {
  actions: readonly ShortcutAction[];
  mac: boolean;
  recording: Recording | null;
  setRecording: (recording: Recording | null) => void;
}) {
  const { store } = useEditing();
  const { bindings, shortcuts } = useEditorState();
  const { actions, mac, recording, setRecording } = props;
  const [search, setSearch] = useState("");
  const query = search.trim().toLowerCase();
  const changed = (id: string) => Object.hasOwn(shortcuts, id);
  const keysOf = (id: string) => chordsOf(bindings, id);
  const labelOf = (id: string) => actions.find((action) => action.id === id)?.label;

  const matches = (action: ShortcutAction) =>
    !query ||
    action.label.toLowerCase().includes(query) ||
    action.category.toLowerCase().includes(query) ||
    keysOf(action.id).some((chord) => displayChord(chord, mac).toLowerCase().includes(query));
  const sections = SHORTCUT_CATEGORIES.map((category) => ({
    category,
    shown: actions.filter((action) => action.category === category && matches(action)),
  })).filter((section) => section.shown.length > 0);

  const record = (action: string) => setRecording(recording?.action === action ? null : { action, chord: null, refused: false, taken: [] });

  const add = (action: string, chord: string) => {
    const now = store.snapshot().bindings;
    if (!chordsOf(now, action).includes(chord)) store.setShortcut(action, [...chordsOf(now, action), chord]);
    setRecording(null);
  };

  const moveHere = (action: string, chord: string, taken: readonly ShortcutBinding[]) => {
    for (const other of new Set(taken.map((binding) => binding.action))) {
      store.setShortcut(other, chordsOf(store.snapshot().bindings, other).filter((c) => c !== chord));
    }
    add(action, chord);
  };

  const remove = (action: string, index: number) => {
    const chords = keysOf(action);
    store.setShortcut(action, chords.filter((_, i) => i !== index));
  };

  const onRecordKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!recording || event.key === "Escape" || isModifierKey(event.key)) return;
    if (event.key === "Tab" && !event.ctrlKey && !event.metaKey) return;
    event.preventDefault();
    event.stopPropagation();
    const chord = chordOf(event, mac);
    if (isReserved(chord)) {
      setRecording({ ...recording, chord, refused: true, taken: [] });
      return;
    }
    const taken = conflicts(store.snapshot().bindings, chord, recording.action);
    if (taken.length === 0) add(recording.action, chord);
    else setRecording({ ...recording, chord, refused: false, taken });
  };

  const anyChanged = Object.keys(shortcuts).length > 0;
  return (
    <>
      <div className="shortcuts-search">
        <Search size={16} aria-hidden />
        <input
          aria-label="Search shortcuts"
          placeholder="Search by action, area or key"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
      </div>
      <div className="shortcuts-list">
        {sections.length === 0 && <p className="shortcuts-none muted">No action matches “{search.trim()}”.</p>}
        {sections.map(({ category, shown }) => {
          const sectionChanged = shown.filter((action) => changed(action.id)).map((action) => action.id);
          return (
            <section key={category} className="shortcuts-section" aria-label={category}>
              <div className="shortcuts-heading">
                <h3>{category}</h3>
                {sectionChanged.length > 0 && (
                  <button type="button" className="button ghost" onClick={() => store.resetShortcuts(sectionChanged)}>
                    Reset {category.toLowerCase()}
                  </button>
                )}
              </div>
              {shown.map((action) => {
                const chords = keysOf(action.id);
                const mine = recording?.action === action.id ? recording : null;
                return (
                  <div key={action.id} className="shortcuts-row" data-testid="shortcut-row" data-action={action.id}>
                    <span className="shortcuts-label">
                      {action.label}
                      {changed(action.id) && <span className="shortcuts-changed">Changed</span>}
                    </span>
                    <span className="shortcuts-keys">
                      {chords.map((chord, index) => (
                        <span key={`${chord}-${index}`} className="shortcuts-chord">
                          <kbd aria-hidden="true">{displayChord(chord, mac)}</kbd>
                          <span className="sr-only">{assistiveChord(chord, mac)}</span>
                          <button
                            type="button"
                            className="shortcuts-icon"
                            aria-label={`Remove ${displayChord(chord, mac)} from ${action.label}`}
                            onClick={() => remove(action.id, index)}
                          >
                            <X size={12} aria-hidden />
                          </button>
                        </span>
                      ))}
                      <button
                        type="button"
                        className="button ghost shortcuts-add"
                        aria-label={`Add a shortcut to ${action.label}`}
                        aria-pressed={!!mine}
                        onClick={() => record(action.id)}
                      >
                        <Plus size={14} aria-hidden />
                        {chords.length === 0 && "Add"}
                      </button>
                      {changed(action.id) && (
                        <button
                          type="button"
                          className="shortcuts-icon"
                          aria-label={`Put ${action.label} back to its default`}
                          onClick={() => store.resetShortcuts([action.id])}
                        >
                          <RotateCcw size={14} aria-hidden />
                        </button>
                      )}
                    </span>
                    {mine && (
                      <div className="shortcuts-recording">
                        <input
                          autoFocus
                          readOnly
                          aria-label={`Press the keys for ${action.label}`}
                          placeholder="Press the keys, or Escape to stop"
                          value={mine.chord ? displayChord(mine.chord, mac) : ""}
                          onKeyDown={onRecordKey}
                        />
                        {mine.chord && mine.refused && (
                          <p className="error-text" role="alert">
                            The browser keeps {displayChord(mine.chord, mac)} for itself. Try another.
                          </p>
                        )}
                        {mine.chord && mine.taken.length > 0 && (
                          <div className="shortcuts-taken" role="alert">
                            <p>
                              {displayChord(mine.chord, mac)} already runs{" "}
                              {inWords([...new Set(mine.taken.map((binding) => labelOf(binding.action) ?? "another action"))])}.
                            </p>
                            <button type="button" className="button" onClick={() => moveHere(action.id, mine.chord!, mine.taken)}>
                              Use it here instead
                            </button>
                            <button type="button" className="button ghost" onClick={() => setRecording(null)}>
                              Keep it there
                            </button>
                          </div>
                        )}
                      </div>
                    )}
                  </div>
                );
              })}
            </section>
          );
        })}
      </div>
      <div className="shortcuts-footer">
        <button type="button" className="button" disabled={!anyChanged} onClick={() => store.resetShortcuts()}>
          Reset all
        </button>
      </div>
    </>
  );
}
