import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { answering, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { inspectRefusing, refusalOf, REFUSED_FILES } from "../../testing/refused_files";
import { OPTION_KEYS, editRecordingOptions } from "../../lib/options/options";
import type { Project } from "../../lib/types";
import { NewClipProjectScreen } from "./new_clip_project_screen";

afterEach(() => {
  cleanup();
  removeHost();
});

const project = (name: string) =>
  ({ id: "p1", name, source_path: "", source_url: null, created_at_ms: 0, job: { state: "queued" }, clips: [] }) as Project;

async function open(commands: Record<string, Handler> = {}) {
  const host = fakeHost(
    answering({
      disk_space: ok({ free_bytes: 50 * 1024 ** 3, total_bytes: 100 * 1024 ** 3 }),
      inspect_source: inspectRefusing,
      create_project: (args) => ({ value: project(String(args.name)) }),
      ...commands,
    }),
  );
  const onCreated = vi.fn();
  render(<NewClipProjectScreen onCreated={onCreated} onCancel={() => {}} />);
  await act(async () => {});
  return { onCreated, calls: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

const submit = () => act(async () => fireEvent.click(screen.getByRole("button", { name: "Open the editor" })));

describe("new clip project", () => {
  it("sends the edit-recording options: one shape, no words, the style kept", async () => {
    const { calls, onCreated } = await open({ "framework:open_dialog": ok("/v/Interview.mov") });
    await act(async () => fireEvent.click(screen.getByTestId("choose-file")));
    expect(calls("framework:open_dialog")[0]).toMatchObject({ options: { multiple: false } });
    expect((screen.getByTestId("project-name") as HTMLInputElement).value).toBe("Interview");
    fireEvent.change(screen.getByTestId("clip-caption-style"), { target: { value: "karaoke" } });
    fireEvent.click(screen.getByTestId("clip-shape-1:1"));
    fireEvent.click(screen.getByTestId("clip-transcribe"));
    expect((screen.getByTestId("clip-caption-style") as HTMLSelectElement).closest("fieldset")!.disabled).toBe(true);
    expect(screen.getByTestId("clip-caption-note").textContent).toContain("The template is kept");
    await submit();

    const sent = calls("create_project")[0];
    expect(sent).toMatchObject({ name: "Interview", sourcePath: "/v/Interview.mov" });
    const expected = editRecordingOptions({ caption_style: "karaoke", aspect_ratio: "1:1", transcribe: false });
    expect(sent.options).toEqual(expected);
    expect(sent.options).toMatchObject({ aspect_ratios: ["1:1"], captions: false, transcribe: false, caption_style: "karaoke" });
    expect(Object.keys(sent.options as object).sort()).toEqual(
      OPTION_KEYS.filter((k) => k !== "pin_first_speaker" && k !== "allowed_layouts").sort(),
    );
    expect(calls("inspect_source")).toEqual([{ path: "/v/Interview.mov" }]);
    expect(onCreated).toHaveBeenCalledWith([expect.objectContaining({ id: "p1" })]);
  });

  it("keeps exactly one shape chosen", async () => {
    await open();
    fireEvent.click(screen.getByTestId("clip-shape-16:9"));
    fireEvent.click(screen.getByTestId("clip-shape-4:5"));
    const checked = screen.getAllByRole("radio").filter((r) => r.getAttribute("name")?.endsWith("-shapes") && (r as HTMLInputElement).checked);
    expect(checked.map((r) => (r as HTMLInputElement).value)).toEqual(["4:5"]);
  });

  it("offers Open the editor only once a file is picked, and shows a failure unchanged", async () => {
    const { calls } = await open({ "framework:open_dialog": ok(["/v/a.mp4"]), create_project: fails("the library could not save: disk full") });
    const button = () => screen.getByRole("button", { name: "Open the editor" }) as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    await submit();
    expect(calls("create_project")).toHaveLength(0);
    await act(async () => fireEvent.click(screen.getByTestId("choose-file")));
    expect(button().disabled).toBe(false);
    await submit();
    expect(screen.getByRole("alert").textContent).toBe("the library could not save: disk full");
    // Dropping the file takes the way on away again; a link or a library recording not yet found gives none.
    fireEvent.click(screen.getByRole("button", { name: "Take a.mp4 off the list" }));
    expect(button().disabled).toBe(true);
    fireEvent.click(screen.getByTestId("source-link"));
    expect(button().disabled).toBe(true);
  });

  it("takes none of the files a run can't use, each refused with its sentence where it was chosen", async () => {
    let picked = "";
    const { calls } = await open({ "framework:open_dialog": () => ({ value: picked }) });
    for (const file of REFUSED_FILES) {
      picked = file.path;
      await act(async () => fireEvent.click(screen.getByTestId("choose-file")));
      expect(screen.getByTestId("refusals").textContent).toBe(refusalOf(file));
      expect(screen.queryByTestId("picked-files")).toBeNull();
      expect((screen.getByTestId("project-name") as HTMLInputElement).value).toBe("");
      expect((screen.getByTestId("submit-project") as HTMLButtonElement).disabled).toBe(true);
    }
    expect(calls("create_project")).toHaveLength(0);
    // A usable file picked after them is taken, and its refusals go.
    picked = "/v/Interview.mov";
    await act(async () => fireEvent.click(screen.getByTestId("choose-file")));
    expect(screen.queryByTestId("refusals")).toBeNull();
    expect(screen.getByTestId("picked-files").textContent).toBe("Interview.mov");
  });

  it("names the project after a library recording when nothing is typed", async () => {
    const { calls } = await open({
      list_account_media: ok({
        assets: [{ id: "m1", name: "Panel.final.mov", durationMs: 90_000, state: "ready" }],
        next_cursor: null,
        counts: { all: 1, recent: 0, favorites: 0 },
        folders: [],
      }),
      fetch_account_media: ok("/data/Panel.final.mov"),
    });
    fireEvent.click(screen.getByTestId("source-library"));
    fireEvent.click(await screen.findByTestId("library-recording"));
    fireEvent.change(screen.getByTestId("project-name"), { target: { value: "" } });
    expect((screen.getByTestId("project-name") as HTMLInputElement).placeholder).toBe("Panel.final");
    await submit();
    expect(calls("create_project")[0]).toMatchObject({ name: "Panel.final", sourcePath: "/data/Panel.final.mov" });
  });

  it("leaves credits out of the run note", async () => {
    await open();
    expect(screen.getByTestId("clip-run-note").textContent).toBe(
      "The video is transcribed and analysed before the editor can offer captions and framing. The editor opens straight away — the recording plays while the rest is worked out.",
    );
  });
});
