// What an editor command is, what it acts on, and whether it can run now.
import type { EditorState, EditorStore } from "../store/store";
import type { PreviewPlayerApi } from "../context/player";
import type { SequenceClip } from "../model/timeline/pieces";
import type { LaneId } from "../model/timeline/lanes";

export type Category =
  | "General"
  | "Playback"
  | "Navigation"
  | "Timeline"
  | "Markers"
  | "Range"
  | "Captions"
  | "Transcript"
  | "Canvas"
  | "View";

export type Availability =
  | { state: "available"; partial?: { applies: number; of: number } }
  | { state: "hidden" }
  | { state: "disabled"; reason: string }
  | { state: "processing"; reason: string }
  | { state: "requires_connection" }
  | { state: "requires_download" };

export interface WordRef {
  phrase: number;
  word: number;
}

export type CommandTarget =
  | { kind: "none" }
  | { kind: "clip"; id: string }
  | { kind: "overlay"; id: string }
  | { kind: "marker"; id: string }
  | { kind: "layer"; id: string }
  | { kind: "phrase"; id: string }
  | { kind: "items"; ids: string[] }
  | { kind: "track"; track: LaneId | null }
  | { kind: "word"; word: WordRef }
  | { kind: "words"; from: WordRef; to: WordRef }
  | { kind: "canvas" }
  | { kind: "timeline"; atMs: number }
  | { kind: "markers"; atMs: number }
  | { kind: "selection" };

export type TargetKind = CommandTarget["kind"];

export interface CommandContext {
  state: EditorState;
  /** The timeline's pieces. */
  clips: SequenceClip[];
  playheadMs: number;
  playing: boolean;
  /** Always resolved: a missing target has been read from the selection. */
  target: CommandTarget;
  screen: CommandScreen;
}

/** What the editor screen does for commands that open its dialogs or move its views. */
export interface CommandScreen {
  openCommandPalette?(): void;
  openShortcuts?(): void;
  editWord?(word: WordRef): void;
  editMarker?(id: string): void;
  zoomTimeline?(how: "in" | "out" | "fit" | { start: number; end: number }): void;
}

export interface CommandEffects {
  store: EditorStore;
  player: PreviewPlayerApi;
  screen: CommandScreen;
}

export interface EditorCommand {
  /** Dotted name; the key of shortcuts and their overrides. */
  id: string;
  label: string | ((context: CommandContext) => string);
  category: Category;
  /** The target kinds whose context menu lists it. */
  menus?: TargetKind[];
  /** Menu section; the category when absent. */
  group?: string;
  icon?: string;
  /** Draws a small picture of this layout instead of an icon. */
  layoutIcon?: string;
  /** False keeps it out of the palette. */
  palette?: boolean;
  destructive?: boolean;
  checked?: (context: CommandContext) => boolean;
  /** Always available when absent. */
  when?: (context: CommandContext) => Availability;
  run: (effects: CommandEffects, context: CommandContext) => void;
}

export const AVAILABLE: Availability = { state: "available" };
export const HIDDEN: Availability = { state: "hidden" };
export const disabled = (reason: string): Availability => ({ state: "disabled", reason });
export const processing = (reason: string): Availability => ({ state: "processing", reason });

/** The sentence shown for an availability that is not "available", or null. */
export function reasonOf(availability: Availability): string | null {
  switch (availability.state) {
    case "disabled":
      return availability.reason;
    case "processing":
      return "Working…";
    case "requires_connection":
      return "Internet connection required.";
    case "requires_download":
      return "Download required first.";
    default:
      return null;
  }
}
