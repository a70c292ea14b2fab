import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { answering, CAPABILITIES, deferred, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import type { LibraryRow } from "../../lib/types";
import type { Route } from "../../lib/routes";
import { PAGE_NOT_OPENED } from "../../lib/site";
import { ToastLayer } from "../../lib/toasts";
import { AppFrame } from "./frame";
import { NO_ACCOUNT } from "./menus";
import { makeNotice } from "./notices";
import { SEARCH_DELAY_MS } from "./palette";
import { useShellPlatform } from "./platform";

afterEach(() => {
  cleanup();
  removeHost();
  vi.useRealTimers();
});

const settle = () => act(async () => {});

function Frame({ initial, notices = [] }: { initial: Route; notices?: LibraryRow[] }) {
  const [route, setRoute] = useState<Route>(initial);
  return (
    <AppFrame route={route} go={setRoute} capabilities={CAPABILITIES} notices={notices}>
      <p data-testid="route">{JSON.stringify(route)}</p>
    </AppFrame>
  );
}

async function frame(table: Record<string, Handler> = {}, initial: Route = { name: "home" }, notices: LibraryRow[] = []) {
  const host = fakeHost(answering({ account_preferences: ok({}), ...table }));
  render(<Frame initial={initial} notices={notices} />);
  await settle();
  return { host, searches: () => host.sent.filter((s) => s.cmd === "search_library").map((s) => s.args.query) };
}

const route = () => JSON.parse(screen.getByTestId("route").textContent!);
const ctrl = (key: string) => fireEvent.keyDown(window, { key, ctrlKey: true });
const palette = () => screen.queryByTestId("search-palette");
const input = () => screen.getByTestId("search-input") as HTMLInputElement;
const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
const results = () => screen.queryAllByTestId("search-result").map((r) => r.textContent);
const waitSearch = () => act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));

const FOUND = {
  projects: [{ id: "p1", name: "Standup", clips_count: 1, job: { state: "completed" } }],
  clips: [
    { project_id: "p1", project_name: "Standup", rank: 2, title: null },
    { project_id: "p1", project_name: "Standup", rank: 3, title: "Budget" },
  ],
};
const TEMPLATES = { assets: [{ id: "t1", name: "Podcast", description: "Talking heads" }] };

describe("search palette", () => {
  it("Ctrl+K opens it with the focus in an empty field, and closes it", async () => {
    await frame();
    ctrl("k");
    expect(palette()).not.toBeNull();
    expect(document.activeElement).toBe(input());
    expect(input().value).toBe("");
    ctrl("k");
    expect(palette()).toBeNull();
  });

  it("searches two characters 200 ms after the last keystroke, never one", async () => {
    vi.useFakeTimers();
    const { host, searches } = await frame({ search_library: ok(FOUND), list_templates: ok(TEMPLATES) });
    ctrl("k");
    type("s");
    expect(screen.getByText("Type at least two characters.")).toBeTruthy();
    await waitSearch();
    expect(searches()).toEqual([]);
    type(" St ");
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS - 1));
    expect(searches()).toEqual([]);
    await waitSearch();
    expect(searches()).toEqual(["St"]);
    expect(host.sent.find((s) => s.cmd === "list_templates")!.args).toEqual({ cursor: null, query: "st", category: "all" });
    expect(results()).toEqual(["Standup1 clip", "Clip 2Standup", "BudgetStandup", "PodcastTalking heads"]);
    expect(screen.getAllByRole("group").map((g) => g.getAttribute("aria-label"))).toEqual(["Projects", "Clips", "Templates"]);
  });

  it("drops the answer of a search that a newer one replaced", async () => {
    vi.useFakeTimers();
    const first = deferred();
    const { searches } = await frame({
      search_library: (args) => (args.query === "old" ? first.handler(args) : { value: { projects: [], clips: FOUND.clips } }),
      list_templates: ok({ assets: [] }),
    });
    ctrl("k");
    type("old");
    await waitSearch();
    type("new");
    await waitSearch();
    await act(async () => first.answer(FOUND));
    expect(searches()).toEqual(["old", "new"]);
    expect(results()).toEqual(["Clip 2Standup", "BudgetStandup"]);
  });

  it("one failing lookup leaves its group out; with nothing found it says so", async () => {
    vi.useFakeTimers();
    await frame({ search_library: fails("the site refused this project"), list_templates: ok(TEMPLATES) });
    ctrl("k");
    type("po");
    await waitSearch();
    expect(results()).toEqual(["PodcastTalking heads"]);
    type("zz");
    await waitSearch();
    expect(results()).toEqual(["PodcastTalking heads"]);
    cleanup();
    await frame({ search_library: ok({ projects: [], clips: [] }), list_templates: fails("no store") });
    ctrl("k");
    type("zz");
    await waitSearch();
    expect(screen.getByText("Nothing matches “zz”.")).toBeTruthy();
  });

  it.each<[string, string[], unknown]>([
    ["Enter opens the first result", ["Enter"], { name: "project", id: "p1" }],
    ["Down then Enter opens the second", ["ArrowDown", "Enter"], { name: "editor", id: "p1", rank: 2 }],
    ["Up wraps round to the last", ["ArrowUp", "Enter"], { name: "template", id: "t1" }],
    ["Down wraps round to the first", ["ArrowDown", "ArrowDown", "ArrowDown", "ArrowDown", "Enter"], { name: "project", id: "p1" }],
  ])("%s and closes the palette", async (_, keys, to) => {
    vi.useFakeTimers();
    await frame({ search_library: ok(FOUND), list_templates: ok(TEMPLATES) });
    ctrl("k");
    type("st");
    await waitSearch();
    for (const key of keys) fireEvent.keyDown(input(), { key });
    await settle();
    expect(palette()).toBeNull();
    expect(route()).toEqual(to);
  });
});

