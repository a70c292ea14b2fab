// The rules of the "Create new project" screen that need no screen: the draft kept in local
// storage, project names, the disk warning and the options the screen opens with.
import { format_size } from "./format";
import { impliedLayout, newProjectOptions, withTranscription, type ProjectOptions } from "./options/options";
import { readLocal, writeLocal } from "./storage";
import type { JsonObject, LibraryRecording } from "./types";

export type SourceKind = "file" | "link" | "library";

export const DRAFT_PREFIX = "tolvo.project-draft.v1.";
/** This edition has no account site, so every draft belongs to the one local owner. */
export const DRAFT_OWNER = "offline";

export const draftKey = (owner: string) => `${DRAFT_PREFIX}${owner}`;

export interface Draft {
  from: SourceKind;
  url: string;
  borrowed: LibraryRecording | null;
  source_paths: string[];
  name: string;
  options: ProjectOptions;
}

export interface SavedDraft {
  saved_at: number;
  draft: Partial<Draft> & JsonObject;
}

const isObject = (value: unknown): value is JsonObject =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The stored draft, or null when there is none or it is not one. */
export function readSavedDraft(key: string): SavedDraft | null {
  const text = readLocal(key);
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (!isObject(value) || typeof value.saved_at !== "number" || !Number.isFinite(value.saved_at)) return null;
    if (!isObject(value.draft)) return null;
    return { saved_at: value.saved_at, draft: value.draft };
  } catch {
    return null;
  }
}

export function writeDraft(key: string, draft: Draft, now_ms: number = Date.now()): void {
  writeLocal(key, JSON.stringify({ saved_at: now_ms, draft }));
}

export function forgetDraft(key: string): void {
  try {
    globalThis.localStorage?.removeItem(key);
  } catch {
    // Nothing to forget then.
  }
}

/** The draft's fields, each checked, with what a field that isn't readable falls back to. */
export function draftFields(saved: SavedDraft["draft"]) {
  const from: SourceKind = saved.from === "link" || saved.from === "library" ? saved.from : "file";
  const paths = Array.isArray(saved.source_paths)
    ? saved.source_paths.filter((p): p is string => typeof p === "string" && p !== "")
    : [];
  const borrowed =
    isObject(saved.borrowed) && typeof saved.borrowed.id === "string" ? (saved.borrowed as unknown as LibraryRecording) : null;
  return {
    from,
    url: typeof saved.url === "string" ? saved.url : "",
    borrowed,
    paths,
    name: typeof saved.name === "string" ? saved.name.slice(0, NAME_LIMIT) : "",
    options: isObject(saved.options) ? saved.options : {},
  };
}

/** Key order aside, whether two JSON values are the same. */
export function sameJson(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) || Array.isArray(b)) {
    if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return false;
    return a.every((x, i) => sameJson(x, b[i]));
  }
  if (!isObject(a) || !isObject(b)) return false;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) if (!sameJson(a[key] ?? null, b[key] ?? null)) return false;
  return true;
}

/** Whether a draft holds nothing the user did: the state an empty screen opens with. */
export const isEmptyDraft = (draft: Draft, initial: ProjectOptions): boolean =>
  draft.from === "file" &&
  draft.url === "" &&
  draft.borrowed === null &&
  draft.source_paths.length === 0 &&
  draft.name === "" &&
  sameJson(draft.options, initial);

/** What a template chose: a null (or missing) option is left to the form's own default. */
export function templateChoices(template: JsonObject | null | undefined): JsonObject {
  const chosen: JsonObject = {};
  for (const [key, value] of Object.entries(template ?? {})) if (value !== null && value !== undefined) chosen[key] = value;
  return chosen;
}

/**
 * The options the screen opens with: the new-project column with a template's options laid over
 * it. Without the text assistant nothing that needs it is asked for.
 */
export function openingOptions(template: JsonObject | null | undefined, cloudAi: boolean): ProjectOptions {
  const given = templateChoices(template);
  let options: ProjectOptions = { ...newProjectOptions(), ...given } as ProjectOptions;
  if (given.pin_first_speaker === undefined) options.pin_first_speaker = false;
  if (!options.transcribe) options = { ...withTranscription(options, false), describe_clips: false };
  if (!("layout" in given)) options.layout = impliedLayout(options.preset);
  if (!cloudAi) options = { ...options, describe_clips: false, prompt: null, translate: [] };
  return options;
}

export const NAME_LIMIT = 120;

/** The last path component without its extension. */
export function fileTitle(path: string): string {
  const last = path.split(/[\\/]/).filter(Boolean).pop() ?? path;
  const dot = last.lastIndexOf(".");
  return dot > 0 ? last.slice(0, dot) : last;
}

/**
 * The name of each file's project, in the order picked: the typed name (or the file's name when
 * none is typed), numbered "(i of n)" when a typed name covers several files.
 */
export function projectNames(typed: string, paths: string[]): string[] {
  const name = typed.trim();
  if (name === "") return paths.map(fileTitle);
  if (paths.length === 1) return [name];
  return paths.map((_, i) => `${name} (${i + 1} of ${paths.length})`);
}

/** The warning for a linked video that may not fit: fetching and processing need three times its size. */
export function diskWarning(approx_bytes: number | null | undefined, free_bytes: number | null | undefined): string | null {
  if (typeof approx_bytes !== "number" || !(approx_bytes > 0) || typeof free_bytes !== "number") return null;
  const needed = approx_bytes * 3;
  if (needed <= free_bytes) return null;
  return (
    `This may not fit. Fetching and processing it needs roughly ${format_size(needed)} and there is ` +
    `${format_size(free_bytes)} free — about ${format_size(needed - free_bytes)} short. You can carry on, but ` +
    `the run may stop partway.`
  );
}

/** When a draft was saved: the time for today, else the short month, day and time. */
export function savedWhen(saved_at: number, now_ms: number = Date.now()): string {
  const at = new Date(saved_at);
  const now = new Date(now_ms);
  const today = at.toDateString() === now.toDateString();
  const time: Intl.DateTimeFormatOptions = { hour: "numeric", minute: "2-digit" };
  return today ? at.toLocaleTimeString([], time) : at.toLocaleString([], { month: "short", day: "numeric", ...time });
}
