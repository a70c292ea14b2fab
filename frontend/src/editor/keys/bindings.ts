// The editor's keyboard bindings: which chord runs which command, where, and what happens when it cannot.

export type Surface = "editor" | "timeline" | "canvas" | "transcript" | "inspector";
export const SURFACES: readonly Surface[] = ["editor", "timeline", "canvas", "transcript", "inspector"];

export interface ShortcutBinding {
  chord: string;
  /** The command id. */
  action: string;
  /** Where it applies; absent means everywhere. */
  in?: readonly Surface[];
  /** When the command cannot run, the next candidate is tried. */
  fallsThrough?: boolean;
  /** When the command cannot run, the web view keeps its own handling of the key. */
  yields?: boolean;
  /** It also works while a text field has the focus. */
  whileTyping?: boolean;
}

/** Chords the web view keeps for itself; they cannot be bound. */
export const RESERVED_CHORDS: readonly string[] = [
  "Mod+L", "Mod+N", "Mod+R", "Mod+T", "Mod+W", "Mod+Q", "Mod+Shift+N", "Mod+Shift+R", "Mod+Shift+T", "Mod+Shift+W",
];

export const isReserved = (chord: string): boolean => RESERVED_CHORDS.includes(chord);

const CANVAS: readonly Surface[] = ["canvas"];
const EDIT_POINTS: readonly Surface[] = ["editor", "timeline", "canvas"];
const through = (chord: string, action: string, surfaces?: readonly Surface[]): ShortcutBinding =>
  surfaces ? { chord, action, in: surfaces, fallsThrough: true } : { chord, action, fallsThrough: true };
const plain = (chord: string, action: string, surfaces?: readonly Surface[]): ShortcutBinding =>
  surfaces ? { chord, action, in: surfaces } : { chord, action };
const yielding = (chord: string, action: string): ShortcutBinding => ({ chord, action, yields: true });

/** The defaults, in order: the order decides overrides and the shortcut shown beside a command. */
export const DEFAULT_BINDINGS: readonly ShortcutBinding[] = [
  plain("Mod+Z", "project.undo"),
  plain("Mod+Shift+Z", "project.redo"),
  { chord: "Mod+S", action: "project.save", whileTyping: true },
  { chord: "Mod+Shift+P", action: "view.commandPalette", whileTyping: true },
  through("ArrowLeft", "overlay.crop.panLeft", CANVAS),
  through("ArrowRight", "overlay.crop.panRight", CANVAS),
  through("ArrowUp", "overlay.crop.panUp", CANVAS),
  through("ArrowDown", "overlay.crop.panDown", CANVAS),
  through("ArrowLeft", "overlay.nudgeLeft", CANVAS),
  through("ArrowRight", "overlay.nudgeRight", CANVAS),
  through("ArrowUp", "overlay.nudgeUp", CANVAS),
  through("ArrowDown", "overlay.nudgeDown", CANVAS),
  through("Shift+ArrowLeft", "overlay.nudgeLeftMore", CANVAS),
  through("Shift+ArrowRight", "overlay.nudgeRightMore", CANVAS),
  through("Shift+ArrowUp", "overlay.nudgeUpMore", CANVAS),
  through("Shift+ArrowDown", "overlay.nudgeDownMore", CANVAS),
  through("ArrowLeft", "framing.panLeft", CANVAS),
  through("ArrowRight", "framing.panRight", CANVAS),
  through("ArrowUp", "framing.panUp", CANVAS),
  through("ArrowDown", "framing.panDown", CANVAS),
  plain("Mod+]", "overlay.bringForward"),
  plain("Mod+[", "overlay.sendBackward"),
  plain("Mod+Shift+]", "overlay.bringToFront"),
  plain("Mod+Shift+[", "overlay.sendToBack"),
  through("Escape", "overlay.crop.finish"),
  through("Escape", "framing.finish"),
  through("Escape", "framing.pane.clear"),
  plain("Space", "playback.toggle"),
  plain("K", "playback.pause"),
  plain("L", "playback.shuttle"),
  plain("Shift+L", "playback.loop"),
  plain("J", "playback.jumpBack"),
  plain("ArrowLeft", "playback.previousFrame"),
  plain("ArrowRight", "playback.nextFrame"),
  plain("Shift+ArrowLeft", "playback.backSecond"),
  plain("Shift+ArrowRight", "playback.forwardSecond"),
  plain("Home", "playback.toStart"),
  plain("End", "playback.toEnd"),
  plain("ArrowUp", "navigation.previousEditPoint", EDIT_POINTS),
  plain("ArrowDown", "navigation.nextEditPoint", EDIT_POINTS),
  plain(";", "navigation.previousMarker"),
  plain("'", "navigation.nextMarker"),
  plain("S", "timeline.clip.split"),
  plain("B", "timeline.mode.cut"),
  through("A", "timeline.mode.leaveCut"),
  plain("A", "timeline.mode.trim"),
  plain("Delete", "edit.delete"),
  plain("Backspace", "edit.delete"),
  plain("Shift+Delete", "edit.rippleDelete"),
  plain("Shift+Backspace", "edit.rippleDelete"),
  plain("Mod+D", "edit.duplicate"),
  yielding("Mod+C", "edit.copy"),
  yielding("Mod+X", "edit.cut"),
  yielding("Mod+V", "edit.paste"),
  yielding("Mod+A", "selection.all"),
  through("Escape", "view.leaveFullscreen"),
  through("Escape", "timeline.mode.leaveCut"),
  plain("Escape", "selection.clear"),
  plain("Alt+ArrowLeft", "edit.nudgeEarlier"),
  plain("Alt+ArrowRight", "edit.nudgeLater"),
  plain("Alt+Shift+ArrowLeft", "edit.nudgeEarlierMore"),
  plain("Alt+Shift+ArrowRight", "edit.nudgeLaterMore"),
  plain("M", "marker.add"),
  plain("I", "range.setIn"),
  plain("O", "range.setOut"),
  plain("Shift+I", "range.goToIn"),
  plain("Shift+O", "range.goToOut"),
  plain("Alt+X", "range.clear"),
  plain("=", "view.zoomIn"),
  plain("-", "view.zoomOut"),
  plain("Shift+Z", "view.zoomToFit"),
  plain("N", "view.toggleSnapping"),
  plain("R", "framing.byHand"),
  plain("X", "framing.byHand"),
  plain("P", "follow.pin"),
  plain("F", "view.fullscreen"),
  plain("Shift+/", "view.shortcuts"),
];

/** The default chords of a command, in binding order. */
export function defaultChords(action: string): string[] {
  return DEFAULT_BINDINGS.filter((binding) => binding.action === action).map((binding) => binding.chord);
}
