import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { answering, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { showElement } from "../../testing/intersection";
import { makeShellPlatform, ShellPlatformProvider } from "../../components/frame/platform";
import { ToastLayer } from "../../lib/toasts";
import type { Clip, Project } from "../../lib/types";
import { CAPABILITIES } from "../../testing/answers";
import { ProjectScreen, type ProjectScreenProps } from "./project_screen";
import PROJECT_CSS from "./project.css?raw";

afterEach(() => {
  cleanup();
  removeHost();
  vi.useRealTimers();
});

const settle = () => act(async () => {});

const clip = (rank: number, aspect_ratio: string, over: Partial<Clip> = {}): Clip => ({
  rank,
  aspect_ratio,
  start_ms: 1000 * rank,
  end_ms: 1000 * rank + 8000,
  removed_ms: 0,
  score: 0.8,
  excerpt: "What was said",
  layout: "active_speaker",
  path: `/clips/${rank}-${aspect_ratio.replace(":", "x")}.mp4`,
  cover_path: `/clips/${rank}.jpg`,
  title: `Moment ${rank}`,
  explanation: { contributions: [{ signal: "loudness", score: 0.81 }], warnings: [] },
  verdict: null,
  ...over,
});

const project = (over: Partial<Project> = {}): Project => ({
  id: "p1",
  name: "Standup",
  source_path: "/videos/standup.mp4",
  source_filename: "standup.mp4",
  source_url: null,
  created_at_ms: 1,
  options: { preset: "podcast", caption_style: "spotlight", captions: true, transcribe: true, aspect_ratios: ["1:1", "9:16"], clip_count: 3 },
  job: { state: "completed", source_duration_ms: 60_000 },
  clips: [],
  ...over,
});

function open(p: Project, table: Record<string, Handler> = {}, extra: Partial<ProjectScreenProps> = {}) {
  const host = fakeHost(answering({ recovery_points: ok([]), ...table }));
  const props: ProjectScreenProps = {
    project: p,
    download: undefined,
    live: undefined,
    preview: undefined,
    alerting: false,
    onAlert: vi.fn(),
    onDeleted: vi.fn(),
    onChange: vi.fn(),
    onEdit: vi.fn(),
    onBack: vi.fn(),
    ...extra,
  };
  const platform = makeShellPlatform({ name: "project", id: p.id }, () => {}, CAPABILITIES);
  const view = render(
    <ShellPlatformProvider value={platform}>
      <ProjectScreen {...props} />
      <ToastLayer />
    </ShellPlatformProvider>,
  );
  return { host, props, view, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

describe("while it runs", () => {
  it("shows the stage, the steps, and a ticking elapsed time; only Stop is offered", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "Date"] });
    vi.setSystemTime(100_000);
    const { sent } = open(project({ job: { state: "transcribing", started_at_ms: 95_000 } }), { cancel_job: ok(null) });
    await settle();
    expect(screen.getByTestId("stage-sentence").textContent).toBe("Transcribing what is said\u2026");
    expect(screen.getByRole("listitem", { name: "Analyze content, in progress" })).toBeTruthy();
    expect(screen.getByRole("listitem", { name: "Import video, done" })).toBeTruthy();
    expect(screen.getByTestId("figure-time-elapsed").textContent).toBe("00:00:05");
    act(() => vi.advanceTimersByTime(2000));
    expect(screen.getByTestId("figure-time-elapsed").textContent).toBe("00:00:07");
    expect(screen.getByText("Generating 3 clips")).toBeTruthy();
    expect(screen.getAllByText(/^Clip \d$/)).toHaveLength(3);
    expect(screen.queryByRole("button", { name: "Delete" })).toBeNull();
    expect(screen.queryByTestId("recovery-card")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await settle();
    expect(sent("cancel_job")).toEqual([{ id: "p1" }]);
  });

  it("while the clips are drawn, the time left follows the drawing's own pace", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "Date"] });
    vi.setSystemTime(100_000);
    const running = project({ job: { state: "rendering", started_at_ms: 40_000 } });
    const { view, props } = open(running, {}, { live: { progress: 0.9, provisional: false } });
    await settle();
    const hint = () => screen.getByTestId("figure-time-elapsed").nextElementSibling?.textContent;
    expect(hint()).toBe("How long it has been working. There is nothing yet to estimate the rest from.");
    act(() => vi.advanceTimersByTime(10_000));
    view.rerender(
      <ShellPlatformProvider value={makeShellPlatform({ name: "project", id: "p1" }, () => {}, CAPABILITIES)}>
        <ProjectScreen {...props} live={{ progress: 0.95, provisional: false }} />
      </ShellPlatformProvider>,
    );
    await settle();
    expect(hint()).toBe("How long it has been working. About 10s more, at the pace the clips are being drawn.");
  });

  it("a Stop that is refused says so", async () => {
    open(project({ job: { state: "transcribing", started_at_ms: 95_000 } }), { cancel_job: fails("That job is not running.") });
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    expect(await screen.findByText("That job is not running.")).toBeTruthy();
  });

  it("with no progress yet the ring spins and reads Working; a provisional run says so", () => {
    open(project({ job: { state: "queued" } }), {}, { live: undefined });
    expect(screen.getByRole("progressbar", { name: "How far the run has got" }).getAttribute("aria-valuetext")).toBe("Working");
    expect(screen.getByTestId("figure-time-elapsed").textContent).toBe("Not started");
    cleanup();
    open(project({ job: { state: "analyzing_audio" } }), {}, { live: { progress: 0.42, provisional: true } });
    expect(screen.getByTestId("ring-percent").textContent).toBe("42%");
    expect(screen.getByText(/Taking a quick look first/)).toBeTruthy();
  });
});

