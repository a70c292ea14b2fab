// Why the clip's words or video cannot be changed right now, as the sentence shown beside the control.
import type { EditorState } from "../context/state";
import type { EditorPlatform } from "../context/platform";
import { tellRemembered } from "./remembered";

export const PREPARING = "Available once the clip has been prepared.";
export const ELSEWHERE = "This clip was made on another machine, and is edited there.";
export const EXPORTING = "Waiting for the export.";

/** Null when the video can be cut now. */
export function cutRefusal(state: Pick<EditorState, "view" | "busy">): string | null {
  if (state.view.preparing) return PREPARING;
  if (!state.view.capabilities.rerenderable) return ELSEWHERE;
  if (state.busy === "exporting") return EXPORTING;
  return null;
}

/** Null when the captions' words can be changed now. */
export const captionRefusal = cutRefusal;

export const editableHere = (state: Pick<EditorState, "view">): boolean => state.view.capabilities.rerenderable;

/** The host's correction list, when it keeps one. */
export interface Vocabulary {
  remember(heard: string, meant: string): Promise<unknown>;
}

/** The host's list; what it remembers is told to the lists on show. */
export function vocabularyOf(platform: EditorPlatform): Vocabulary | null {
  const found = (platform as EditorPlatform & { vocabulary?: Vocabulary }).vocabulary;
  if (!found || typeof found.remember !== "function") return null;
  return {
    remember: async (heard, meant) => {
      const entry = await found.remember(heard, meant);
      tellRemembered(entry);
      return entry;
    },
  };
}
