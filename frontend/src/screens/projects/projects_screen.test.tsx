import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { answering, CAPABILITIES, ok, type Handler } from "../../testing/answers";
import { fakeHost, hostEmit, removeHost } from "../../testing/fake_host";
import { showElement } from "../../testing/intersection";
import { makeShellPlatform, ShellPlatformProvider } from "../../components/frame/platform";
import type { LibraryRow, QueueView } from "../../lib/types";
import { HomeScreen } from "./home_screen";
import { ProjectsScreen } from "./projects_screen";
import { EVENTS } from "../../lib/events";

afterEach(() => {
  cleanup();
  removeHost();
  vi.useRealTimers();
});

const settle = () => act(async () => {});
const wait = (ms: number) => act(async () => void (await new Promise((r) => setTimeout(r, ms))));

const row = (n: number, over: Partial<LibraryRow> = {}): LibraryRow => ({
  id: `p${n}`,
  name: `Project ${n}`,
  created_at_ms: Date.now() - n * 60_000,
  preset: "podcast",
  source_site: null,
  source_url: null,
  clips_count: n % 3,
  cover_path: null,
  job: { state: "completed" },
  ...over,
});

const COUNTS = { all: 25, processing: 0, completed: 25, failed: 0 };

/** A library of `total` projects answered 12 to a page, as the back end pages them. */
const library = (total: number): Handler => (args) => {
  const asked = args.asked as { page: number; per_page: number };
  const from = asked.page * asked.per_page;
  const projects = Array.from({ length: Math.max(0, Math.min(asked.per_page, total - from)) }, (_, i) => row(from + i + 1));
  return { value: { projects, total, counts: { ...COUNTS, all: total } } };
};

