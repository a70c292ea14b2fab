// How the "Create new project" form opens: the template's options, or the draft left last time.
import { draft_fields, draft_key, opening_options, read_draft, type SourceKind } from "../../lib/new_project";
import { option_choices } from "../../lib/options/choices";
import { restore_options, type ProjectOptions } from "../../lib/options/options";
import type { JsonObject, LibraryRecording } from "../../lib/types";

export interface Opening {
  initial: ProjectOptions;
  options: ProjectOptions;
  savedAt: number | null;
  from: SourceKind;
  url: string;
  borrowed: LibraryRecording | null;
  paths: string[];
  name: string;
}

export function open_screen(template: JsonObject | null, cloudAi: boolean, owner: string, readDraft: boolean): Opening {
  const initial = opening_options(template, cloudAi);
  const saved = readDraft && !template ? read_draft(draft_key(owner)) : null;
  if (!saved)
    return { initial, options: initial, savedAt: null, from: "file", url: "", borrowed: null, paths: [], name: "" };
  const fields = draft_fields(saved.draft);
  let options = restore_options({ ...initial, ...fields.options }, option_choices());
  if (!cloudAi) options = { ...options, describe_clips: false, prompt: null, translate: [] };
  const { options: _, ...rest } = fields;
  return { initial, options, savedAt: saved.saved_at, ...rest };
}

/** A duration worth showing: positive milliseconds, else null. */
export const positive = (ms: number | null | undefined) => (typeof ms === "number" && ms > 0 ? ms : null);
