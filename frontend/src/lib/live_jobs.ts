// The live state of running jobs, kept per project from the back end's events, and the bookkeeping
// that decides when the lists must reload.
import { format_count } from "./format";
import type { DownloadFractions } from "./job_state";
import type { JobDownloadEvent, JobPreviewEvent, JobProgressEvent, JobState, Project } from "./types";

export interface LiveProgress {
  progress: number;
  provisional: boolean;
}

export interface LiveJobs {
  downloads: DownloadFractions;
  progress: Record<string, LiveProgress>;
  previews: Record<string, JobPreviewEvent>;
}

export const NO_LIVE_JOBS: LiveJobs = { downloads: {}, progress: {}, previews: {} };

function without<V>(map: Record<string, V>, id: string): Record<string, V> {
  if (!Object.hasOwn(map, id)) return map;
  const copy = { ...map };
  delete copy[id];
  return copy;
}

/** What the shell remembers to decide when a job's change must reload the lists. */
export class JobBook {
  private readonly last_state = new Map<string, JobState>();
  private readonly downloading = new Set<string>();

  /** A progress event: true when the job's state changed since the last one seen. */
  progressed(event: JobProgressEvent): boolean {
    this.downloading.delete(event.project_id);
    if (this.last_state.get(event.project_id) === event.state) return false;
    this.last_state.set(event.project_id, event.state);
    return true;
  }

  /** A download event: true for the first one of the project. */
  downloaded(event: JobDownloadEvent): boolean {
    if (this.downloading.has(event.project_id)) return false;
    this.downloading.add(event.project_id);
    return true;
  }

  finished(id: string): void {
    this.last_state.delete(id);
    this.downloading.delete(id);
  }
}

export function withProgress(live: LiveJobs, event: JobProgressEvent): LiveJobs {
  return {
    ...live,
    downloads: without(live.downloads, event.project_id),
    progress: { ...live.progress, [event.project_id]: { progress: event.progress, provisional: event.provisional } },
  };
}

export function withDownload(live: LiveJobs, event: JobDownloadEvent): LiveJobs {
  return { ...live, downloads: { ...live.downloads, [event.project_id]: event.fraction ?? null } };
}

export function withPreview(live: LiveJobs, event: JobPreviewEvent): LiveJobs {
  return { ...live, previews: { ...live.previews, [event.project_id]: event } };
}

export function withoutProject(live: LiveJobs, id: string): LiveJobs {
  return {
    downloads: without(live.downloads, id),
    progress: without(live.progress, id),
    previews: without(live.previews, id),
  };
}

export interface FinishedToast {
  type: "success" | "error";
  message: string;
  description: string;
}

export const NO_REASON = "The engine did not say why.";

/** The toast for a finished run: one clip per distinct rank, whatever its shapes. */
export function finishedToast(project: Project): FinishedToast {
  if (project.job?.state === "completed") {
    const count = new Set((project.clips ?? []).map((clip) => clip.rank)).size;
    return {
      type: "success",
      message: `${project.name} is ready`,
      description: `${format_count(count, "clip")} to review.`,
    };
  }
  return {
    type: "error",
    message: `${project.name} did not finish`,
    description: project.job?.failure_reason || NO_REASON,
  };
}
