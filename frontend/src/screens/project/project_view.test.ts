import { afterEach, describe, expect, it } from "vitest";
import { removeHost } from "../../testing/fake_host";
import type { Project } from "../../lib/types";
import {
  cover_url,
  deleteQuestion,
  drawingRestMs,
  paceStart,
  type SeenProgress,
  elapsedHint,
  headerActions,
  moreActions,
  nothing_found,
  siteOf,
  stageSentence,
  statusBox,
  steps,
} from "./project_view";

afterEach(removeHost);

interface ProgressRun {
  ended_at_ms: number;
  told: [number, string, number, boolean][];
}
const progressRuns = Object.entries(
  import.meta.glob("../../../../testdata/progress_runs/*/progress.json", { import: "default", eager: true }) as Record<
    string,
    ProgressRun
  >,
).map(([path, run]) => ({ name: path.split("/").at(-2) ?? path, run }));

const project = (over: Partial<Project> = {}, state = "completed"): Project => ({
  id: "p1",
  name: "Talk",
  source_path: "/videos/talk.mp4",
  source_url: null,
  created_at_ms: 1,
  job: { state },
  clips: [],
  ...over,
});

const LINKED = { source_url: "https://youtu.be/x", source_path: "/data/sources/x.mp4" };
const REMOVED = { ...LINKED, source_removed_at_ms: 5 };
const MISSING = { ...LINKED, source_path: "" };

describe("the actions for each state", () => {
  it.each<[string, Partial<Project>, string, boolean, string[], string[]]>([
    ["running", {}, "transcribing", false, ["stop"], ["show-video"]],
    ["queued", {}, "queued", false, ["stop"], ["show-video"]],
    ["fetching, though stored as failed", LINKED, "failed", true, ["stop"], ["copy-link", "show-video"]],
    ["completed local", {}, "completed", false, ["delete"], ["show-video"]],
    ["failed local", {}, "failed", false, ["run-again", "delete"], ["show-video"]],
    ["stopped local", {}, "cancelled", false, ["run-again", "delete"], ["show-video"]],
    ["completed link", LINKED, "completed", false, ["remove-video", "delete"], ["copy-link", "show-video"]],
    ["completed link, video removed", REMOVED, "completed", false, ["delete"], ["copy-link"]],
    ["failed link, file missing", MISSING, "failed", false, ["fetch-and-run-again", "delete"], ["copy-link"]],
    ["failed link, file present", LINKED, "failed", false, ["run-again", "remove-video", "delete"], ["copy-link", "show-video"]],
  ])("%s", (_, over, state, fetching, actions, more) => {
    const p = project(over, state);
    expect([headerActions(p, fetching), moreActions(p)]).toEqual([actions, more]);
  });
});

