import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { answering, CAPABILITIES, fails, ok, type Handler } from "../../testing/answers";
import { fakeHost, hostEmit, removeHost } from "../../testing/fake_host";
import { ToastLayer } from "../../lib/toasts";
import { UpdateChecker } from "../../lib/update_checker";
import { MainShell } from "./main_shell";
import { EVENTS } from "../../lib/events";

afterEach(() => {
  cleanup();
  removeHost();
});

const settle = () => act(async () => {});
const DIGEST = { recent: [], notices: [], total: 0, clips_made: 0 };

async function shell(table: Record<string, Handler> = {}, checker = new UpdateChecker()) {
  const host = fakeHost(
    answering({
      library_digest: ok(DIGEST),
      job_queue: ok({ running: null, waiting: [] }),
      trouble_opening: ok(null),
      safe_mode: ok(false),
      account_preferences: ok({}),
      ...table,
    }),
  );
  render(
    <>
      <MainShell capabilities={CAPABILITIES} checker={checker} />
      <ToastLayer />
    </>,
  );
  await settle();
  return { host, count: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).length };
}

const emit = (name: string, payload: unknown) => act(() => hostEmit(name, payload));
const progress = (id: string, state: string, fraction = 0.5) =>
  emit(EVENTS.jobProgress, { project_id: id, state, progress: fraction, provisional: false });
const download = (id: string, fraction: number | null) =>
  emit(EVENTS.jobDownload, { project_id: id, downloaded: 10, total: null, fraction });
const finished = (id: string, state = "completed") =>
  emit(EVENTS.jobFinished, { id, name: "Standup", job: { state }, clips: [] });

describe("lists reload on a change of job state, not on every step", () => {
  it.each<[string, (() => unknown)[], number]>([
    ["progress in one state reloads once", [() => progress("a", "transcribing"), () => progress("a", "transcribing", 0.7)], 1],
    ["each change of state reloads", [() => progress("a", "transcribing"), () => progress("a", "rendering")], 2],
    ["two projects keep their own states", [() => progress("a", "transcribing"), () => progress("b", "transcribing")], 2],
    ["the first download of a project reloads", [() => download("a", 0.1), () => download("a", 0.2)], 1],
    ["a progress event forgets the download mark", [() => download("a", 0.1), () => progress("a", "validating"), () => download("a", 0.2)], 3],
    ["a finished job reloads, and forgets its last state", [() => progress("a", "rendering"), () => finished("a"), () => progress("a", "rendering")], 3],
    ["previews never reload", [() => emit(EVENTS.jobPreview, { project_id: "a", rank: 1, path: "/p.jpg" })], 0],
  ])("%s", async (_, events, reloads) => {
    const { count } = await shell();
    expect(count("library_digest")).toBe(1);
    for (const event of events) {
      event();
      await settle();
    }
    expect(count("library_digest")).toBe(1 + reloads);
    expect(count("job_queue")).toBe(1 + reloads);
  });
});

it("a finished project nobody asked about raises no toast", async () => {
  await shell();
  finished("a", "failed");
  await settle();
  expect(document.querySelector("[data-sonner-toast]")).toBeNull();
});

it("the open project's status box shows its live download, and forgets it once processing reports", async () => {
  const project = {
    id: "p1",
    name: "Standup",
    source_path: "",
    source_url: "https://v.example/1",
    job: { state: "queued", fetch_started_at_ms: Date.now() - 1000 },
    clips: [],
  };
  const { host } = await shell({
    trouble_opening: ok("p1"),
    project_opened: ok(null),
    get_project: ok(project),
    recovery_points: ok([]),
  });
  fireEvent.click(screen.getByRole("button", { name: "Recovery options" }));
  await settle();
  expect(host.sent.some((s) => s.cmd === "project_opened")).toBe(true);
  expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Standup");
  download("p1", 0.5);
  await settle();
  expect(screen.getByTestId("status-box").textContent).toContain("Fetching from https://v.example/1\u2026");
  expect(screen.getByRole("progressbar", { name: "How far the run has got" }).textContent).toBe("13%");
  progress("p1", "validating", 0.2);
  await settle();
  expect(screen.getByTestId("status-box").textContent).toContain("Waiting for a worker\u2026");
  expect(screen.queryByText(/Fetching/)).toBeNull();
});

it("asking to be told of a finished run raises its toast once; turning it off raises none", async () => {
  const project = { id: "p1", name: "Standup", source_path: "/v.mp4", source_url: null, job: { state: "transcribing" }, clips: [] };
  await shell({ trouble_opening: ok("p1"), project_opened: ok(null), get_project: ok(project) });
  fireEvent.click(screen.getByRole("button", { name: "Recovery options" }));
  await settle();
  fireEvent.click(screen.getByRole("button", { name: "Notify me when ready" }));
  expect(screen.getByRole("button", { name: "We\u2019ll tell you when it\u2019s ready" })).toBeTruthy();
  emit(EVENTS.jobFinished, { ...project, job: { state: "completed" }, clips: [{ rank: 1 }, { rank: 1 }, { rank: 2 }] });
  expect(await screen.findByText("Standup is ready")).toBeTruthy();
  expect(screen.getByText("2 clips to review.")).toBeTruthy();
  emit(EVENTS.jobFinished, { ...project, job: { state: "failed" } });
  await settle();
  expect(screen.queryByText("Standup did not finish")).toBeNull();
});

