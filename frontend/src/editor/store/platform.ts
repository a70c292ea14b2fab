// What the editor store asks of the host: the desktop answers over its commands, tests with a fake.
import type { ClipChange } from "../model/change";
import type { EditorView } from "../model/view";

export interface EditorPlatform {
  /** Sends one change (edit_clip, no render); refuses a stale base with a text holding "edit conflict:". */
  apply(change: ClipChange): Promise<void>;
  /** Reads the clip's document again (clip_spec). */
  reload(): Promise<EditorView>;
}

/** A read replaced by a newer one: never shown. */
export function isCutShort(error: unknown): boolean {
  return error instanceof Error && error.name === "AbortError";
}

export const textOf = (error: unknown): string => (error instanceof Error ? error.message : String(error));
