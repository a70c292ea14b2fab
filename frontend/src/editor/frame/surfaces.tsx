// The editor's surfaces as the frame places them. Each owner puts its component in place of the
// plain region here.
import { CanvasBarCommandButtons, EditorCommandDialogs, HeaderCommandButtons } from "../commands/editor_commands";
import { EditorShortcuts, ShortcutsButton } from "../shortcuts/editor_shortcuts";
import { FollowDialogPlaced, FramingMenus } from "../framing/placed";

function Region({ name, label }: { name: string; label: string }) {
  return <section className={`editor-region editor-region-${name}`} aria-label={label} />;
}

/** The words of the clip (transcript column or sheet). */
export function TranscriptSurface() {
  return <Region name="transcript" label="Transcript" />;
}

/** The preview canvas; its empty space is the canvas's command target. */
export function CanvasSurface() {
  return <Region name="canvas" label="Preview" />;
}

/** The transport bar under the canvas. */
export function TransportSurface() {
  return <Region name="transport" label="Playback" />;
}

/** The timeline under the main row. */
export function TimelineSurface() {
  return <Region name="timeline" label="Timeline" />;
}

/** The framing menus of the canvas bar. */
export function CanvasBarFraming() {
  return (
    <span className="editor-region editor-region-bar" role="group" aria-label="Framing">
      <FramingMenus />
    </span>
  );
}

/** "Commands", the shortcuts button and "More actions" of the canvas bar. */
export function CanvasBarCommands() {
  return (
    <span className="editor-region editor-region-bar" role="group" aria-label="Commands">
      <CanvasBarCommandButtons />
      <ShortcutsButton />
    </span>
  );
}

/** The header's command buttons: Undo, Redo, "Preview exactly", Render, "Export Selected Clip". */
export function HeaderCommands() {
  return <span className="editor-region editor-region-bar" role="group" aria-label="Clip commands"><HeaderCommandButtons /></span>;
}

/** What is always present while the editor is open: the key listener, the follower of playback
 *  settings and the editor's dialogs. */
export function FrameDialogs() {
  return (
    <>
      <EditorCommandDialogs />
      <EditorShortcuts />
      <FollowDialogPlaced />
    </>
  );
}
