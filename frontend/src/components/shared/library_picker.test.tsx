import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { answering, ok } from "../../testing/answers";
import type { LibraryPage, LibraryRecording } from "../../lib/types";
import { LibraryPicker, loadLibraryPage, type LibraryAsk } from "./library_picker";

afterEach(() => {
  cleanup();
  removeHost();
});

const recording = (id: string, extra: Partial<LibraryRecording> = {}): LibraryRecording => ({
  id,
  state: "ready",
  name: `${id}.mp4`,
  duration_ms: 125_000,
  width: 1920,
  height: 1080,
  size_bytes: 3 * 1024 * 1024,
  thumbnails_url: null,
  thumbnail_columns: null,
  thumbnail_rows: null,
  created_at: "2026-03-02T10:00:00.000Z",
  favorited: false,
  frame_rate: 29.97,
  video_codec: "h264",
  ...extra,
});

const library = (assets: LibraryRecording[], extra: Partial<LibraryPage> = {}): LibraryPage => ({
  assets,
  next_cursor: null,
  counts: { all: assets.length, recent: 1, favorites: 0 },
  folders: [],
  ...extra,
});

function Picker(props: { load: (ask: LibraryAsk) => Promise<LibraryPage>; loadPreview?: () => Promise<string> }) {
  const [chosen, setChosen] = useState<LibraryRecording | null>(null);
  return (
    <>
      <p data-testid="chosen">{chosen?.id ?? "none"}</p>
      <LibraryPicker
        load={props.load}
        chosenId={chosen?.id ?? null}
        onChoose={setChosen}
        loadPreview={props.loadPreview ?? (() => Promise.resolve("http://127.0.0.1:1/s/talk.mp4"))}
      />
    </>
  );
}

async function shown(load: (ask: LibraryAsk) => Promise<LibraryPage>, loadPreview?: () => Promise<string>) {
  await act(async () => void render(<Picker load={load} loadPreview={loadPreview} />));
}

const item = (name: string) => screen.getAllByTestId("library-recording").find((e) => e.textContent?.includes(name))!;

describe("loading the library", () => {
  it("asks for video recordings to run and shapes them, fetching thumbnails only for sprites", async () => {
    const host = fakeHost(
      answering({
        list_account_media: ok({
          assets: [
            { id: "a", name: "talk.mp4", durationMs: 60_000, sizeBytes: 1000, added_at_ms: 0, thumbnails_url: "x" },
            { id: "b", name: "panel.mov", duration_ms: 5_000, state: "preparing" },
          ],
          next_cursor: "2",
          counts: { all: 2, recent: 2, favorites: 0 },
          folders: [{ id: "f", name: "Talks" }],
        }),
        library_media_thumbnail: ok(null),
      }),
    );
    const page = await loadLibraryPage({ cursor: null, query: "", filter: "all", folder: null, sort: "latest" });
    expect(host.sent.map((s) => [s.cmd, s.args])).toEqual([
      ["list_account_media", { purpose: "run", cursor: null, query: "", filter: "all", folder: null, sort: "latest" }],
      ["library_media_thumbnail", { id: "a" }],
    ]);
    expect(page.assets.map((a) => [a.id, a.state, a.duration_ms, a.size_bytes, a.thumbnails_url])).toEqual([
      ["a", "ready", 60_000, 1000, null],
      ["b", "preparing", 5_000, null, null],
    ]);
    expect(page.next_cursor).toBe("2");
    expect(page.folders).toEqual([{ id: "f", name: "Talks" }]);
  });

  it.each<[string, (() => void) | null, string]>([
    [
      "an empty library",
      null,
      "Nothing in your library yet. Add a video on the Media screen to use it in your projects.",
    ],
    ["a filter", () => fireEvent.click(screen.getByRole("button", { name: /^Favorites/ })), "No videos in this filter yet."],
  ])("with nothing in %s says so", async (_, act_on, text) => {
    await shown(() => Promise.resolve(library([])));
    if (act_on) await act(async () => act_on());
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByText("Create folders on the Media screen.")).toBeTruthy();
  });

  it("says what a search did not match, after the search wait", async () => {
    vi.useFakeTimers();
    try {
      const load = vi.fn(() => Promise.resolve(library([])));
      await shown(load);
      fireEvent.change(screen.getByRole("textbox", { name: "Search your library" }), { target: { value: "keynote" } });
      await act(async () => void vi.advanceTimersByTime(300));
      expect(load).toHaveBeenLastCalledWith(expect.objectContaining({ query: "keynote", cursor: null }));
      expect(screen.getByText("Nothing in your library matches “keynote”.")).toBeTruthy();
    } finally {
      vi.useRealTimers();
    }
  });

  it("sends the filter, folder and sort together; a folder sets the filter to all", async () => {
    const load = vi.fn((_: LibraryAsk) =>
      Promise.resolve(library([recording("talk")], { folders: [{ id: "f1", name: "Talks" }] })),
    );
    await shown(load);
    expect(screen.getByRole("button", { name: /^Videos/ }).textContent).toBe("Videos1");
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /^Recent/ })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Talks" })));
    await act(async () => fireEvent.change(screen.getByRole("combobox", { name: "Sort videos" }), { target: { value: "name" } }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: /^Favorites/ })));
    expect(load.mock.calls.map(([ask]) => [ask.filter, ask.folder, ask.sort])).toEqual([
      ["all", null, "latest"],
      ["recent", null, "latest"],
      ["all", "f1", "latest"],
      ["all", "f1", "name"],
      ["favorites", null, "name"],
    ]);
  });
});

