// The command client: one function per back-end command, each sending exactly its keys. A few
// answers are shaped here so that screens see one form.
import { call_command, call_command_answer, local_file_url } from "./bridge/bridge";
import { failureText } from "./bridge/transport";
import { capitalised } from "./format";
import { LINK_FAILURES } from "./link_failures";
import type {
  BrandFile,
  BrandKit,
  BrandKitPage,
  Capabilities,
  DiskSpace,
  ExportSettings,
  ExportedClips,
  JsonObject,
  LibraryDigest,
  LibraryRow,
  MediaAsset,
  MediaFolder,
  MediaPage,
  MediaQuery,
  PreparedBrandFiles,
  Project,
  ProjectPage,
  ProjectQuery,
  QueueView,
  RecoveryPoint,
  SearchResults,
  SetupStatus,
  ShownTemplate,
  Subject,
  Template,
  TemplatePage,
  VocabularyEntry,
} from "./types";

type Json = unknown;
type Options = JsonObject | null;

// Projects.
export const list_projects_page = (asked: ProjectQuery) => call_command<ProjectPage>("list_projects_page", { asked });
export const library_digest = (recent: number) => call_command<LibraryDigest>("library_digest", { recent });
export const search_library = (query: string) => call_command<SearchResults>("search_library", { query });
export const queued_projects = () => call_command<LibraryRow[]>("queued_projects");
export const get_project = (id: string) => call_command<Project>("get_project", { id });
export const retry_project = (id: string) => call_command<null>("retry_project", { id });
export const delete_project = (id: string) => call_command<null>("delete_project", { id });
export const set_clip_verdict = (id: string, rank: number, verdict: "approved" | "rejected" | null) =>
  call_command<Project>("set_clip_verdict", { id, rank, verdict });

// Sources.
export const inspect_link = (url: string) => call_command<JsonObject>("inspect_link", { url });
export const inspect_source = (path: string) => call_command<Json>("inspect_source", { path });
export const create_project_from_url = (url: string, name: string, options: Options) =>
  call_command<Project>("create_project_from_url", { url, name, options });
export const create_project = (name: string, sourcePath: string, options: Options) =>
  call_command<Project>("create_project", { name, sourcePath, options });
export const remove_downloaded_source = (id: string) => call_command<Project>("remove_downloaded_source", { id });
export const disk_space = () => call_command<DiskSpace>("disk_space");

// Queue.
export const job_queue = () => call_command<QueueView>("job_queue");
export const reorder_queue = (ids: string[]) => call_command<QueueView>("reorder_queue", { ids });
export const cancel_job = (id: string) => call_command<null>("cancel_job", { id });

// Media library.
function shapeAsset(asset: JsonObject): MediaAsset {
  const added = asset.added_at_ms;
  return {
    ...asset,
    id: asset.id as string,
    kind: (asset.kind as string | undefined) ?? "video",
    durationMs: (asset.durationMs ?? asset.duration_ms ?? null) as number | null,
    sizeBytes: (asset.sizeBytes ?? asset.size_bytes ?? null) as number | null,
    created_at:
      (asset.created_at as string | undefined) ?? (typeof added === "number" ? new Date(added).toISOString() : null),
  };
}

export async function list_account_media(asked: MediaQuery = {}): Promise<MediaPage> {
  const page = await call_command<JsonObject>("list_account_media", {
    purpose: asked.purpose ?? "timeline",
    cursor: asked.cursor ?? null,
    query: asked.query ?? "",
    filter: asked.filter ?? null,
    folder: asked.folder ?? null,
    sort: asked.sort ?? null,
  });
  const assets = (page.assets as JsonObject[] | undefined) ?? [];
  return { ...(page as unknown as MediaPage), assets: assets.map(shapeAsset) };
}

export async function list_media_folders(): Promise<MediaFolder[]> {
  const answer = await call_command<{ folders?: MediaFolder[] }>("list_media_folders");
  return (answer.folders ?? []).filter((folder) => folder.fixed !== true);
}

