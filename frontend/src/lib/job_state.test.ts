import { afterEach, describe, expect, it } from "vitest";
import { removeHost } from "../testing/fake_host";
import {
  blended_progress,
  isTerminal,
  jobStage,
  project_progress,
  projectRow,
  stateLabel,
  stateTone,
  type BlendInput,
} from "./job_state";
import { format_percent } from "./format";
import type { JobSummary, LibraryRow } from "./types";

afterEach(removeHost);

it.each([
  ["fetching", "fetch", false, "Fetching", "progress"],
  ["fetch_failed", null, true, "Could not fetch", "destructive"],
  ["queued", "analyze", false, "Queued", "neutral"],
  ["validating", "analyze", false, "Validating", "progress"],
  ["normalizing", "analyze", false, "Normalising", "progress"],
  ["analyzing_audio", "analyze", false, "Analysing audio", "progress"],
  ["analyzing_video", "analyze", false, "Analysing video", "progress"],
  ["transcribing", "analyze", false, "Transcribing", "progress"],
  ["tracking_faces", "analyze", false, "Tracking faces", "progress"],
  ["selecting_clips", "generate", false, "Choosing clips", "progress"],
  ["rendering", "finalize", false, "Rendering", "progress"],
  ["completed", null, true, "Completed", "success"],
  ["failed", null, true, "Failed", "destructive"],
  ["cancelled", null, true, "Stopped", "neutral"],
  ["waiting_for_disk", null, false, "waiting for disk", "progress"],
  ["constructor", null, false, "constructor", "progress"],
])("%s: stage %s, terminal %s, %j, %s", (state, stage, terminal, label, tone) => {
  expect([jobStage(state), isTerminal(state), stateLabel(state), stateTone(state)]).toEqual([
    stage,
    terminal,
    label,
    tone,
  ]);
});