describe("choosing a recording", () => {
  it("chooses a ready recording, clears it on a second click, and refuses one being prepared", async () => {
    await shown(() =>
      Promise.resolve(library([recording("talk"), recording("raw", { state: "preparing" }), recording("dl", { state: "fetching" })])),
    );
    expect(item("raw").textContent).toContain("Being prepared — choosable in a moment");
    expect(item("dl").textContent).toContain("Still downloading…");
    expect(item("talk").textContent).toContain(`3.0 MB · ${new Date("2026-03-02T10:00:00Z").toLocaleDateString()}`);
    expect(item("talk").textContent).toContain("2m 5s");

    fireEvent.click(item("talk"));
    expect(screen.getByTestId("chosen").textContent).toBe("talk");
    expect(item("talk").getAttribute("aria-checked")).toBe("true");
    const aside = screen.getByRole("complementary", { name: "Selected video preview" });
    expect((within(aside).getByRole("button", { name: "Selected video" }) as HTMLButtonElement).disabled).toBe(true);
    expect(aside.textContent).toContain("1920×1080 · 29.97 fps · h264 · 3.0 MB");

    fireEvent.click(item("talk"));
    expect(screen.getByTestId("chosen").textContent).toBe("none");

    fireEvent.click(item("raw"));
    expect(screen.getByTestId("chosen").textContent).toBe("none");
    expect((within(aside).getByRole("button", { name: "Preview raw.mp4" }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(aside).getByRole("button", { name: "Select this video" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("plays the preview of the focused recording and chooses it from the aside", async () => {
    const loadPreview = vi.fn(() => Promise.resolve("http://127.0.0.1:1/s/talk.mp4"));
    await shown(() => Promise.resolve(library([recording("talk")])), loadPreview);
    const aside = screen.getByRole("complementary", { name: "Selected video preview" });
    expect(aside.textContent).toContain("Choose a video to preview");
    expect(aside.textContent).toContain("Only video files are available");
    fireEvent.click(item("talk"));
    fireEvent.click(item("talk"));
    expect(aside.textContent).toContain("00:00 / 2m 5s");
    await act(async () => fireEvent.click(within(aside).getByRole("button", { name: "Preview talk.mp4" })));
    expect(screen.getByTestId("library-preview-video").getAttribute("src")).toBe("http://127.0.0.1:1/s/talk.mp4");
    fireEvent.click(within(aside).getByRole("button", { name: "Select this video" }));
    expect(screen.getByTestId("chosen").textContent).toBe("talk");
  });

  it("shows why a preview failed", async () => {
    await shown(
      () => Promise.resolve(library([recording("talk")])),
      () => Promise.reject("The media was not found."),
    );
    fireEvent.click(item("talk"));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Preview talk.mp4" })));
    expect(screen.getByRole("alert").textContent).toBe("The media was not found.");
  });

  it("shows a failed load's text", async () => {
    await shown(() => Promise.reject("the site refused this project: disk I/O error"));
    expect(screen.getByRole("alert").textContent).toBe("the site refused this project: disk I/O error");
  });
});