export const save_media_folder = (name: string, id: string | null = null) =>
  call_command<MediaFolder>("save_media_folder", { name, id });
export const delete_media_folder = (id: string) => call_command<Json>("delete_media_folder", { id });
export const move_library_media = (id: string, folder: string | null) =>
  call_command<Json>("move_library_media", { id, folder });
export const favorite_library_media = (id: string, favorited: boolean) =>
  call_command<Json>("favorite_library_media", { id, favorited });
export const offline_remove_library_media = (id: string) => call_command<Json>("offline_remove_library_media", { id });
/** Imports a file; one imported before answers its entry there, marked `already`, unless `again`. */
export const offline_import_library = (path: string, again = false) =>
  call_command<JsonObject>("offline_import_library", again ? { path, again } : { path });

/** The thumbnail's URL, or null when there is none or it could not be had. */
export async function library_media_thumbnail(id: string): Promise<string | null> {
  try {
    const path = await call_command<string | null>("library_media_thumbnail", { id });
    return typeof path === "string" && path !== "" ? local_file_url(path) : null;
  } catch {
    return null;
  }
}

export const fetch_account_media = (asset: string, name: string) =>
  call_command<string>("fetch_account_media", { asset, name });

/** A library file's URL for previewing it. */
export async function preview_account_media(asset: string, name: string): Promise<string> {
  return local_file_url(await call_command<string>("preview_account_media", { asset, name }));
}

export const import_account_media = (project: string, asset: string, name: string) =>
  call_command<JsonObject>("import_account_media", { project, asset, name });
export const list_project_media = (id: string) => call_command<JsonObject[]>("list_project_media", { id });
export const import_media_file = (id: string, path: string) =>
  call_command<JsonObject>("import_media_file", { id, path });
export const import_media_url = (id: string, url: string) => call_command<JsonObject>("import_media_url", { id, url });

// Clip editor.
export const clip_spec = (id: string, rank: number) => call_command<JsonObject>("clip_spec", { id, rank });
export const project_source = (id: string) =>
  call_command<{ path: string; on_disk: boolean; proxy: string | null }>("project_source", { id });
export const edit_clip = (id: string, rank: number, change: Json) =>
  call_command<JsonObject>("edit_clip", { id, rank, change });
export const apply_to_project_clips = (id: string, exceptRank: number, change: Json, dryRun = false) =>
  call_command<number>("apply_to_project_clips", { id, exceptRank, change, dryRun });
export const render_clip = (id: string, rank: number, preview: boolean) =>
  call_command<string>("render_clip", { id, rank, preview });
export const track_subject = (id: string, rank: number, ask: Json) =>
  call_command<{ tracks: JsonObject }>("track_subject", { id, rank, ask });
export const cancel_tracking = (id: string, rank: number) => call_command<null>("cancel_tracking", { id, rank });

/** The subjects seen at a time of the recording; the time is sent whole and never negative. */
export const subjects_at = (id: string, sourceMs: number) =>
  call_command<Subject[]>("subjects_at", { id, sourceMs: Math.max(0, Math.round(sourceMs)) });

export const subject_track = (id: string, key: string) => call_command<JsonObject>("subject_track", { id, key });
export const save_subtitles = (suggestedName: string, contents: string) =>
  call_command<string | false>("save_subtitles", { suggestedName, contents });

/** A part of one clip to export: its rank and the range, in ms of the clip. */
export interface ExportSelection {
  rank: number;
  range_start_ms: number;
  range_end_ms: number;
}

/** Exports every clip of a project, or, with a selection, that range of one clip, watermarked. */
export function export_clips(id: string, settings: ExportSettings, selection?: ExportSelection) {
  if (!selection) return call_command<ExportedClips>("export_clips", { id, settings });
  const { rank, range_start_ms, range_end_ms } = selection;
  return call_command<ExportedClips>("export_clips", {
    id,
    rank,
    settings: { ...settings, watermark: true, range_start_ms, range_end_ms },
  });
}