describe("while it runs", () => {
  it.each<[string, boolean, string, string]>([
    ["queued", true, "Fetching from YouTube\u2026", "Processing starts on its own once the video is here."],
    ["queued", false, "Waiting for a worker\u2026", "Processing starts as soon as a worker picks this run up."],
    ["transcribing", false, "Finding the best moments\u2026", "How long it takes depends on the length of the video."],
    ["selecting_clips", false, "Choosing your clips\u2026", "How long it takes depends on the length of the video."],
    ["rendering", false, "Rendering your clips\u2026", "How long it takes depends on the length of the video."],
  ])("the status box for %s (fetching %s)", (state, fetching, title, text) => {
    expect(statusBox(state, fetching, "YouTube")).toEqual({ title, text });
  });

  it.each([
    ["fetching", "Fetching the video from https://v.example/1. Analysis starts on its own once it is here."],
    ["queued", "Queued for the next free worker. Nothing is lost while it waits."],
    ["analyzing_audio", "Listening for the loud, lively and quiet parts\u2026"],
    ["rendering", "Framing, captioning and rendering each clip\u2026"],
    ["waiting_for_disk", "Working through the video\u2026"],
  ])("the stage sentence of %s", (state, sentence) => {
    expect(stageSentence(state, "https://v.example/1")).toBe(sentence);
  });

  it.each<[string, { at_ms: number; progress: number } | null, { at_ms: number; progress: number } | null, number | null]>([
    ["nothing seen while drawing", null, null, null],
    ["the drawing only just seen", { at_ms: 0, progress: 0.9 }, { at_ms: 2000, progress: 0.95 }, null],
    ["the drawing not moving yet", { at_ms: 0, progress: 0.9 }, { at_ms: 20_000, progress: 0.901 }, null],
    ["at the drawing's own pace", { at_ms: 0, progress: 0.9 }, { at_ms: 10_000, progress: 0.95 }, 10_000],
    ["at 99 % a second is left", { at_ms: 0, progress: 0.89 }, { at_ms: 10_000, progress: 0.99 }, 1000],
    ["past the end nothing is left", { at_ms: 0, progress: 0.9 }, { at_ms: 10_000, progress: 1.02 }, 0],
  ])("the time left drawing: %s", (_, first, latest, rest) => {
    const left = drawingRestMs(first, latest);
    if (rest === null) expect(left).toBeNull();
    else expect(left).toBeCloseTo(rest, 6);
  });

  // A second pass's drawing as the ring shows it (from 96.25 %), a second apart: clips drawn
  // ahead taken at the start, then the rest drawn at their own pace. From when the hint first
  // tells a time, it is within half of the time really left, every second.
  it.each<[string, number[]]>([
    ["clips drawn ahead taken at the start", [0.9625, 0.985, ...Array.from({ length: 28 }, (_, i) => 0.985 + (0.015 * (i + 1)) / 28)]],
    ["clips drawn ahead taken a few at a time", [0.9625, 0.975, 0.985, 0.99, ...Array.from({ length: 24 }, (_, i) => 0.99 + (0.01 * (i + 1)) / 24)]],
    ["a steady drawing", Array.from({ length: 31 }, (_, i) => 0.9625 + (0.0375 * i) / 30)],
  ])("the time left drawing follows a run: %s", (_, series) => {
    const end_ms = (series.length - 1) * 1000;
    let first: SeenProgress | null = null, previous: SeenProgress | null = null, told = 0;
    series.forEach((progress, i) => {
      const latest = { at_ms: i * 1000, progress };
      first = paceStart(first, previous, latest);
      previous = latest;
      const left = drawingRestMs(first, latest);
      if (left === null || i === series.length - 1) return;
      told += 1;
      const really = end_ms - latest.at_ms;
      expect(left, `at ${i} s`).toBeGreaterThanOrEqual(really * 0.5);
      expect(left, `at ${i} s`).toBeLessThanOrEqual(really * 1.5);
    });
    expect(told).toBeGreaterThan(10);
  });

  // Real runs as the shell told them (testdata/progress_runs/, pinned by the back end's tests),
  // replayed as the project screen takes them: the pace from the full pass's drawing, the time
  // left read every second and at every event. Each time told, while a second or more is really
  // left, is within half of it.
  it.each(progressRuns)("the time left drawing follows the real run $name", ({ run }) => {
    let first: SeenProgress | null = null, previous: SeenProgress | null = null, told = 0;
    run.told.forEach(([at_ms, state, progress, provisional], i) => {
      if (state !== "rendering" || provisional) {
        first = previous = null;
        return;
      }
      if (previous?.progress !== progress) {
        const latest = { at_ms, progress };
        first = paceStart(first, previous, latest);
        previous = latest;
      }
      const next_ms = run.told[i + 1]?.[0] ?? run.ended_at_ms;
      for (let now_ms = at_ms; now_ms < next_ms; now_ms += 1000) {
        const left = drawingRestMs(first, { at_ms: now_ms, progress });
        const really = run.ended_at_ms - now_ms;
        if (left === null || really < 1000) continue;
        told += 1;
        expect(left, `at ${now_ms} ms`).toBeGreaterThanOrEqual(really * 0.5);
        expect(left, `at ${now_ms} ms`).toBeLessThanOrEqual(really * 1.5);
      }
    });
    expect(told).toBeGreaterThan(10);
  });

  it("the elapsed hint tells the time left once there is a pace", () => {
    expect(elapsedHint(null)).toBe("How long it has been working. There is nothing yet to estimate the rest from.");
    expect(elapsedHint(42_000)).toBe("How long it has been working. About 42s more, at the pace the clips are being drawn.");
    expect(elapsedHint(1_000)).toBe("How long it has been working. About 1s more, at the pace the clips are being drawn.");
    for (const rest of [0, 400, 999])
      expect(elapsedHint(rest)).toBe("How long it has been working. Almost done: the last clip is being put in place.");
  });

  it.each<[string, boolean, string[]]>([
    ["fetching", true, ["in progress", "to come", "to come", "to come"]],
    ["transcribing", false, ["done", "in progress", "to come", "to come"]],
    ["selecting_clips", false, ["done", "done", "in progress", "to come"]],
    ["rendering", false, ["done", "done", "done", "in progress"]],
    ["completed", false, ["done", "done", "done", "done"]],
    ["failed", false, ["to come", "to come", "to come", "to come"]],
  ])("the steps at %s", (state, linked, statuses) => {
    const shown = steps(state, linked);
    expect(shown.map((s) => s.status)).toEqual(statuses);
    expect(shown[0].label).toBe(linked ? "Fetch video" : "Import video");
  });
});

