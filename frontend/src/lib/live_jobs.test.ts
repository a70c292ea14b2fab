import { expect, it } from "vitest";
import type { Project } from "./types";
import { finishedToast, NO_LIVE_JOBS, withDownload, withPreview, withProgress, withoutProject } from "./live_jobs";

const project = (state: string, ranks: number[], failure_reason?: string | null): Project => ({
  id: "p",
  name: "Interview",
  source_path: "/v.mp4",
  source_url: null,
  created_at_ms: 0,
  job: { state, failure_reason },
  clips: ranks.map((rank) => ({ rank })),
});

it.each<[string, Project, ReturnType<typeof finishedToast>]>([
  ["clips in several shapes count once per rank", project("completed", [1, 1, 2, 3, 3]), { type: "success", message: "Interview is ready", description: "3 clips to review." }],
  ["one clip", project("completed", [4, 4]), { type: "success", message: "Interview is ready", description: "1 clip to review." }],
  ["no clip", project("completed", []), { type: "success", message: "Interview is ready", description: "0 clips to review." }],
  ["a failure with its reason", project("failed", [], "the engine refused: no audio"), { type: "error", message: "Interview did not finish", description: "the engine refused: no audio" }],
  ["a failure without one", project("failed", [], null), { type: "error", message: "Interview did not finish", description: "The engine did not say why." }],
  ["a stopped run", project("cancelled", [1]), { type: "error", message: "Interview did not finish", description: "The engine did not say why." }],
])("finished toast: %s", (_, p, toast) => {
  expect(finishedToast(p)).toEqual(toast);
});

it("live maps are copied, never changed in place, and a finish forgets every trace of the project", () => {
  const a = withDownload(NO_LIVE_JOBS, { project_id: "a", downloaded: 1, total: null, fraction: null });
  const b = withPreview(a, { project_id: "a", rank: 1, path: "/a.jpg" });
  const c = withProgress(withDownload(b, { project_id: "b", downloaded: 1, total: 2, fraction: 0.5 }), {
    project_id: "a",
    state: "transcribing",
    progress: 0.3,
    provisional: true,
  });
  expect(NO_LIVE_JOBS).toEqual({ downloads: {}, progress: {}, previews: {} });
  expect(a.downloads).toEqual({ a: null });
  expect(c.downloads).toEqual({ b: 0.5 });
  expect(c.progress).toEqual({ a: { progress: 0.3, provisional: true } });
  expect(withoutProject(c, "a")).toEqual({ downloads: { b: 0.5 }, progress: {}, previews: {} });
});