export const reveal_path = (path: string) => call_command<null>("reveal_path", { path });
export const list_vocabulary = () => call_command<VocabularyEntry[]>("list_vocabulary");
export const remember_correction = (heard: string, meant: string) =>
  call_command<VocabularyEntry>("remember_correction", { heard, meant });
export const forget_correction = (id: string) => call_command<null>("forget_correction", { id });
export const opening_project = (id: string) => call_command<null>("opening_project", { id });
export const project_opened = () => call_command<null>("project_opened");

// Stock media and the assistant (offered only when the capabilities allow them).
export const find_footage = (keywords: string[], wantedMs: number | null) =>
  call_command<Json>("find_footage", { keywords, wantedMs });
export const fetch_footage = (id: string, footage: JsonObject) => call_command<Json>("fetch_footage", { id, footage });
export const find_sounds = (query: string, kind: string) => call_command<Json>("find_sounds", { query, kind });
export const fetch_sound = (id: string, sound: JsonObject) => call_command<Json>("fetch_sound", { id, sound });
export const clip_suggestions = (transcript: Json[], durationMs: number, taken: Json[]) =>
  call_command<Json>("clip_suggestions", { transcript, durationMs, taken });
export const clip_key_words = (lines: string[][]) => call_command<Json>("clip_key_words", { lines });
export const translate_lines = (lines: string[], into: string) =>
  call_command<Json>("translate_lines", { lines, into });

export interface PromptForm {
  title: string;
  category: string | null;
  tags: string[];
  preset: string;
  duration_ms?: number | null;
}

export const suggest_prompt = (form: PromptForm) =>
  call_command<Json>("suggest_prompt", {
    title: form.title,
    category: form.category,
    tags: form.tags,
    preset: form.preset,
    durationMs: form.duration_ms ?? null,
  });

// Sharing.
export const clip_sharing = (project: string) => call_command<Json>("clip_sharing", { project });
export const share_clip = (project: string, rank: number, account: number, aspectRatio: string, caption: string | null) =>
  call_command<Json>("share_clip", { project, rank, account, aspectRatio, caption });
export const set_uploads_clips = (id: string, uploads: boolean) =>
  call_command<Json>("set_uploads_clips", { id, uploads });

// Templates and brand kits.
export const list_templates = (asked: { cursor?: string | null; query?: string; category?: string } = {}) =>
  call_command<TemplatePage>("list_templates", {
    cursor: asked.cursor ?? null,
    query: asked.query ?? "",
    category: asked.category ?? "all",
  });
export const show_template = (template: string) => call_command<ShownTemplate>("show_template", { template });
export const save_template = (template: string | null, fields: JsonObject) =>
  call_command<{ template: Template }>("save_template", { template, fields });
export const delete_template = (template: string) => call_command<JsonObject>("delete_template", { template });

const SHOWN_AS_IS = /^(https?|asset|data):/;

/** A kit whose logo is a plain file path gets the logo's file URL. */
export function shapeBrandKit<K extends BrandKit>(kit: K): K {
  const logo = kit.logo_url;
  if (typeof logo !== "string" || logo === "" || SHOWN_AS_IS.test(logo)) return kit;
  return { ...kit, logo_url: local_file_url(logo) };
}

export async function list_brand_kits(asked: { cursor?: string | null; query?: string } = {}): Promise<BrandKitPage> {
  const page = await call_command<BrandKitPage>("list_brand_kits", {
    cursor: asked.cursor ?? null,
    query: asked.query ?? "",
  });
  return { ...page, assets: (page.assets ?? []).map(shapeBrandKit) };
}

export const list_brand_kit_choices = () => call_command<{ kits: BrandKit[] }>("list_brand_kit_choices");

