import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { answering, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { showElement } from "../../testing/intersection";
import { MediaScreen } from "./media_screen";

afterEach(() => {
  cleanup();
  removeHost();
});

const settle = () => act(async () => {});
const wait = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));

const asset = (id: string, name: string, kind = "video") => ({ id, name, kind, added_at_ms: 1_700_000_000_000, size_bytes: 1000 });
const FOLDERS = [
  { id: "f1", name: "B-roll", fixed: false },
  { id: "fixed", name: "Uploads", fixed: true },
];
const clip = (rank: number, title: string) => ({ rank, title, start_ms: 0, end_ms: 9000, aspect_ratio: "9:16", path: `/c/${rank}.mp4`, cover_path: "" });

function media(table: Record<string, Handler> = {}) {
  const host = fakeHost(
    answering({
      list_account_media: ({ cursor }) => ({
        value: cursor === null ? { assets: [asset("m1", "talk.mp4"), asset("m2", "logo.png", "image")], next_cursor: "2" } : { assets: [asset("m3", "bed.wav", "audio")], next_cursor: null },
      }),
      list_media_folders: ok({ folders: FOLDERS }),
      list_projects_page: ok({ projects: [{ id: "p1", name: "Interview", clips_count: 3, job: { state: "completed" } }], total: 1, counts: {} }),
      get_project: ok({
        id: "p1",
        name: "Interview",
        created_at_ms: 0,
        job: { state: "completed" },
        clips: [clip(1, "Cold open"), clip(2, "Punchline"), clip(3, "Open questions")],
      }),
      ...table,
    }),
  );
  const onOpenProject = vi.fn();
  render(<MediaScreen revision={0} onOpenProject={onOpenProject} />);
  return { host, onOpenProject, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

const names = () => screen.queryAllByTestId("media-item").map((li) => li.querySelector(".media-name")!.textContent);
const chip = (name: string) => within(screen.getByTestId("media-folder-chips")).getByRole("option", { name });

it("lists the library, its folders without the fixed ones, and the projects as folders", async () => {
  const { sent } = media();
  await settle();
  expect(names()).toEqual(["talk.mp4", "logo.png"]);
  expect(within(screen.getByTestId("media-folder-chips")).getAllByRole("option").map((o) => o.textContent)).toEqual(["All media", "B-roll", "Interview"]);
  expect(sent("list_account_media")[0]).toEqual({ purpose: "timeline", cursor: null, query: "", filter: "all", folder: null, sort: null });
  expect(sent("list_projects_page")[0]).toEqual({
    asked: { tab: "all", query: "", sort: "name", page: 0, per_page: 1000, with_clips: true },
  });
});

describe("a project folder", () => {
  it("hides the filters, stops the library's paging and filters its clips by name", async () => {
    const { sent } = media();
    await settle();
    const sentinel = screen.getByTestId("media-items").querySelector(".sentinel")!;
    fireEvent.click(chip("Interview"));
    await settle();
    expect(screen.queryByRole("tablist", { name: "Media filter" })).toBeNull();
    expect(names()).toEqual(["Cold open", "Punchline", "Open questions"]);
    expect(showElement(sentinel)).toBe(0);
    const asked = sent("list_account_media").length;

    fireEvent.change(screen.getByRole("textbox", { name: "Search your library" }), { target: { value: " OPEN " } });
    await wait(650);
    expect(names()).toEqual(["Cold open", "Open questions"]);
    expect(sent("list_account_media")).toHaveLength(asked);
    expect(sent("get_project")).toEqual([{ id: "p1" }]);

    fireEvent.click(chip("All media"));
    await wait(400);
    expect(screen.getByRole("tablist", { name: "Media filter" })).toBeTruthy();
    expect(sent("list_account_media").at(-1)).toMatchObject({ query: " OPEN ", folder: null });
  });
});

describe("folders", () => {
  it("deleting the selected folder returns to All media and lists the folders again", async () => {
    const { sent } = media({ delete_media_folder: ok(null) });
    await settle();
    fireEvent.click(chip("B-roll"));
    await settle();
    expect(sent("list_account_media").at(-1)).toMatchObject({ folder: "f1" });
    fireEvent.click(screen.getByRole("button", { name: "Delete folder" }));
    expect(screen.getByText("Your media files will remain in All media. Only the folder is removed.")).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("folder-dialog")).getByRole("button", { name: "Delete folder" }));
    await settle();
    expect(sent("delete_media_folder")).toEqual([{ id: "f1" }]);
    expect(chip("All media").getAttribute("aria-selected")).toBe("true");
    expect(screen.queryByRole("button", { name: "Rename folder" })).toBeNull();
    expect(sent("list_media_folders")).toHaveLength(2);
    expect(sent("list_account_media").at(-1)).toMatchObject({ folder: null });
  });

  it("a refused name stays in the dialog with its sentence", async () => {
    const { sent } = media({ save_media_folder: () => ({ error: "A folder with that name already exists." }) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "New folder" }));
    const save = within(screen.getByTestId("folder-dialog")).getByRole("button", { name: "Save folder" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(screen.getByTestId("folder-name"), { target: { value: "  B-roll " } });
    fireEvent.click(save);
    await settle();
    expect(sent("save_media_folder")).toEqual([{ name: "B-roll", id: null }]);
    expect(within(screen.getByTestId("folder-dialog")).getByRole("alert").textContent).toBe("A folder with that name already exists.");
  });
});

it("a favourite is sent with the opposite state", async () => {
  const { sent } = media({ favorite_library_media: ok(null) });
  await settle();
  fireEvent.click(screen.getByRole("button", { name: "Add talk.mp4 to favourites" }));
  await settle();
  expect(sent("favorite_library_media")).toEqual([{ id: "m1", favorited: true }]);
});

it("a file the view cannot play says so instead of a blank player", async () => {
  const { sent } = media({ preview_account_media: ok("/home/u/talk.mp4") });
  await settle();
  fireEvent.click(screen.getByRole("button", { name: "talk.mp4" }));
  await settle();
  expect(sent("preview_account_media")).toEqual([{ asset: "m1", name: "talk.mp4" }]);
  const video = screen.getByTestId("media-preview").querySelector("video")!;
  expect(video.getAttribute("src")).toBe("asset://localhost//home/u/talk.mp4");
  fireEvent.error(video);
  expect(screen.getByRole("alert").textContent).toBe(
    "This file could not be opened. It may be unavailable or in a format this app cannot preview.",
  );
  expect(screen.getByTestId("media-preview").querySelector("video")).toBeNull();
});

describe("importing and showing files", () => {
  it("a library picture shows its own file as its thumbnail; other kinds keep their icon", async () => {
    const { sent } = media({ library_media_thumbnail: ({ id }) => ({ value: id === "m2" ? "/pictures/logo.png" : null }) });
    await settle();
    expect(sent("library_media_thumbnail")).toEqual([{ id: "m2" }]);
    const card = (id: string) => screen.getAllByTestId("media-item").find((li) => li.getAttribute("data-id") === id)!;
    expect(card("m2").querySelector("img")?.getAttribute("src")).toMatch(/\/pictures\/logo\.png$/);
    expect(card("m1").querySelector("img")).toBeNull();
  });

  it.each<[string, string, Record<string, unknown>[]]>([
    ["Use the one there keeps the single entry", "Use the one there", []],
    ["Add it again asks for a second entry", "Add it again", [{ path: "/v/logo.png", again: true }]],
  ])("a file imported before is offered back: %s", async (_, press, after) => {
    const { sent } = media({
      "framework:open_dialog": ok("/v/logo.png"),
      offline_import_library: ({ again }) => ({ value: again ? asset("m9", "logo.png", "image") : { ...asset("m2", "logo.png", "image"), already: true } }),
    });
    await settle();
    await act(async () => fireEvent.click(screen.getByTestId("media-import")));
    const dialog = await screen.findByTestId("again-dialog");
    expect(within(dialog).getByRole("heading").textContent).toBe("\u201clogo.png\u201d is already in Media");
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: press })));
    await settle();
    expect(screen.queryByTestId("again-dialog")).toBeNull();
    expect(sent("offline_import_library").slice(1)).toEqual(after);
  });
});
