// Job states as the screens show them: stage, label and tone; the progress of a project's bar; the
// project row of the lists.
import { local_file_url } from "./bridge/bridge";
import type { JobState, JobSummary, LibraryRow } from "./types";

export const STAGES = ["fetch", "analyze", "generate", "finalize"] as const;
export type Stage = (typeof STAGES)[number];

const STAGE_OF: Record<string, Stage> = {
  fetching: "fetch",
  queued: "analyze",
  validating: "analyze",
  normalizing: "analyze",
  analyzing_audio: "analyze",
  analyzing_video: "analyze",
  transcribing: "analyze",
  tracking_faces: "analyze",
  selecting_clips: "generate",
  rendering: "finalize",
};

/** The stage a state belongs to, or null for a state outside the four stages. */
export function jobStage(state: JobState): Stage | null {
  return Object.hasOwn(STAGE_OF, state) ? STAGE_OF[state] : null;
}

const TERMINAL = new Set(["completed", "failed", "cancelled", "fetch_failed"]);

export const isTerminal = (state: JobState): boolean => TERMINAL.has(state);
export const isActive = (state: JobState): boolean => !isTerminal(state);

const LABELS: Record<string, string> = {
  fetching: "Fetching",
  fetch_failed: "Could not fetch",
  queued: "Queued",
  validating: "Validating",
  normalizing: "Normalising",
  analyzing_audio: "Analysing audio",
  analyzing_video: "Analysing video",
  transcribing: "Transcribing",
  tracking_faces: "Tracking faces",
  selecting_clips: "Choosing clips",
  rendering: "Rendering",
  completed: "Completed",
  failed: "Failed",
  cancelled: "Stopped",
};

export function stateLabel(state: JobState): string {
  return Object.hasOwn(LABELS, state) ? LABELS[state] : state.replaceAll("_", " ");
}

export type Tone = "success" | "destructive" | "neutral" | "progress";

export function stateTone(state: JobState): Tone {
  switch (state) {
    case "completed":
      return "success";
    case "failed":
    case "fetch_failed":
      return "destructive";
    case "cancelled":
    case "queued":
      return "neutral";
    default:
      return "progress";
  }
}

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export interface BlendInput {
  /** Whether the source download has started. */
  download_started: boolean;
  download_fraction: number | null;
  download_elapsed_ms: number | null;
  download_done: boolean;
  processing_fraction: number | null;
  expected_processing_ms: number | null;
}

// Share of the bar given to the download when the processing time is not known.
const DOWNLOAD_SHARE = 0.25;

/** One bar for downloading the source and then processing it; null when nothing is known yet. */
export function blended_progress(input: BlendInput): number | null {
  if (!input.download_started) return input.processing_fraction;
  const elapsed = Math.max(0, input.download_elapsed_ms ?? 0);
  const expected = input.expected_processing_ms !== null && input.expected_processing_ms > 0
    ? input.expected_processing_ms
    : null;
  if (!input.download_done) {
    if (input.download_fraction === null) return null;
    const fraction = clamp01(input.download_fraction);
    if (expected === null) return DOWNLOAD_SHARE * fraction;
    if (fraction === 0 || elapsed === 0) return 0;
    return elapsed / (elapsed / fraction + expected);
  }
  const share = expected === null ? DOWNLOAD_SHARE : elapsed / (elapsed + expected);
  return share + (1 - share) * clamp01(input.processing_fraction ?? 0);
}

const FINISHED = new Set(["completed", "failed", "cancelled"]);

// The running states in the order a run goes through them.
const RUN_ORDER = [
  "validating",
  "normalizing",
  "analyzing_audio",
  "analyzing_video",
  "transcribing",
  "tracking_faces",
  "selecting_clips",
  "rendering",
];

/**
 * How far the job itself says it got: all of it when completed, nothing when failed or stopped,
 * its stored fraction when it has one, else how far its state is along the run.
 */
export function ownProgress(job: JobSummary): number {
  if (job.state === "completed") return 1;
  if (job.state === "failed" || job.state === "cancelled") return 0;
  if (typeof job.progress === "number" && Number.isFinite(job.progress)) return job.progress;
  const at = RUN_ORDER.indexOf(job.state);
  return at < 0 ? 0 : at / RUN_ORDER.length;
}

/** The bar of one project from its job summary and the live fractions of the events. */
export function project_progress(
  job: JobSummary,
  live_download: number | null | undefined,
  live_processing: number | null | undefined,
  now_ms: number = Date.now(),
): number | null {
  if (FINISHED.has(job.state)) return ownProgress(job);
  const started = job.fetch_started_at_ms != null;
  const done = job.fetch_ms != null;
  const elapsed = done ? job.fetch_ms! : started ? now_ms - job.fetch_started_at_ms! : null;
  return blended_progress({
    download_started: started,
    download_fraction: done ? 1 : (live_download ?? null),
    download_elapsed_ms: elapsed,
    download_done: done,
    processing_fraction: job.state === "queued" ? null : (live_processing ?? ownProgress(job)),
    expected_processing_ms: job.expected_run_ms ?? null,
  });
}

/** A project as the Dashboard and the project lists show it. */
export interface ProjectRow {
  id: string;
  name: string;
  clips_count: number;
  state: JobState;
  progress: number;
  created_at_ms: number;
  preset: string;
  source_site: string | null;
  duration_ms: number | null;
  cover_url: string | null;
}

/** Live download fractions by project id; a present key means the source is being fetched. */
export type DownloadFractions = Record<string, number | null>;

export function projectRow(row: LibraryRow, downloads: DownloadFractions, now_ms: number = Date.now()): ProjectRow {
  const downloading = Object.hasOwn(downloads, row.id);
  const live = downloading ? downloads[row.id] : null;
  return {
    id: row.id,
    name: row.name,
    clips_count: row.clips_count,
    state: downloading ? "fetching" : row.job.state,
    progress: project_progress(row.job, live, null, now_ms) ?? 0,
    created_at_ms: row.created_at_ms,
    preset: row.preset,
    source_site: row.source_site,
    duration_ms: row.job.source_duration_ms ? row.job.source_duration_ms : null,
    cover_url: row.cover_path ? local_file_url(row.cover_path) : null,
  };
}
