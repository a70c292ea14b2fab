// How the "Create new project" form opens: the template's options, or the draft left last time.
import { draftFields, draftKey, openingOptions, readSavedDraft, type SourceKind } from "../../lib/new_project";
import { optionChoices } from "../../lib/options/choices";
import { restoreOptions, type ProjectOptions } from "../../lib/options/options";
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

export function openScreen(template: JsonObject | null, cloudAi: boolean, owner: string, readDraft: boolean): Opening {
  const initial = openingOptions(template, cloudAi);
  const saved = readDraft && !template ? readSavedDraft(draftKey(owner)) : null;
  if (!saved)
    return { initial, options: initial, savedAt: null, from: "file", url: "", borrowed: null, paths: [], name: "" };
  const fields = draftFields(saved.draft);
  let options = restoreOptions({ ...initial, ...fields.options }, optionChoices());
  if (!cloudAi) options = { ...options, describe_clips: false, prompt: null, translate: [] };
  const { options: _, ...rest } = fields;
  return { initial, options, savedAt: saved.saved_at, ...rest };
}

/** A duration worth showing: positive milliseconds, else null. */
export const positive = (ms: number | null | undefined) => (typeof ms === "number" && ms > 0 ? ms : null);