describe("sidebar", () => {
  it.each<[Route, string]>([
    [{ name: "project", id: "p" }, "Projects"],
    [{ name: "new" }, "Projects"],
    [{ name: "edit-recording" }, "Projects"],
    [{ name: "template", id: "t" }, "Templates"],
    [{ name: "settings" }, "Settings"],
  ])("while %j is shown the current item is %s", async (initial, item) => {
    await frame({}, initial);
    const current = screen.getAllByRole("button").filter((b) => b.getAttribute("aria-current") === "page");
    expect(current.map((b) => b.textContent)).toEqual([item]);
  });

  it("an item goes to its route; Support and Help open their pages with the desktop's opener", async () => {
    const { host } = await frame({ "framework:open_url": ok(null) });
    fireEvent.click(screen.getByTestId("nav-settings"));
    expect(route()).toEqual({ name: "settings" });
    fireEvent.click(screen.getByTestId("nav-support"));
    fireEvent.click(screen.getByTestId("nav-help"));
    await settle();
    expect(host.sent.filter((s) => s.cmd === "framework:open_url").map((s) => s.args)).toEqual([
      { url: "https://account.tolvoclip.app/support" },
      { url: "https://account.tolvoclip.app/help" },
    ]);
    expect(route()).toEqual({ name: "settings" });
  });

  it("where nothing opens the page, a toast gives its address and copies it", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    await frame({ "framework:open_url": fails("Nothing on this computer opened the page.") });
    render(<ToastLayer />);
    fireEvent.click(screen.getByTestId("nav-help"));
    expect(await screen.findByText("https://account.tolvoclip.app/help")).toBeTruthy();
    expect(screen.getByText(PAGE_NOT_OPENED)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Copy the address" }));
    expect(writeText).toHaveBeenCalledWith("https://account.tolvoclip.app/help");
  });

  it("Ctrl+B and the toggle collapse it to icons and back, writing the cookie", async () => {
    await frame();
    const state = () => document.querySelector(".app-frame")!.getAttribute("data-sidebar");
    ctrl("b");
    expect(state()).toBe("collapsed");
    expect(document.cookie).toContain("sidebar_state=false");
    expect(screen.queryByText("Dashboard")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Toggle sidebar" }));
    expect(state()).toBe("expanded");
    expect(document.cookie).toContain("sidebar_state=true");
  });
});

describe("notices", () => {
  const row = (id: string, state: string, clips: number, finished: number, reason?: string): LibraryRow => ({
    id,
    name: id,
    created_at_ms: 0,
    preset: "talk",
    source_site: null,
    source_url: null,
    clips_count: clips,
    cover_path: null,
    job: { state, finished_at_ms: finished, failure_reason: reason },
  });

  it.each<[LibraryRow, Partial<ReturnType<typeof makeNotice>>]>([
    [row("A", "completed", 3, 50), { id: "run-A", kind: "run_finished", title: "A is ready", body: "3 clips", at: 50 }],
    [row("A", "completed", 1, 50), { body: "1 clip" }],
    [row("A", "completed", 0, 50), { body: "No clips were found" }],
    [row("B", "failed", 0, 60, "the engine refused: no audio"), { kind: "run_failed", title: "Processing failed for B", body: "the engine refused: no audio" }],
    [row("B", "failed", 0, 60), { body: "The engine did not say why." }],
    [{ ...row("C", "failed", 0, 0), job: { state: "failed" } }, { at: 0, to: { name: "project", id: "C" } }],
  ])("notice of %j", (r, expected) => {
    expect(makeNotice(r)).toMatchObject(expected);
  });

  const openMenu = async () => {
    fireEvent.keyDown(screen.getByTestId("notices-button"), { key: "Enter" });
    await settle();
  };

  it("counts the unread ones, and opening the menu marks them seen", async () => {
    const rows = Array.from({ length: 120 }, (_, i) => row(`P${i}`, "completed", 1, 1000 + i));
    await frame({ account_preferences: ok({ notifications_seen_at: 999 }) }, { name: "home" }, rows);
    expect(screen.getByTestId("notices-button").getAttribute("aria-label")).toBe("Notifications, 120 unread");
    await openMenu();
    expect(screen.getByText("120 new")).toBeTruthy();
    expect(screen.getByTestId("notices-button").getAttribute("aria-label")).toBe("Notifications");
  });

  it("without the preferences every notice is unread; with none the menu says so", async () => {
    await frame({ account_preferences: fails("the site refused this project: gone") }, { name: "home" }, [row("A", "failed", 0, 5)]);
    expect(screen.getByTestId("notices-button").getAttribute("aria-label")).toBe("Notifications, 1 unread");
    cleanup();
    await frame();
    await openMenu();
    expect(screen.getByText("Nothing yet. Finished runs, exports and posts show up here.")).toBeTruthy();
  });

  it("an empty menu still holds an item, so it is a menu with something in it", async () => {
    await frame();
    await openMenu();
    const empty = screen.getByRole("menuitem", { name: "Nothing yet. Finished runs, exports and posts show up here." });
    expect(empty.getAttribute("aria-disabled")).toBe("true");
  });

  it("choosing a notice opens its project", async () => {
    await frame({}, { name: "home" }, [row("A", "completed", 2, 5)]);
    await openMenu();
    fireEvent.click(screen.getByText("A is ready"));
    expect(route()).toEqual({ name: "project", id: "A" });
  });
});

describe("shell platform", () => {
  function Picker({ onPicked }: { onPicked: (files: unknown) => void }) {
    const platform = useShellPlatform();
    return <button onClick={() => platform.pickFiles({ name: "Video", extensions: ["mp4"] }, true, "Pick").then(onPicked)}>pick</button>;
  }

  it("stops a shared component rendered outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => render(<Picker onPicked={() => {}} />)).toThrow(
      "A shared component was rendered outside a ShellPlatformProvider.",
    );
  });

  it.each<[unknown, unknown]>([
    [null, []],
    ["/home/ada/a.mp4", [{ name: "a.mp4", file: null, path: "/home/ada/a.mp4" }]],
    [["C:\\films\\b.mp4", "/c.mp4"], [{ name: "b.mp4", file: null, path: "C:\\films\\b.mp4" }, { name: "c.mp4", file: null, path: "/c.mp4" }]],
  ])("picking files answered %j gives %j", async (answer, files) => {
    const picked = vi.fn();
    const host = fakeHost(answering({ account_preferences: ok({}), "framework:open_dialog": ok(answer) }));
    render(
      <AppFrame route={{ name: "home" }} go={() => {}} capabilities={CAPABILITIES} notices={[]}>
        <Picker onPicked={picked} />
      </AppFrame>,
    );
    fireEvent.click(screen.getByText("pick"));
    await settle();
    expect(picked).toHaveBeenCalledWith(files);
    expect(host.sent.find((s) => s.cmd === "framework:open_dialog")!.args).toEqual({
      options: { multiple: true, directory: false, title: "Pick", filters: [{ name: "Video", extensions: ["mp4"] }] },
    });
  });
});

describe("the account block", () => {
  it("says this edition needs no account and leads to the one settings screen", async () => {
    await frame({}, { name: "home" });
    const block = screen.getByTestId("account-block");
    expect(block.textContent).toBe("This computerNo account needed");
    expect(block.textContent).not.toContain("?");
    fireEvent.keyDown(block, { key: "Enter" });
    await settle();
    expect(screen.getByText(NO_ACCOUNT)).toBeTruthy();
    expect(screen.getAllByRole("menuitem").map((item) => item.textContent!.trim())).toEqual(["Settings"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Settings" }));
    expect(route()).toEqual({ name: "settings" });
  });
});
