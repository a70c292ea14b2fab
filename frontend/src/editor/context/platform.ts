// What the editor store asks of the host: the desktop answers over its commands, tests with a fake.
import type { ClipChange } from "../model/change";
import type { EditorView, MediaItem } from "../model/view";

/** What is sent to the tracker. */
export interface TrackingAsk {
  range: { start_ms: number; end_ms: number };
  targets: {
    kind: string;
    anchors: { source_ms: number; x: number; y: number; width: number; height: number; corrected: boolean }[];
  }[];
}

/** The tracker as the host offers it (track_subject, cancel_tracking, subject_track, subjects_at). */
export interface FollowingPlatform {
  subjectsAt(sourceMs: number): Promise<unknown[]>;
  /** Answers the stored track keys, one per target in order (or an object holding them as `tracks`). */
  track(ask: TrackingAsk, run: { onProgress: (fraction: number) => void; signal?: AbortSignal }): Promise<unknown>;
  trackOf(key: string): Promise<unknown>;
}

/** What edit_clip answers once the change is in the clip's document. */
export interface Applied {
  durationMs: number | null;
  removedMs: number | null;
  captionPhrases: unknown;
  needsRender: boolean;
}

export interface EditorPlatform {
  /**
   * Sends one change (edit_clip, no render); refuses a stale base with a text holding the edit-conflict mark (lib/errors.ts).
   * An `Applied` answer says the change is in the document; any other answer leaves the store to read until it is.
   */
  apply(change: ClipChange): Promise<Applied | unknown>;
  /** Reads the clip's document again (clip_spec). */
  reload(): Promise<EditorView>;
  /** Renders the clip (render_clip, no preview). */
  render(): Promise<void>;
  /** Renders the exact preview and answers where it is. */
  renderPreview(): Promise<{ url: string }>;
  /** Hears the clip's render progress (0..1) until the returned function is called. */
  followRender(listener: (fraction: number) => void): () => void;
  /** Exports the clip's range with the chosen preset, then reveals the file. */
  exportSelection(range: { start: number; end: number }, choice: string | null): Promise<void>;
  /** The project's media, each with its state while it is fetched or prepared (list_project_media). */
  listMedia(): Promise<MediaItem[]>;
  /** Subject tracking; absent where nothing can be followed. */
  following?: FollowingPlatform;
}

/** A read replaced by a newer one: never shown. */
export function isCutShort(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

export const textOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));
