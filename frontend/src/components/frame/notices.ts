// Notices of finished and failed runs, made from the library digest.
import { format_count } from "../../lib/format";
import type { LibraryRow } from "../../lib/types";
import { NO_REASON } from "../../lib/live_jobs";
import type { Target } from "../../lib/routes";

export interface Notice {
  id: string;
  kind: "run_finished" | "run_failed";
  title: string;
  body: string;
  at: number;
  to: Target;
}

export function makeNotice(row: LibraryRow): Notice {
  const finished = row.job.state === "completed";
  const clips = row.clips_count;
  return {
    id: `run-${row.id}`,
    kind: finished ? "run_finished" : "run_failed",
    title: finished ? `${row.name} is ready` : `Processing failed for ${row.name}`,
    body: finished
      ? clips === 0
        ? "No clips were found"
        : format_count(clips, "clip")
      : row.job.failure_reason || NO_REASON,
    at: row.job.finished_at_ms ?? 0,
    to: { name: "project", id: row.id },
  };
}

/** Unread: nothing was seen yet, or the notice came after the last look. */
export const isUnread = (notice: Notice, seen_at: number | null): boolean => seen_at === null || seen_at < notice.at;