describe("the nothing-found texts", () => {
  const PRESETS_LIST =
    "The Gaming, Music, Sports, Film & Animation and Pets & Animals presets score what is on screen as well";
  it.each<[string | null, string, string, string]>([
    ["no_speech", "music", "Nobody speaks in this recording.", "This run came from before they did. Add this video again to have it looked at that way."],
    ["no_speech", "podcast", "Nobody speaks in this recording.", "Add this video again under whichever of those fits it to try."],
    ["untranscribed", "podcast", "Nothing in the picture or the sound stood out.", "with transcription on, or name the clip times yourself."],
    ["nothing_on_screen", "sports", "Nothing on screen carried a clip.", "and the Sports preset scored the picture instead"],
    [null, "podcast", "Nothing here scored well enough to cut.", "There is speech, but no stretch of it made a clip worth posting."],
  ])("%s for %s", (reason, preset, title, part) => {
    const found = nothing_found(reason, preset);
    expect(found.title).toBe(title);
    expect(found.lines.join(" ")).toContain(part);
    if (reason === "no_speech") expect(found.lines[1]).toContain(PRESETS_LIST);
  });
});

describe("the delete question promises no copy elsewhere", () => {
  it.each<[Partial<Project>, string]>([
    [{}, "Your own recording is left where it is."],
    [LINKED, "The video it downloaded goes too."],
    [REMOVED, "Its downloaded video is already gone."],
  ])("%j", (over, middle) => {
    const question = deleteQuestion(project({ ...over, clips: [{ rank: 1 }, { rank: 1 }] }));
    expect(question).toBe(`Delete "Talk" and its 2 clip files? ${middle}`);
    expect(question).not.toMatch(/account/i);
  });
});

it.each<[Partial<Project>, string | null]>([
  [{ poster_path: "/p/poster.jpg" }, "asset://localhost//p/poster.jpg"],
  [{ clips: [{ rank: 1, cover_path: "/c/1.jpg", rendered_at_ms: 7 }] }, "asset://localhost//c/1.jpg?v=7-0"],
  [{ clips: [{ rank: 1 }] }, null],
])("the cover of %j", (over, url) => {
  expect(cover_url(project(over))).toBe(url);
});

it.each([
  ["www.YouTube.com", "YouTube", true],
  ["m.youtube.com", "YouTube", true],
  ["youtu.be", "YouTube", true],
  ["fb.watch", "Facebook", true],
  ["notyoutube.com", "notyoutube.com", false],
  ["Example Video", "Example Video", false],
])("the site %s", (raw, name, known) => {
  expect(siteOf(raw)).toEqual({ name, known });
  expect(siteOf("  ")).toBeNull();
});