function list(table: Record<string, Handler>, queue: QueueView = { running: null, waiting: [] }, revision = 0) {
  const host = fakeHost(answering({ queued_projects: ok([]), ...table }));
  const props = { revision, downloads: {}, queue, onQueueChanged: vi.fn(), onFailure: vi.fn(), onOpen: vi.fn() };
  const platform = makeShellPlatform({ name: "projects" }, () => {}, CAPABILITIES);
  const view = render(
    <ShellPlatformProvider value={platform}>
      <ProjectsScreen {...props} />
    </ShellPlatformProvider>,
  );
  const rerender = (over: Partial<typeof props>) =>
    view.rerender(
      <ShellPlatformProvider value={platform}>
        <ProjectsScreen {...props} {...over} />
      </ShellPlatformProvider>,
    );
  return { host, props, rerender, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

describe("paging", () => {
  it("25 projects page as 12, 12 and 1", async () => {
    list({ list_projects_page: library(25) });
    await settle();
    const rows = () => screen.getAllByTestId("project-row").map((r) => r.dataset.id);
    expect(rows()).toHaveLength(12);
    expect(screen.getByTestId("pager-text").textContent).toBe("Showing 1 to 12 of 25 projects");
    const newer = () => screen.getByRole("button", { name: "Newer" }) as HTMLButtonElement;
    const older = () => screen.getByRole("button", { name: "Older" }) as HTMLButtonElement;
    expect([newer().disabled, older().disabled]).toEqual([true, false]);
    fireEvent.click(older());
    await settle();
    fireEvent.click(older());
    await settle();
    expect(rows()).toEqual(["p25"]);
    expect(screen.getByTestId("pager-text").textContent).toBe("Showing 25 to 25 of 25 projects");
    expect([newer().disabled, older().disabled]).toEqual([false, true]);
  });

  it("a page that no longer exists shows the last one", async () => {
    let total = 25;
    const { sent, rerender } = list({ list_projects_page: (args) => library(total)(args) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Older" }));
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Older" }));
    await settle();
    total = 13;
    rerender({ revision: 1 });
    await settle();
    expect(sent("list_projects_page").map((a) => (a.asked as { page: number }).page)).toEqual([0, 1, 2, 2, 1]);
    expect(screen.getByTestId("pager-text").textContent).toBe("Showing 13 to 13 of 13 projects");
  });

  it("a tab, a search and a sort go back to the first page; a failure goes to the shell", async () => {
    const { sent, props } = list({ list_projects_page: library(25) });
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Older" }));
    await settle();
    fireEvent.click(screen.getByRole("tab", { name: /Completed/ }));
    await settle();
    fireEvent.change(screen.getByRole("textbox", { name: "Search projects" }), { target: { value: "talk" } });
    await wait(250);
    expect(sent("list_projects_page").at(-1)).toEqual({ asked: { tab: "completed", query: "", sort: "latest", page: 0, per_page: 12 } });
    await wait(250);
    expect(sent("list_projects_page").at(-1)).toEqual({ asked: { tab: "completed", query: "talk", sort: "latest", page: 0, per_page: 12 } });
    expect(props.onFailure).toHaveBeenLastCalledWith(null);
  });

  it.each([
    ["an empty library", { all: 0 }, "all", "Nothing here yet"],
    ["a filter that matches nothing", { all: 3 }, "failed", "Nothing matches"],
  ])("%s", async (_, counts, tab, title) => {
    list({ list_projects_page: ok({ projects: [], total: 0, counts: { ...COUNTS, ...counts } }) });
    await settle();
    if (tab !== "all") fireEvent.click(screen.getByRole("tab", { name: /Failed/ }));
    await settle();
    expect(screen.getByRole("heading", { level: 3 }).textContent).toBe(title);
    expect(!!screen.queryByRole("button", { name: "Clear filters" })).toBe(tab !== "all");
  });
});

describe("the queue card", () => {
  const waiting = [row(1, { job: { state: "queued" } }), row(2, { job: { state: "queued" } }), row(3, { job: { state: "queued" } })];

  it("moves a project by sending the whole order, then has the shell reload", async () => {
    const { sent, props } = list(
      { list_projects_page: library(0), queued_projects: ok(waiting), reorder_queue: ok({ running: null, waiting: [] }), cancel_job: ok(null) },
      { running: null, waiting: ["p1", "p2", "p3"] },
    );
    await settle();
    const card = screen.getByTestId("queue-card");
    expect(within(card).getByRole("heading").textContent).toBe("3 projects waiting \u00b7 one runs at a time");
    expect((within(card).getByRole("button", { name: "Run Project 1 sooner" }) as HTMLButtonElement).disabled).toBe(true);
    expect((within(card).getByRole("button", { name: "Run Project 3 later" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(within(card).getByRole("button", { name: "Run Project 3 sooner" }));
    fireEvent.click(within(card).getByRole("button", { name: "Run Project 1 later" }));
    fireEvent.click(within(card).getByRole("button", { name: "Take Project 2 out of the queue" }));
    await settle();
    expect(sent("reorder_queue")).toEqual([{ ids: ["p1", "p3", "p2"] }, { ids: ["p2", "p1", "p3"] }]);
    expect(sent("cancel_job")).toEqual([{ id: "p2" }]);
    expect(props.onQueueChanged).toHaveBeenCalledTimes(3);
  });

  it("a single waiting project has both arrows disabled", async () => {
    list({ list_projects_page: library(0), queued_projects: ok([waiting[0]]) }, { running: null, waiting: ["p1"] });
    await settle();
    const arrows = ["Run Project 1 sooner", "Run Project 1 later"].map(
      (name) => (screen.getByRole("button", { name }) as HTMLButtonElement).disabled,
    );
    expect(arrows).toEqual([true, true]);
    expect(screen.getByTestId("queue-card").textContent).toContain("1 project waiting");
  });

  it("a long queue grows as it scrolls", async () => {
    const many = Array.from({ length: 30 }, (_, i) => row(i + 1, { job: { state: "queued" } }));
    list({ list_projects_page: library(0), queued_projects: ok(many) }, { running: null, waiting: many.map((r) => r.id) });
    await settle();
    const count = () => within(screen.getByTestId("queue-card")).getAllByRole("listitem").length;
    expect(count()).toBe(12);
    act(() => void showElement(screen.getByTestId("queue-card").querySelector(".sentinel")!));
    expect(count()).toBe(24);
  });
});

describe("the Dashboard", () => {
  const home = (digest: Parameters<typeof HomeScreen>[0]["digest"], go = vi.fn()) => {
    fakeHost(answering({}));
    const platform = makeShellPlatform({ name: "home" }, go, CAPABILITIES);
    render(
      <ShellPlatformProvider value={platform}>
        <HomeScreen digest={digest} downloads={{ p1: 0.5 }} />
      </ShellPlatformProvider>,
    );
    return go;
  };

  it("greets someone coming back without a comma when there is no name, and counts the clips", () => {
    home({ recent: [row(1, { job: { state: "queued", fetch_started_at_ms: Date.now() } }), row(2)], notices: [], total: 2, clips_made: 1234 });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome back 👋");
    expect(screen.getByText("1,234")).toBeTruthy();
    const rows = screen.getAllByTestId("project-row");
    expect(rows[0].textContent).toContain("Fetching");
    expect(rows[1].textContent).toContain("2 clips");
  });

  it("with no project, welcomes and invites a first one; quick actions are named by their visible titles", () => {
    const go = home({ recent: [], notices: [], total: 0, clips_made: 0 });
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Welcome to TolvoClip 👋");
    expect(screen.getByText("Nothing here yet")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "View all" })).toBeNull();
    expect(screen.getByRole("button", { name: "Templates" }).getAttribute("aria-label")).toBeNull();
    expect(screen.getByRole("button", { name: "Clip editor", description: "Edit one whole recording yourself, start to finish" })).toBeTruthy();
    expect(document.body.textContent).not.toMatch(/Upload/);
    fireEvent.click(screen.getByRole("button", { name: "Templates" }));
    fireEvent.click(screen.getByRole("button", { name: "Clip editor" }));
    expect(go.mock.calls.map(([r]) => r.name)).toEqual(["templates", "edit-recording"]);
  });
});

describe("a library indexed in the background", () => {
  it("says how far the reading is, asks the list again as it goes, and says nothing once done", async () => {
    // The clock stands still unless moved: "within a second" is the test's to say.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-01-05T10:00:00Z"));
    let read = 0;
    const { sent } = list({
      list_projects_page: (args) => {
        const page = library(25)(args) as { value: Record<string, unknown> };
        return { value: { ...page.value, indexing: read < 10_000 ? { read, total: 10_000 } : null } };
      },
    });
    await settle();
    const note = () => screen.queryByTestId("library-indexing");
    expect(note()?.textContent).toBe(
      "Indexing the library: 0 of 10,000 projects read. Projects not read yet show only their name and state.",
    );
    const asked = sent("list_projects_page").length;
    read = 4_200;
    await act(async () => hostEmit(EVENTS.libraryIndexing, { read, total: 10_000 }));
    await settle();
    expect(note()?.textContent).toContain("4,200 of 10,000 projects read");
    expect(sent("list_projects_page").length).toBe(asked + 1);
    // Progress within a second asks nothing more; the end always asks again.
    await act(async () => hostEmit(EVENTS.libraryIndexing, { read: 4_300, total: 10_000 }));
    await settle();
    expect(sent("list_projects_page").length).toBe(asked + 1);
    vi.setSystemTime(new Date("2026-01-05T10:00:01.500Z"));
    await act(async () => hostEmit(EVENTS.libraryIndexing, { read: 4_400, total: 10_000 }));
    await settle();
    expect(sent("list_projects_page").length).toBe(asked + 2);
    read = 10_000;
    await act(async () => hostEmit(EVENTS.libraryIndexing, { read, total: 10_000 }));
    await settle();
    expect(sent("list_projects_page").length).toBe(asked + 3);
    expect(note()).toBeNull();
  });
});