describe("delete", () => {
  it("asks in the native dialog without promising a copy, then deletes", async () => {
    const { sent, props } = open(project({ clips: [clip(1, "1:1"), clip(1, "9:16")] }), {
      "framework:message_dialog": ok("Delete"),
      delete_project: ok(null),
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle();
    expect(sent("framework:message_dialog")).toEqual([
      {
        message: 'Delete "Standup" and its 2 clip files? Your own recording is left where it is.',
        title: "Delete this project",
        kind: "warning",
        buttons: { OkCancelCustom: ["Delete", "Cancel"] },
      },
    ]);
    expect(sent("delete_project")).toEqual([{ id: "p1" }]);
    expect(props.onDeleted).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["dismissed", ok("Cancel"), 0],
    ["refused", ok("Delete"), 1],
  ])("%s: nothing is deleted, or the failure is shown in a box", async (_, answer, deletes) => {
    const { sent, props } = open(project(), {
      "framework:message_dialog": answer,
      delete_project: fails("could not remove the project folder /p: busy"),
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle();
    expect(sent("delete_project")).toHaveLength(deletes);
    expect(props.onDeleted).not.toHaveBeenCalled();
    const boxes = sent("framework:message_dialog").slice(1);
    expect(boxes.map((b) => b.message)).toEqual(deletes ? ["could not remove the project folder /p: busy"] : []);
  });
});

describe("a linked project", () => {
  const linked = (over: Partial<Project> = {}) =>
    project({ source_url: "https://www.youtube.com/watch?v=1", source_site: "www.youtube.com", source_path: "/data/sources/x.mp4", ...over });

  it("a failed removal of the downloaded video is raised as an error", async () => {
    open(linked(), { remove_downloaded_source: fails("could not remove /data/sources/x.mp4: busy") });
    fireEvent.click(screen.getByRole("button", { name: "Remove the video" }));
    expect(await screen.findByText("could not remove /data/sources/x.mp4: busy")).toBeTruthy();
  });

  it("after removal: the note, no run again, no remove and no show-the-video", async () => {
    open(linked({ source_removed_at_ms: 5 }));
    await settle();
    expect(screen.getByText(/You removed the downloaded video\./)).toBeTruthy();
    expect(screen.queryByRole("button", { name: /Run again|Remove the video/ })).toBeNull();
    expect(screen.getByText("YouTube")).toBeTruthy();
  });

  it("a failed run keeps its reason; run again retries, reloads and hands the project on", async () => {
    const again = linked({ job: { state: "queued" } });
    const { props, sent } = open(linked({ job: { state: "failed", failure_reason: "ffmpeg said:\nno" } }), {
      retry_project: ok(null),
      get_project: ok(again),
    });
    expect(screen.getByTestId("failure-box").textContent).toBe("Processing failedffmpeg said:\nno");
    fireEvent.click(screen.getByRole("button", { name: "Run again" }));
    await settle();
    expect(sent("retry_project")).toEqual([{ id: "p1" }]);
    expect(props.onChange).toHaveBeenCalledWith(again);
  });
});

it("a stopped run without a reason says the engine did not say why", () => {
  open(project({ job: { state: "cancelled" } }));
  expect(screen.getByTestId("failure-box").textContent).toBe("StoppedThe engine did not say why.");
  expect(screen.getByRole("button", { name: "Run again" })).toBeTruthy();
});

it("a completed run with no clips says why nothing was found", () => {
  open(project({ options: { preset: "music" }, job: { state: "completed", nothing_found: "no_speech" } }));
  const box = screen.getByTestId("nothing-found");
  expect(within(box).getByRole("heading").textContent).toBe("Nobody speaks in this recording.");
  expect(box.textContent).toContain("This run came from before they did.");
});

describe("the recovery card", () => {
  const points = [
    { kind: "current", at_ms: 3, name: "Standup", clips: 2, job: "completed" },
    { kind: "backup", at_ms: 2, name: "Standup", clips: 1, job: "completed" },
  ];
  it("lists every copy but the current one, and going back hands the project on", async () => {
    const restored = project({ name: "Standup (old)" });
    const { sent, props } = open(project(), { recovery_points: ok(points), restore_recovery_point: ok(restored) });
    await settle();
    expect(screen.queryByText(/^Now/)).toBeNull();
    expect(screen.getByText(/Before the last save · Standup · 1 clip/)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Go back to this" }));
    await settle();
    expect(sent("restore_recovery_point")).toEqual([{ id: "p1", atMs: 2 }]);
    expect(props.onChange).toHaveBeenCalledWith(restored);
    expect(await screen.findByText("Gone back to that copy. The work it replaced is kept.")).toBeTruthy();
  });

  it("does not offer a finished project the copies kept while its clips were being made", async () => {
    const running = [
      points[0],
      { kind: "backup", at_ms: 2, name: "Standup", clips: 0, job: "completed" },
      { kind: "checkpoint", at_ms: 2, name: "Standup", clips: 0, job: "rendering" },
      { kind: "checkpoint", at_ms: 1, name: "Standup", clips: 0, job: "queued" },
    ];
    open(project({ clips: [clip(1, "9:16")] }), { recovery_points: ok(running) });
    await settle();
    expect(screen.queryByRole("button", { name: "Go back to this" })).toBeNull();
    cleanup();
    // A project that ended without clips may still want its queued copy back.
    open(project({ job: { state: "failed" } }), { recovery_points: ok(running) });
    await settle();
    expect(screen.getAllByRole("button", { name: "Go back to this" })).toHaveLength(3);
  });

  it("with only the current copy, says so; a copy and a report tell their paths", async () => {
    open(project(), { recovery_points: ok([points[0]]), save_recovery_copy: ok("/home/u/Standup.json"), diagnostic_bundle: ok("/tmp/r.zip") });
    await settle();
    expect(screen.getByText("There is only one copy of this project so far. Another is kept every time it is saved.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Save a copy I can keep" }));
    expect(await screen.findByText("Copy saved to /home/u/Standup.json")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Create a diagnostics report" }));
    expect(await screen.findByText("Report saved to /tmp/r.zip")).toBeTruthy();
  });
});

describe("the clip review list", () => {
  const clips = [clip(2, "9:16"), clip(1, "9:16", { verdict: "approved" }), clip(1, "1:1", { verdict: "approved" }), clip(2, "1:1")];

  it("shows one card per rank, the project's first shape first, and flips to the other", async () => {
    open(project({ clips }));
    expect(screen.getByTestId("clip-review-title").textContent).toBe("2 clips, best first \u00b7 2 shapes each");
    const cards = screen.getAllByTestId("clip-card");
    expect(cards.map((c) => [c.dataset.rank, c.dataset.shape])).toEqual([
      ["1", "1:1"],
      ["2", "1:1"],
    ]);
    expect(cards[0].querySelector("video")).toBeNull();
    act(() => void showElement(cards[0]));
    expect(cards[0].querySelector("video")?.getAttribute("preload")).toBe("none");
    const both = within(cards[0]).getAllByRole("button", { name: "Show the 9:16 version" });
    expect(both).toHaveLength(2);
    fireEvent.click(both[1]);
    expect(cards[0].dataset.shape).toBe("9:16");
    expect(cards[0].querySelector("video")?.getAttribute("src")).toBe("asset://localhost//clips/1-9x16.mp4?v=0-0");
  });

  it("shows a clip's whole title, however long, without a hover", () => {
    const style = document.createElement("style");
    style.textContent = PROJECT_CSS;
    document.head.append(style);
    try {
      const long = "Garden grows near the old castle, and the river runs past it every day";
      open(project({ clips: [clip(1, "9:16", { title: long })] }));
      const title = within(screen.getByTestId("clip-card")).getByRole("heading", { name: long });
      const shown = getComputedStyle(title);
      expect(shown.textOverflow).not.toBe("ellipsis");
      expect(shown.whiteSpace).not.toBe("nowrap");
    } finally {
      style.remove();
    }
  });

  it("pressing the verdict a moment already has sends null; the answer goes to the screen", async () => {
    const answered = project({ clips: [] });
    const { sent, props } = open(project({ clips }), { set_clip_verdict: ok(answered) });
    const [first, second] = screen.getAllByTestId("clip-card");
    expect(within(first).getByRole("button", { name: "Would post" }).getAttribute("aria-pressed")).toBe("true");
    expect(within(first).getByRole("button", { name: "Would post" }).title).toBe("Would post \u00b7 Covers all 2 shapes of this moment");
    fireEvent.click(within(first).getByRole("button", { name: "Would post" }));
    fireEvent.click(within(second).getByRole("button", { name: "Would not" }));
    await settle();
    expect(sent("set_clip_verdict")).toEqual([
      { id: "p1", rank: 1, verdict: null },
      { id: "p1", rank: 2, verdict: "rejected" },
    ]);
    expect(props.onChange).toHaveBeenCalledWith(answered);
  });

  it.each([
    ["blanks", "   ", [{ id: "p1", rank: 1, change: { title: null } }]],
    ["the same title", "Moment 1", []],
    ["a new title", "The hook", [{ id: "p1", rank: 1, change: { title: "The hook" } }]],
  ])("renaming to %s with Enter", async (_, typed, edits) => {
    const { sent } = open(project({ clips: [clip(1, "9:16")] }), { edit_clip: ok({}), get_project: ok(project()) });
    fireEvent.click(screen.getByRole("button", { name: "Rename Moment 1" }));
    const field = screen.getByRole("textbox", { name: "Clip name" });
    fireEvent.change(field, { target: { value: typed } });
    fireEvent.keyDown(field, { key: "Enter" });
    await settle();
    expect(sent("edit_clip")).toEqual(edits);
    expect(sent("get_project")).toHaveLength(edits.length);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Rename Moment 1" }));
  });

  it("a refused rename is raised; Escape leaves without sending", async () => {
    const { sent } = open(project({ clips: [clip(1, "9:16")] }), { edit_clip: fails("edit conflict: the clip changed") });
    fireEvent.click(screen.getByRole("button", { name: "Rename Moment 1" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Clip name" }), { target: { value: "X" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Clip name" }), { key: "Escape" });
    expect(sent("edit_clip")).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Rename Moment 1" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Clip name" }), { target: { value: "X" } });
    fireEvent.keyDown(screen.getByRole("textbox", { name: "Clip name" }), { key: "Enter" });
    expect(await screen.findByText("edit conflict: the clip changed")).toBeTruthy();
  });

  it("the why box, a missing file, and the ways to the editor and the file", async () => {
    const { props, sent } = open(project({ clips: [clip(1, "9:16", { path: "", removed_ms: 1500 })] }), { reveal_path: ok(null) });
    expect(screen.getByText("The rendered file is no longer on disk.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^\d\.\d\d: why this clip was chosen$/ }));
    expect(screen.getByTestId("why-box").textContent).toBe(
      "FramingFollow the speakerTrimmed out1.5s of dead air and fillerWhat it scored onloudness 0.81",
    );
    fireEvent.click(screen.getByRole("button", { name: "Edit this clip" }));
    expect(props.onEdit).toHaveBeenCalledWith(1);
    expect((screen.getByRole("button", { name: "Show the file" }) as HTMLButtonElement).disabled).toBe(true);
    expect(sent("reveal_path")).toEqual([]);
  });

  it("a long list draws a screenful and adds more as its end comes into view", () => {
    open(project({ clips: Array.from({ length: 30 }, (_, i) => clip(i + 1, "9:16")) }));
    expect(screen.getAllByTestId("clip-card")).toHaveLength(12);
    act(() => void showElement(document.querySelector(".clip-review .sentinel")!));
    expect(screen.getAllByTestId("clip-card")).toHaveLength(24);
  });
});
