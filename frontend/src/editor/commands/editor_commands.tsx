// The commands' parts as the editor frame places them: the always-present menus and palette,
// the canvas bar's "Commands" and "More actions", and the header's command buttons.
import { useCallback, useState } from "react";
import { Search } from "lucide-react";
import { useEditorHandles, useProvideHandle } from "../context/handles";
import { HeaderCommands, HeaderFailures } from "./header";
import { EditorMenus, MoreActions } from "./menu";
import { CommandPalette } from "./palette";
import { useCommands } from "./provider";
import { useEditorState } from "../context/providers";
import type { WordRef } from "./types";

/** Wires the commands to the editor's handles, and keeps the palette and the context menus ready. */
export function EditorCommandDialogs() {
  const runner = useCommands();
  const handles = useEditorHandles();
  const [palette, setPalette] = useState(false);
  runner.screen = {
    openCommandPalette: () => handles.call("commandPalette"),
    openShortcuts: () => handles.call("shortcuts"),
    zoomTimeline: (how) => handles.call("zoomTimeline", how),
    editWord: (word: WordRef) => handles.call("editWord", word),
    editMarker: (id: string) => handles.call("editMarker", id),
  };
  useProvideHandle(
    "commandPalette",
    useCallback(() => setPalette(true), []),
  );
  return (
    <>
      <EditorMenus />
      <CommandPalette open={palette} onOpenChange={setPalette} />
    </>
  );
}

/** "Commands" and "More actions" in the canvas bar. */
export function CanvasBarCommandButtons() {
  const runner = useCommands();
  // Drawn again when the bindings change.
  useEditorState();
  const binding = runner.bindingOf("view.commandPalette");
  return (
    <>
      <button
        type="button"
        className="button ghost"
        title={binding ? `Show all commands (${binding})` : "Show all commands"}
        onClick={() => runner.run("view.commandPalette")}
      >
        <Search size={14} aria-hidden /> Commands
      </button>
      <MoreActions />
    </>
  );
}

/** Undo, Redo, "Preview exactly", Render and "Export Selected Clip", with their failures. */
export function HeaderCommandButtons() {
  return (
    <>
      <HeaderCommands />
      <HeaderFailures />
    </>
  );
}