describe("blended_progress", () => {
  const base: BlendInput = {
    download_started: true,
    download_fraction: null,
    download_elapsed_ms: null,
    download_done: false,
    processing_fraction: null,
    expected_processing_ms: null,
  };
  it.each<[string, Partial<BlendInput>, number | null]>([
    ["no download: the processing fraction", { download_started: false, processing_fraction: 0.4 }, 0.4],
    ["no download and nothing known", { download_started: false }, null],
    ["downloading without a fraction", {}, null],
    ["downloading half, run time unknown", { download_fraction: 0.5, download_elapsed_ms: 10_000 }, 0.125],
    ["downloading half after 10 s of a 90 s run", { download_fraction: 0.5, download_elapsed_ms: 10_000, expected_processing_ms: 90_000 }, 10 / 110],
    ["download at 0", { download_fraction: 0, download_elapsed_ms: 10_000, expected_processing_ms: 90_000 }, 0],
    ["download with no time yet", { download_fraction: 0.3, expected_processing_ms: 90_000 }, 0],
    ["download fraction beyond 1", { download_fraction: 1.4, download_elapsed_ms: 10_000, expected_processing_ms: 90_000 }, 0.1],
    ["a zero run time counts as unknown", { download_fraction: 1, download_elapsed_ms: 10_000, expected_processing_ms: 0 }, 0.25],
    ["download done after 10 s, run not begun", { download_done: true, download_elapsed_ms: 10_000, expected_processing_ms: 90_000 }, 0.1],
    ["download done, run half way", { download_done: true, download_elapsed_ms: 10_000, expected_processing_ms: 90_000, processing_fraction: 0.5 }, 0.55],
    ["download done, run time unknown", { download_done: true, download_elapsed_ms: 10_000, processing_fraction: 0.5 }, 0.625],
    ["download done, run over full", { download_done: true, download_elapsed_ms: 10_000, expected_processing_ms: 90_000, processing_fraction: 2 }, 1],
    ["negative elapsed time counts as 0", { download_done: true, download_elapsed_ms: -50, expected_processing_ms: 90_000, processing_fraction: 0.5 }, 0.5],
  ])("%s", (_, input, expected) => {
    const result = blended_progress({ ...base, ...input });
    if (expected === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(expected, 10);
  });
});

describe("project_progress", () => {
  const now = 1_000_000;
  const job = (over: Partial<JobSummary>): JobSummary => ({ state: "queued", ...over });
  it.each<[string, JobSummary, number | null | undefined, number | null | undefined, number | null]>([
    ["a failed job has made nothing, whatever it stored", job({ state: "failed", progress: 0.3, fetch_ms: 5 }), 0.9, 0.9, 0],
    ["a stopped job", job({ state: "cancelled", progress: 0.6 }), null, null, 0],
    ["a completed job without progress is whole", job({ state: "completed" }), null, 0.2, 1],
    ["a running job without live or stored progress: its state's place", job({ state: "transcribing" }), null, null, 4 / 8],
    ["validating is the start of the run", job({ state: "validating" }), null, null, 0],
    ["rendering is the last eighth", job({ state: "rendering" }), null, null, 7 / 8],
    ["a state outside the run", job({ state: "waiting_for_disk" }), null, null, 0],
    ["fetch half done after 20 s of a 60 s run: 20%",
      job({ state: "queued", fetch_started_at_ms: now - 20_000, expected_run_ms: 60_000 }), 0.5, null, 0.2],
    ["fetched in 30 s of a 90 s run, run half way: 62.5%",
      job({ state: "transcribing", fetch_started_at_ms: 1, fetch_ms: 30_000, expected_run_ms: 90_000 }), null, 0.5, 0.625],
    ["a queued project not fetched: nothing yet", job({ state: "queued", expected_run_ms: 60_000 }), null, null, null],
    ["a queued local project", job({ state: "queued", progress: 0.7 }), null, 0.5, null],
    ["a running local project, live fraction", job({ state: "transcribing", progress: 0.2 }), null, 0.5, 0.5],
    ["a running local project, its own fraction", job({ state: "transcribing", progress: 0.2 }), null, null, 0.2],
    ["a link downloading, elapsed from its start",
      job({ state: "queued", fetch_started_at_ms: now - 10_000, expected_run_ms: 90_000 }), 0.5, null, 10 / 110],
    ["a link downloaded, still queued",
      job({ state: "queued", fetch_started_at_ms: 1, fetch_ms: 10_000, expected_run_ms: 90_000, progress: 0.9 }), null, 0.9, 0.1],
    ["a link downloaded and running",
      job({ state: "rendering", fetch_started_at_ms: 1, fetch_ms: 10_000, expected_run_ms: 90_000 }), null, 0.5, 0.55],
  ])("%s", (_, summary, download, processing, expected) => {
    const result = project_progress(summary, download, processing, now);
    if (expected === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(expected, 10);
  });
});

describe("projectRow", () => {
  const row: LibraryRow = {
    id: "p1",
    name: "Interview",
    created_at_ms: 42,
    preset: "podcast",
    source_site: "example",
    source_url: "https://v.example/1",
    clips_count: 3,
    cover_path: "/data/jobs/p1/cover 1.jpg",
    job: { state: "transcribing", progress: 0.4, source_duration_ms: 600_000 },
  };

  it("shows a library row with its cover URL and duration", () => {
    expect(projectRow(row, {})).toEqual({
      id: "p1",
      name: "Interview",
      clips_count: 3,
      state: "transcribing",
      progress: 0.4,
      created_at_ms: 42,
      preset: "podcast",
      source_site: "example",
      duration_ms: 600_000,
      cover_url: "asset://localhost//data/jobs/p1/cover%201.jpg",
    });
  });

  it.each<[string, Record<string, number | null>, string, number]>([
    ["a live download fraction", { p1: 0.5 }, "fetching", 0.125],
    ["a download of unknown size", { p1: null }, "fetching", 0],
    ["another project's download", { p2: 0.5 }, "queued", 0],
  ])("with %s", (_, downloads, state, progress) => {
    const queued = { ...row, job: { state: "queued", fetch_started_at_ms: 1 } };
    expect(projectRow(queued, downloads, 1)).toMatchObject({ state, progress });
  });

  it.each([
    [0, null],
    [undefined, null],
  ])("a source duration of %s is no duration", (source_duration_ms, duration) => {
    const r = projectRow({ ...row, cover_path: null, job: { state: "completed", source_duration_ms } }, {});
    expect([r.duration_ms, r.cover_url, r.progress]).toEqual([duration, null, 1]);
  });
});

describe("the percentage a row shows", () => {
  const now = 1_000_000;
  const row = (job: JobSummary): LibraryRow => ({
    id: "p1",
    name: "Talk",
    created_at_ms: 1,
    preset: "podcast",
    source_site: null,
    source_url: "https://v.example/1",
    clips_count: 0,
    cover_path: null,
    job,
  });
  it.each<[string, JobSummary, Record<string, number | null>, string, string]>([
    ["fetching half way, 20 s into a 60 s run", { state: "queued", fetch_started_at_ms: now - 20_000, expected_run_ms: 60_000 }, { p1: 0.5 }, "fetching", "20%"],
    ["fetched, run half way (live state from the list)", { state: "transcribing", fetch_started_at_ms: 1, fetch_ms: 30_000, expected_run_ms: 90_000, progress: 0.5 }, {}, "transcribing", "63%"],
    ["queued, not fetched", { state: "queued", expected_run_ms: 60_000 }, {}, "queued", "0%"],
  ])("%s", (_, job, downloads, state, shown) => {
    const r = projectRow(row(job), downloads, now);
    expect([r.state, format_percent(r.progress)]).toEqual([state, shown]);
  });
});
