// The editor's keyboard: the key listener over the command catalogue, the shortcuts dialog, and its button.
import { useCallback, useMemo, useState } from "react";
import { Keyboard } from "lucide-react";
import { CATALOGUE, useCommands } from "../commands/catalogue";
import { useProvideHandle } from "../context/handles";
import { useEditing, useEditorState } from "../context/providers";
import { assistiveChord, displayChord, isMac } from "../keys/chords";
import { useEditorKeys } from "./editor_keys";
import { shownChord } from "../keys/overrides";
import { ShortcutsDialog, type ShortcutAction } from "./shortcuts_dialog";

/** Listens for keys while the editor is open, and holds the shortcuts dialog (the `shortcuts` handle opens it). */
export function EditorShortcuts({ mac = isMac() }: { mac?: boolean }) {
  const runner = useCommands();
  const { store } = useEditing();
  const [open, setOpen] = useState(false);
  useEditorKeys((action) => runner.run(action), mac);
  // Menus, buttons and the palette show a command's first chord, as drawn here.
  runner.bindingOf = (action) => {
    const chord = shownChord(store.snapshot().bindings, action);
    return chord === null ? null : displayChord(chord, mac);
  };
  useProvideHandle("shortcuts", useCallback(() => setOpen(true), []));
  // Labels are read when the dialog opens, as the situation names them then.
  const actions = useMemo<ShortcutAction[]>(
    () => (open ? CATALOGUE.map((command) => ({ id: command.id, label: runner.label(command.id), category: command.category })) : []),
    [open, runner],
  );
  return <ShortcutsDialog open={open} onOpenChange={setOpen} actions={actions} mac={mac} />;
}

/** The canvas bar's button that opens the shortcut list. */
export function ShortcutsButton() {
  const runner = useCommands();
  const { bindings } = useEditorState();
  const chord = shownChord(bindings, "view.shortcuts");
  const shortcut = chord === null ? null : displayChord(chord, isMac());
  const title = shortcut ? `Keyboard shortcuts (${shortcut})` : "Keyboard shortcuts";
  return (
    <button
      type="button"
      className="button ghost"
      aria-label="Keyboard shortcuts"
      title={title}
      aria-keyshortcuts={chord === null ? undefined : assistiveChord(chord, isMac())}
      data-testid="shortcuts-button"
      onClick={() => runner.run("view.shortcuts")}
    >
      <Keyboard size={16} aria-hidden />
    </button>
  );
}
