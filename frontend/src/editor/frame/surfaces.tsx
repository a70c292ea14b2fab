// The editor's surfaces as the frame places them.
import { CanvasBarCommandButtons, EditorCommandDialogs, HeaderCommandButtons } from "../commands/editor_commands";
import { ExactPreviewDialog } from "../preview/exact_preview";
import { PreviewCanvas, PreviewTransport } from "../preview/preview_surfaces";
import { EditorShortcuts, ShortcutsButton } from "../shortcuts/editor_shortcuts";
import { FollowDialogPlaced, FramingMenus } from "../framing/placed";
import { TimelineArea } from "../timeline/timeline_surface";
import { TranscriptColumn } from "../transcript/transcript_surface";
import { TypefacesDeclared } from "../kits/typefaces/fonts_arriving";
import { MarkerDialog } from "../markers/marker_dialog";
import { TemplateMenu } from "../header/template_menu";

/** The words of the clip (transcript column or sheet). */
export function TranscriptSurface() {
  return <TranscriptColumn />;
}

/** The preview canvas; its empty space is the canvas's command target. */
export function CanvasSurface() {
  return <PreviewCanvas />;
}

/** The transport bar under the canvas. */
export function TransportSurface() {
  return <PreviewTransport />;
}

/** The timeline under the main row. */
export function TimelineSurface() {
  return <TimelineArea />;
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
  return (
    <>
      <TemplateMenu />
      <span className="editor-region editor-region-bar" role="group" aria-label="Clip commands"><HeaderCommandButtons /></span>
    </>
  );
}

/** What is always present while the editor is open: the key listener, the follower of playback
 *  settings and the editor's dialogs. */
export function FrameDialogs() {
  return (
    <>
      <EditorCommandDialogs />
      <EditorShortcuts />
      <FollowDialogPlaced />
      <TypefacesDeclared />
      <ExactPreviewDialog />
      <MarkerDialog />
    </>
  );
}
