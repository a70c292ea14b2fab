import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { answering, deferred, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, hostEmit, removeHost } from "../../testing/fake_host";
import { ExportsScreen } from "./exports_screen";
import { EVENTS } from "../../lib/events";

afterEach(() => {
  cleanup();
  removeHost();
});

const settle = () => act(async () => {});
const wait = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));

const row = (id: string, name: string, clips_count: number) => ({ id, name, clips_count, job: { state: "completed" } });
const NEWEST = row("p2", "Interview", 4);

function exports(table: Record<string, Handler> = {}, anyClips = true) {
  const host = fakeHost(
    answering({
      list_projects_page: ({ asked }) => {
        const query = (asked as { query: string }).query;
        const projects = [NEWEST, row("p1", "Standup", 1)].filter((p) => p.name.toLowerCase().includes(query.toLowerCase()));
        return { value: { projects, total: projects.length, counts: {} } };
      },
      ...table,
    }),
  );
  const onOpenProject = vi.fn();
  render(<ExportsScreen anyClips={anyClips} onOpenProject={onOpenProject} />);
  return { host, onOpenProject, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

it("without any clip, there is nothing to export", () => {
  exports({}, false);
  expect(screen.getByText("Nothing to export yet")).toBeTruthy();
  expect(screen.queryByTestId("export-button")).toBeNull();
});

it("opens with the newest project that has clips chosen", async () => {
  const { sent, onOpenProject } = exports();
  await settle();
  expect(screen.getByTestId("export-project-picker").textContent).toBe("Interview \u00b7 4 clips");
  expect(sent("list_projects_page")[0]).toEqual({
    asked: { tab: "all", query: "", sort: "latest", page: 0, per_page: 20, with_clips: true },
  });
  fireEvent.click(screen.getByRole("button", { name: "Open the project" }));
  expect(onOpenProject).toHaveBeenCalledWith("p2");
});

describe("exporting", () => {
  const RESULT = {
    directory: "/home/u/Exports/Interview",
    bytes: 2048,
    clips: [
      { rank: 1, path: "/home/u/Exports/Interview/clip-1.mp4", bytes: 1024, encoded: false },
      { rank: 2, path: "/home/u/Exports/Interview/clip-2.mp4", bytes: 1024, encoded: false },
    ],
  };

  it("sends the master settings, follows this project's progress only, and lists the files", async () => {
    const answer = deferred();
    const { sent } = exports({ export_clips: answer.handler, reveal_path: ok(null) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Export as Master" }));
    await settle();
    expect(sent("export_clips")).toEqual([
      { id: "p2", settings: { container: "mp4", video_codec: "h264", copy_audio: true, captions: true, watermark: false } },
    ]);
    act(() => hostEmit(EVENTS.exportProgress, { project: "p2", fraction: 0.4 }));
    act(() => hostEmit(EVENTS.exportProgress, { project: "p1", fraction: 0.9 }));
    expect(screen.getByTestId("export-button").textContent).toBe("Exporting 40%");
    expect((screen.getByTestId("export-button") as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole("progressbar", { name: "Exporting Interview as Master" })).toBeTruthy();
    await act(async () => answer.answer(RESULT));
    expect(screen.getByTestId("export-result").textContent).toContain("Ready \u00b7 2 clips \u00b7 2.0 KB");
    expect(screen.getAllByText("1.0 KB \u00b7 already made")).toHaveLength(2);
    expect(screen.getByText("clip-1.mp4")).toBeTruthy();
    expect(screen.getByTestId("export-button").textContent).toBe("Export as Master");
    fireEvent.click(screen.getByRole("button", { name: "Show the folder" }));
    await settle();
    expect(sent("reveal_path")).toEqual([{ path: "/home/u/Exports/Interview" }]);
  });

  it("the web preset warns about WebM and sends its own settings; a failure is shown", async () => {
    const { sent } = exports({ export_clips: fails("This project has no clip documents to export.") });
    await settle();
    const warning = /WebM is not accepted by every platform/;
    fireEvent.click(screen.getByRole("radio", { name: /Web/ }));
    expect(screen.getByText(warning)).toBeTruthy();
    fireEvent.click(screen.getByRole("switch", { name: "Include captions" }));
    fireEvent.click(screen.getByRole("switch", { name: "Include watermark" }));
    fireEvent.click(screen.getByRole("button", { name: "Export as Web" }));
    await settle();
    expect(sent("export_clips")[0].settings).toEqual({
      container: "webm",
      video_codec: "vp9",
      height: 1080,
      quality: 38,
      captions: false,
      watermark: true,
    });
    expect(screen.getByRole("alert").textContent).toContain("This project has no clip documents to export.");
    fireEvent.click(screen.getByRole("radio", { name: /Master/ }));
    expect(screen.queryByText(warning)).toBeNull();
  });
});

describe("the project picker", () => {
  it("searches, says when nothing matches, and choosing closes it with the focus back", async () => {
    exports();
    await settle();
    const button = screen.getByTestId("export-project-picker");
    fireEvent.click(button);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Interview4 clips", "Standup1 clip"]);
    fireEvent.change(screen.getByRole("textbox", { name: "Search projects" }), { target: { value: "zzz" } });
    expect(await screen.findByText("No project matches.", {}, { timeout: 2000 })).toBeTruthy();
    fireEvent.change(screen.getByRole("textbox", { name: "Search projects" }), { target: { value: "stand" } });
    await wait(300);
    await wait(400);
    expect(screen.getAllByRole("option")).toHaveLength(1);
    fireEvent.click(screen.getByRole("option", { name: /Standup/ }));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(button.textContent).toBe("Standup \u00b7 1 clip");
    expect(document.activeElement).toBe(button);
  });

  it("arrow keys move between projects; Escape closes", async () => {
    exports();
    await settle();
    fireEvent.click(screen.getByTestId("export-project-picker"));
    const listbox = screen.getByRole("listbox");
    fireEvent.keyDown(listbox, { key: "ArrowDown" });
    fireEvent.keyDown(listbox, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("Standup1 clip");
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("listbox")).toBeNull();
  });
});
