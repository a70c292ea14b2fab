// The JSON records the back end answers and emits, as far as the page reads them.
import { PAYLOAD_KEYS } from "./events";

export type JsonObject = Record<string, unknown>;

/** A job state name: the job model's twelve states, "fetching", "fetch_failed", or one not known yet. */
export type JobState = string;

export interface JobSummary {
  engine_job_id?: string;
  state: JobState;
  working_directory?: string;
  failure_reason?: string | null;
  nothing_found?: string | null;
  started_at_ms?: number | null;
  finished_at_ms?: number | null;
  processing_ms?: number;
  source_duration_ms?: number | null;
  source_frame_rate?: number | null;
  progress?: number | null;
  fetch_started_at_ms?: number | null;
  fetch_ms?: number | null;
  expected_run_ms?: number | null;
}

export interface LibraryRow {
  id: string;
  name: string;
  created_at_ms: number;
  preset: string;
  source_site: string | null;
  source_url: string | null;
  clips_count: number;
  cover_path: string | null;
  job: JobSummary;
}

export interface Clip extends JsonObject {
  rank: number;
  start_ms?: number;
  end_ms?: number;
  removed_ms?: number;
  score?: number;
  excerpt?: string;
  layout?: string;
  layout_fallback?: { asked?: string; reason?: string } | null;
  aspect_ratio?: string;
  path?: string;
  cover_path?: string | null;
  /** The engine's own: {contributions: [{signal, score}], warnings: [text]}, or any other value. */
  explanation?: unknown;
  spec_path?: string | null;
  title?: string | null;
  description?: string | null;
  hashtags?: string[];
  prompt_match?: string | null;
  edited_at_ms?: number | null;
  rendered_at_ms?: number | null;
  verdict?: "approved" | "rejected" | null;
}

/** The options of a project as the record holds them; the screens read a few. */
export interface ProjectOptionsRecord extends JsonObject {
  preset?: string;
  caption_style?: string;
  captions?: boolean;
  transcribe?: boolean;
  aspect_ratios?: string[];
  clip_count?: number;
  clip_length?: string;
  clip_ranges?: { start_ms: number; end_ms: number }[];
  combine_clip_ranges?: boolean;
}

export interface Project extends JsonObject {
  id: string;
  name: string;
  source_path: string;
  source_filename?: string;
  source_url: string | null;
  source_site?: string | null;
  source_removed_at_ms?: number | null;
  poster_path?: string | null;
  options?: ProjectOptionsRecord;
  created_at_ms: number;
  job: JobSummary;
  clips: Clip[];
}

export interface QueueView {
  running: string | null;
  waiting: string[];
}

export interface ProjectQuery {
  tab: "all" | "processing" | "completed" | "failed";
  query: string;
  sort: "latest" | "oldest" | "name" | "clips";
  page: number;
  per_page: number;
  with_clips?: boolean;
}

export interface LibraryIndexing {
  read: number;
  total: number;
}

export interface ProjectPage {
  projects: LibraryRow[];
  total: number;
  counts: { all: number; processing: number; completed: number; failed: number };
  /** While records are read in the background; the unread ones show only name, state and date. */
  indexing?: LibraryIndexing | null;
}

export interface LibraryDigest {
  recent: LibraryRow[];
  notices: LibraryRow[];
  total: number;
  clips_made: number;
}

export interface SearchResults {
  projects: LibraryRow[];
  clips: { project_id: string; project_name: string; rank: number; title: string | null }[];
}

export interface Capabilities {
  edition: string;
  local_processing: boolean;
  max_clips_per_project: number | null;
  cloud_ai: boolean;
  account_sync: boolean;
  media_uploads: boolean;
  credits: boolean;
  browse_projects: boolean;
}

export interface SetupStatus {
  ready: boolean;
  models: string[];
  logical_cpus: number;
  cpu: string;
  free_disk_bytes: number | null;
  encoders: string[];
  acceleration: string[];
  graphics: string[];
  memory_bytes: number;
  platform: string;
  architecture: string;
}

/** Each value is null when the volume could not be measured. */
export interface DiskSpace {
  free_bytes: number | null;
  total_bytes: number | null;
}

/** A media-library item as the client hands it to the screens. */
export interface MediaAsset extends JsonObject {
  id: string;
  kind: string;
  name?: string;
  durationMs: number | null;
  sizeBytes: number | null;
  created_at: string | null;
}

export interface MediaPage {
  assets: MediaAsset[];
  next_cursor: string | null;
  counts: { all: number; recent: number; favorites: number };
  folders: MediaFolder[];
}

export interface MediaFolder {
  id: string;
  name: string;
  fixed?: boolean;
}

export interface MediaQuery {
  purpose?: "timeline" | "run";
  cursor?: string | null;
  query?: string;
  filter?: "all" | "recent" | "favorites" | null;
  folder?: string | null;
  sort?: "latest" | "oldest" | "name" | null;
}