export async function show_brand_kit(kit: number): Promise<{ kit: BrandKit } & JsonObject> {
  const answer = await call_command<{ kit: BrandKit } & JsonObject>("show_brand_kit", { kit });
  return { ...answer, kit: shapeBrandKit(answer.kit) };
}

export async function save_brand_kit(
  kit: number | null,
  fields: JsonObject,
  logo: string | null,
  music: string | null,
): Promise<BrandKit> {
  return shapeBrandKit(await call_command<BrandKit>("save_brand_kit", { kit, fields, logo, music }));
}

export const delete_brand_kit = (kit: number) => call_command<JsonObject>("delete_brand_kit", { kit });
export const prepare_brand_kit = (kit: number, files: BrandFile[]) =>
  call_command<PreparedBrandFiles>("prepare_brand_kit", { kit, files });

// Preferences.
export const account_preferences = () => call_command<JsonObject>("account_preferences");

// Recovery and the app.
export const recovery_points = (id: string) => call_command<RecoveryPoint[]>("recovery_points", { id });
export const restore_recovery_point = (id: string, atMs: number) =>
  call_command<Project>("restore_recovery_point", { id, atMs });
export const save_recovery_copy = (id: string) => call_command<string>("save_recovery_copy", { id });
export const diagnostic_bundle = () => call_command<string>("diagnostic_bundle");
export const trouble_opening = () => call_command<string | null>("trouble_opening");
export const safe_mode = () => call_command<boolean>("safe_mode");
export const set_safe_mode = (on: boolean) => call_command<boolean>("set_safe_mode", { on });

// Link downloads.
export const download_settings = () => call_command<JsonObject>("download_settings");
export const set_cookie_browser = (browser: string | null) =>
  call_command<JsonObject>("set_cookie_browser", { browser });
export const set_cookies_file = (path: string) => call_command<JsonObject>("set_cookies_file", { path });

// Setup, settings and updates.
export const desktop_capabilities = () => call_command<Capabilities>("desktop_capabilities");
export const offline_setup_status = () => call_command<SetupStatus>("offline_setup_status");
export const offline_install_models = () => call_command<Json>("offline_install_models");
export const offline_settings = () => call_command<JsonObject>("offline_settings");
export const offline_save_settings = (settings: JsonObject) =>
  call_command<null>("offline_save_settings", { settings });
export const offline_update = (install: boolean) => call_command<JsonObject>("offline_update", { install });
export const restart_after_update = () => call_command<null>("restart_after_update");

// Link checks.

/** What a link check found: a listing, a link that could not be reached, or one that can't be used. */
export type LinkCheck =
  | { outcome: "found"; listing: JsonObject }
  | { outcome: "unreachable"; because: string }
  | { outcome: "unusable"; because: string };

export type LinkCheckPlace = "form" | "editor";

export const LINK_UNREACHABLE = "Couldn't check this link right now.";

/**
 * A failed link check by the failure's kind: a site that could not be reached is said in the
 * host's sentence; a downloader that did not run is, in a project form, a check to try again; any
 * other failure (or one without a kind) makes the link unusable for the reason given.
 */
export function linkCheckOutcome(text: string, kind: string | undefined, place: LinkCheckPlace): LinkCheck {
  if (kind === LINK_FAILURES.unreachable) return { outcome: "unreachable", because: text };
  if (kind === LINK_FAILURES.notStarted && place === "form") return { outcome: "unreachable", because: LINK_UNREACHABLE };
  const because = place === "form" ? capitalised(text) : text;
  return { outcome: "unusable", because };
}

/** Asks whether a link can be fetched; never rejects. */
export async function check_link(url: string, place: LinkCheckPlace): Promise<LinkCheck> {
  try {
    const answer = await call_command_answer("inspect_link", { url });
    if (answer.ok) return { outcome: "found", listing: answer.value as JsonObject };
    return linkCheckOutcome(answer.error, answer.kind, place);
  } catch (failure) {
    return linkCheckOutcome(failureText(failure), undefined, place);
  }
}
