// What the Captions panel asks of the host beyond the editor platform; each part is optional.
import type { ClipChange } from "../model/change";
import type { EditorPlatform } from "../context/platform";
import type { VocabularyEntry } from "../../lib/types";
import type { LookAsKit } from "./this_look";

export interface CaptionsHost {
  vocabulary?: {
    list(): Promise<VocabularyEntry[]>;
    remember(heard: string, meant: string): Promise<VocabularyEntry>;
    forget(id: string): Promise<unknown>;
  };
  /** Saves through the save dialog: the path of the file chosen there, false when dismissed. */
  subtitles?: { save(suggestedName: string, contents: string): Promise<string | false> };
  brandKits?: { saveLook(look: LookAsKit): Promise<unknown> };
  applyToEveryClip?(change: ClipChange, options?: { dryRun?: boolean }): Promise<number>;
}

export const hostOf = (platform: EditorPlatform): CaptionsHost => platform as EditorPlatform & CaptionsHost;

/** The host's correction list, when it offers one to read. */
export function vocabularyList(host: CaptionsHost): Required<CaptionsHost>["vocabulary"] | null {
  const v = host.vocabulary;
  return v && typeof v.list === "function" && typeof v.forget === "function" ? v : null;
}