/** A video recording of the media library as the library picker shows it. */
export interface LibraryRecording {
  id: string;
  state: "fetching" | "preparing" | "ready";
  name: string;
  duration_ms: number | null;
  width: number | null;
  height: number | null;
  size_bytes: number | null;
  /** A thumbnail sprite's URL, or null. */
  thumbnails_url: string | null;
  thumbnail_columns: number | null;
  thumbnail_rows: number | null;
  created_at: string | null;
  favorited: boolean;
  frame_rate: number | null;
  video_codec: string | null;
}

export interface LibraryPage {
  assets: LibraryRecording[];
  next_cursor: string | null;
  counts: { all: number; recent: number; favorites: number };
  folders: MediaFolder[];
}

/** What the engine says of a local file before a project takes it. */
export interface SourceInspection {
  duration_ms: number | null;
  frame_rate: number | null;
  /** Why the engine will not take the file, or null. */
  refused: string | null;
}

/** What the downloader lists of a link. */
export interface LinkListing extends JsonObject {
  title: string;
  duration_ms: number | null;
  source: string;
  url: string;
  categories: string[];
  tags: string[];
  filesize_approx: number | null;
  frame_rate: number | null;
  chapters: { title: string; start_ms: number; end_ms: number }[];
}

/** A brand-kit document as the store answers it: every field present after normalisation. */
export interface BrandKit extends JsonObject {
  id: number;
  name: string;
  is_default: boolean;
  caption_style: string | null;
  highlight: string | null;
  text: string | null;
  outline: string | null;
  uppercase: boolean | null;
  scale: number | null;
  logo_uuid: string | null;
  logo_name: string | null;
  /** Present once a logo file was saved with the kit. */
  logo_path?: string;
  logo_url: string | null;
  logo_corner: string | null;
  logo_scale: number;
  logo_opacity: number;
  music_uuid: string | null;
  music_name: string | null;
  /** Present once a music file was saved with the kit. */
  music_path?: string;
  music_gain: number;
  ducking: boolean;
  hook_card: boolean;
  hook_seconds: number;
  projects_count: number;
  has_music: boolean;
}

/** The limits of a kit's files, in KB. */
export interface BrandKitLimits {
  logo_kb: number;
  music_kb: number;
}

/** A page of kits, with the choices a kit may take. */
export interface BrandKitPage extends JsonObject {
  assets: BrandKit[];
  next_cursor: string | null;
  caption_styles?: string[];
  corners?: string[];
  limits?: BrandKitLimits;
}

/** A template document as the store answers it. */
export interface Template extends JsonObject {
  id: string;
  name: string;
  description?: string | null;
  /** Absent: filed under "custom". */
  category?: string | null;
  platforms?: string[];
  /** The options it decides, as they were last saved. */
  options?: JsonObject | null;
  caption_style?: string | null;
  brand_kit_id?: number | null;
  built_in?: boolean;
  included?: string[];
}

/** How many templates match the query: `all`, and one count per category. */
export type TemplateCounts = Record<string, number>;

export interface TemplatePage extends JsonObject {
  assets: Template[];
  next_cursor: string | null;
  counts?: TemplateCounts;
}

export interface ShownTemplate {
  template: Template;
  related: Template[];
}

/** One stored file of a kit to copy out for a run. */
export interface BrandFile {
  collection: "logo" | "music";
  uuid: string;
  name: string;
}

/** The local paths of the prepared files, by collection. */
export interface PreparedBrandFiles {
  logo?: string;
  music?: string;
}

export interface ExportSettings extends JsonObject {
  watermark?: boolean;
  range_start_ms?: number;
  range_end_ms?: number;
}

export interface ExportedClips {
  directory: string;
  clips: { rank: number; path: string; bytes: number; encoded: boolean }[];
  bytes: number;
}

export interface VocabularyEntry {
  id: string;
  heard: string;
  meant: string;
}

export interface RecoveryPoint {
  kind: "current" | "backup" | "checkpoint";
  at_ms: number;
  name: string;
  clips: number;
  job: JobState;
}

export interface Subject {
  x: number;
  y: number;
  width: number;
  height: number;
  confidence: number;
}

// Event payloads; the project is named under the key of its kind of event.
export interface JobProgressEvent {
  [PAYLOAD_KEYS.jobProject]: string;
  state: JobState;
  progress: number;
  provisional: boolean;
}

export interface JobPreviewEvent extends JsonObject {
  [PAYLOAD_KEYS.jobProject]: string;
  rank: number;
  path: string;
}

export interface JobDownloadEvent {
  [PAYLOAD_KEYS.jobProject]: string;
  downloaded: number;
  total: number | null;
  fraction: number | null;
}

export interface ModelDownloadEvent {
  model: string;
  bytes: number;
  total: number | null;
}

export interface ClipProgressEvent {
  [PAYLOAD_KEYS.clipWorkProject]: string;
  rank: number;
  fraction: number;
}

export interface ExportProgressEvent {
  [PAYLOAD_KEYS.clipWorkProject]: string;
  fraction: number;
}
