// The editor state's shape as every panel reads it: what the store publishes, the selection, the
// save and follow states. The store builds these; panels only read them.
import type { ShortcutBinding } from "../keys/bindings";
import type { DraftTarget } from "../model/follow/plan";
import type { LaneId } from "../model/timeline/lanes";
import type { EditorView } from "../model/view";
import type { Preferences, ShortcutOverrides } from "../storage/settings";

/** How often the media a clip uses is looked at again while some of it is still arriving. */
export const MEDIA_WATCH_MS = 3_000;

export type SaveState = "saved" | "saving" | "unsaved" | "failed" | "offline" | "conflict" | "recovery";
export type Busy = null | "rendering" | "previewing" | "exporting";
export type Selection = { kind: "none" } | { kind: "overlay"; id: string } | { kind: "items"; ids: string[] };
export type PreferenceName = Exclude<keyof Preferences, "guides">;

export type FollowMode = "idle" | "choosing" | "tracking";

export interface SubjectFollow {
  mode: FollowMode;
  pinMs: number | null;
  draft: DraftTarget[];
  selected: string | null;
  beforeMs: number;
  afterMs: number;
  fit: boolean;
  progress: number | null;
  failure: string | null;
  indicator: boolean;
}

export interface EditorState {
  view: EditorView;
  document: EditorView;
  selection: Selection;
  save: SaveState;
  failure: string | null;
  conflictOnMarkers: boolean;
  deriving: boolean;
  canUndo: boolean;
  canRedo: boolean;
  undoing: string | null;
  redoing: string | null;
  history: string[];
  undone: string[];
  busy: Busy;
  needsRender: boolean;
  renderFailure: string | null;
  renderProgress: number | null;
  exportProgress: number | null;
  exactPreview: { url: string; madeAt: number } | null;
  exactPreviewFailure: string | null;
  exactPreviewShown: boolean;
  exportRange: { start: number; end: number };
  exportFailure: string | null;
  exportChoice: string | null;
  preferences: Preferences;
  locked: LaneId[];
  clipboard: unknown[] | null;
  reframing: boolean;
  cropping: string | null;
  pane: unknown;
  pictures: Record<string, { width: number; height: number }>;
  recovered: { at: number; describing: string } | null;
  subjectFollow: SubjectFollow;
  /** The user's keyboard overrides and the bindings in force with them. */
  shortcuts: ShortcutOverrides;
  bindings: readonly ShortcutBinding[];
  /** Watching full screen. */
  theatre: boolean;
  /** The lane heard alone in the preview. */
  soloed: LaneId | null;
  /** The drag mode to go back to when cut mode ends; null outside cut mode. */
  cutFrom: Preferences["trimMode"] | null;
}
