import { afterEach, describe, expect, it } from "vitest";
import { answering, ok } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { exportSettings, firstChoice, loadPickable, resultLines, resultTitle, withoutRepeats } from "./exports";

afterEach(removeHost);

it.each([
  ["master", { container: "mp4", video_codec: "h264", copy_audio: true }],
  ["youtube", { container: "mp4", video_codec: "h264", height: 1080, quality: 63 }],
  ["tiktok", { container: "mp4", video_codec: "h264", height: 1080, frame_rate: 30, video_bitrate: 10_000 }],
  ["web", { container: "webm", video_codec: "vp9", height: 1080, quality: 38 }],
] as const)("the %s preset's settings", (id, settings) => {
  expect(exportSettings(id, true, false)).toEqual({ ...settings, captions: true, watermark: false });
});

it("the result lists each file by name, saying which were already made", () => {
  const result = {
    directory: "/out",
    bytes: 3 * 1024 * 1024,
    clips: [
      { rank: 1, path: "/out/clip-1.mp4", bytes: 2 * 1024 * 1024, encoded: true },
      { rank: 2, path: "/out/clip-2.mp4", bytes: 1024 * 1024, encoded: false },
    ],
  };
  expect(resultTitle(result)).toBe("Ready \u00b7 2 clips \u00b7 3.0 MB");
  expect(resultLines(result).map((l) => [l.name, l.facts])).toEqual([
    ["clip-1.mp4", "2.0 MB"],
    ["clip-2.mp4", "1.0 MB \u00b7 already made"],
  ]);
});

describe("the project picker", () => {
  const row = (id: string, clips = 2) => ({ id, name: `Project ${id}`, clips_count: clips, job: { state: "completed" } });

  it("pages projects with clips by 20, the cursor being the page number", async () => {
    const host = fakeHost(
      answering({ list_projects_page: ({ asked }) => ({ value: { projects: [row(`p${(asked as { page: number }).page}`)], total: 41, counts: {} } }) }),
    );
    const pages = [];
    let cursor: string | null = null;
    do {
      const page = await loadPickable({ cursor, query: "talk" });
      pages.push(page.assets[0].id);
      cursor = page.next_cursor;
    } while (cursor !== null);
    expect(pages).toEqual(["p0", "p1", "p2"]);
    expect(host.sent[1].args).toEqual({
      asked: { tab: "all", query: "talk", sort: "latest", page: 1, per_page: 20, with_clips: true },
    });
  });

  it("an answer that fills the last page exactly ends the list", async () => {
    fakeHost(answering({ list_projects_page: ok({ projects: [row("a", 4)], total: 20, counts: {} }) }));
    expect(await loadPickable({ cursor: null, query: "" })).toEqual({
      assets: [{ id: "a", name: "Project a", clips: 4 }],
      next_cursor: null,
    });
  });

  it("drops repeats across pages and chooses the first project only when nothing is chosen or searched", () => {
    const a = { id: "a", name: "A", clips: 1 };
    const b = { id: "b", name: "B", clips: 3 };
    expect(withoutRepeats([a, b, a, b])).toEqual([a, b]);
    expect([firstChoice(null, "", [a, b]), firstChoice(b, "", [a, b]), firstChoice(null, "x", [a]), firstChoice(null, "", [])]).toEqual([
      a,
      null,
      null,
      null,
    ]);
  });
});