it("the project list's failure shows in the shell's error line", async () => {
  await shell({ list_projects_page: fails("could not read the library directory /x: denied"), queued_projects: ok([]) });
  fireEvent.click(screen.getByTestId("nav-projects"));
  await act(async () => {
    await new Promise((r) => setTimeout(r, 250));
  });
  expect(screen.getByTestId("list-failure").textContent).toBe("could not read the library directory /x: denied");
});

it("a project that cannot be loaded is no longer here", async () => {
  await shell({ trouble_opening: ok("gone"), project_opened: ok(null), get_project: fails("no project with the id gone") });
  fireEvent.click(screen.getByRole("button", { name: "Recovery options" }));
  expect(screen.getByText("Opening…")).toBeTruthy();
  await settle();
  expect(screen.getByText("That project is no longer here.")).toBeTruthy();
});

it("a failed digest shows its sentence until a later load succeeds", async () => {
  let fail = true;
  await shell({ library_digest: () => (fail ? { error: "could not read the library directory /x: denied" } : { value: DIGEST }) });
  expect(screen.getByRole("alert").textContent).toBe("could not read the library directory /x: denied");
  fail = false;
  progress("a", "transcribing");
  await settle();
  expect(screen.queryByRole("alert")).toBeNull();
});

describe("trouble opening and careful mode", () => {
  it("opening carefully turns careful mode on in place of the trouble banner, and it can be turned off", async () => {
    const { host } = await shell({
      trouble_opening: ok("p1"),
      project_opened: ok(null),
      set_safe_mode: (args) => ({ value: args.on }),
    });
    fireEvent.click(screen.getByRole("button", { name: "Open carefully" }));
    await settle();
    expect(screen.queryByTestId("trouble-banner")).toBeNull();
    expect(screen.getByTestId("careful-banner").textContent).toContain(
      "Careful mode: nothing is being started. Projects can be opened, recovered from and copied.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Turn it off" }));
    await settle();
    expect(screen.queryByTestId("careful-banner")).toBeNull();
    expect(host.sent.filter((s) => ["project_opened", "set_safe_mode"].includes(s.cmd)).map((s) => [s.cmd, s.args])).toEqual([
      ["project_opened", {}],
      ["set_safe_mode", { on: true }],
      ["set_safe_mode", { on: false }],
    ]);
  });

  it("a refused change of careful mode shows its sentence unchanged in a toast", async () => {
    await shell({ safe_mode: ok(true), set_safe_mode: fails("the app lost track of its queue") });
    fireEvent.click(screen.getByRole("button", { name: "Turn it off" }));
    expect(await screen.findByText("the app lost track of its queue")).toBeTruthy();
    expect(screen.getByTestId("careful-banner")).toBeTruthy();
  });
});

it("the update banner hears from the queue whether a job runs", async () => {
  const checker = new UpdateChecker();
  fakeHost(answering({ offline_update: ok({ available: true, installed: false, notes: null, version: "2.0.0" }) }));
  await checker.check();
  await shell({}, checker);
  const install = () => screen.getByRole("button", { name: "Install update" }) as HTMLButtonElement;
  expect(install().disabled).toBe(false);
  emit(EVENTS.queueChanged, { running: "a", waiting: [] });
  expect(install().disabled).toBe(true);
});

describe("creating projects", () => {
  it.each<[string, string[], string]>([
    ["one file opens its project", ["/v/a.mp4"], "project"],
    ["three files open the project list", ["/v/a.mp4", "/v/b.mp4", "/v/c.mp4"], "projects"],
  ])("%s", async (_, paths, route) => {
    let made = 0;
    const { count } = await shell({
      "framework:open_dialog": ok(paths),
      inspect_source: ok({ duration_ms: 60_000, frame_rate: 30, refused: null }),
      disk_space: ok({ free_bytes: 1e12, total_bytes: 2e12 }),
      list_brand_kit_choices: ok({ kits: [] }),
      create_project: (args) => ({ value: { id: `p${++made}`, name: args.name, job: { state: "queued" }, clips: [] } }),
      get_project: (args) => ({ value: { id: args.id, name: "a", job: { state: "queued" }, clips: [] } }),
    });
    fireEvent.keyDown(within(screen.getByTestId("sidebar")).getByTestId("new-project-button"), { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Clip Generator" }));
    await settle();
    expect(screen.getByTestId("main-shell").getAttribute("data-route")).toBe("new");
    await act(async () => fireEvent.click(screen.getByTestId("choose-file")));
    const [digests, queues] = [count("library_digest"), count("job_queue")];
    await act(async () => fireEvent.click(screen.getByTestId("submit-project")));
    expect(made).toBe(paths.length);
    expect(screen.getByTestId("main-shell").getAttribute("data-route")).toBe(route);
    expect(count("library_digest")).toBe(digests + 1);
    expect(count("job_queue")).toBeGreaterThanOrEqual(queues + 1);
  }, 20_000);

  it("the clip editor item opens the new clip project screen, and cancel goes to the projects", async () => {
    await shell({ disk_space: ok({ free_bytes: 1e12, total_bytes: 2e12 }) });
    fireEvent.keyDown(within(screen.getByTestId("sidebar")).getByTestId("new-project-button"), { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Clip Editor" }));
    await settle();
    expect(screen.getByTestId("new-clip-project-screen")).toBeTruthy();
    fireEvent.click(screen.getAllByRole("button", { name: "Cancel" })[0]);
    expect(screen.getByTestId("main-shell").getAttribute("data-route")).toBe("projects");
  });
});
