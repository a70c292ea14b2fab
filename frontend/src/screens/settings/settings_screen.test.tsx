import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { answering, fails, ok, setupStatus, type Handler } from "../../testing/answers";
import { fakeHost, removeHost } from "../../testing/fake_host";
import { cookieLine } from "./link_panel";
import { SAVED, SAVED_FOLDERS, SettingsScreen } from "./settings_screen";
import { systemLines } from "./system_box";

afterEach(() => {
  cleanup();
  removeHost();
});

const settle = () => act(async () => {});
const GB = 1024 ** 3;
const SETTINGS = {
  previous_projects: null,
  workspace: "/data",
  projects: "/data/library",
  cache: "/data/models",
  temp: "/data/temporary",
  exports: "/data/exports",
  profile: "balanced",
  custom_threads: 4,
  later_field: { kept: true },
};

async function show(table: Record<string, Handler> = {}) {
  const host = fakeHost(
    answering({
      offline_settings: ok(SETTINGS),
      offline_setup_status: ok(setupStatus(true)),
      download_settings: ok({ cookies_from_browser: null, cookies_file: null }),
      ...table,
    }),
  );
  render(<SettingsScreen />);
  await settle();
  return { host, sent: (cmd: string) => host.sent.filter((s) => s.cmd === cmd).map((s) => s.args) };
}

const save = async () => {
  fireEvent.click(screen.getByTestId("settings-save"));
  await settle();
};
const result = () => screen.getByTestId("settings-result");

describe("processing settings", () => {
  // A 16-thread machine, as the page is told.
  beforeEach(() => Object.defineProperty(navigator, "hardwareConcurrency", { value: 16, configurable: true }));

  it("says when a projects move waits for the next start, and not otherwise", async () => {
    await show();
    expect(screen.queryByTestId("settings-projects-move")).toBeNull();
    cleanup();
    await show({ offline_settings: ok({ ...SETTINGS, previous_projects: "/old/library", projects: "/mnt/big/projects" }) });
    expect(screen.getByTestId("settings-projects-move").textContent).toBe(
      "Projects are being moved from /old/library to /mnt/big/projects. Until TolvoClip restarts, they stay in /old/library.",
    );
  });

  it("saves the whole edited copy, fields it does not know included, and asks for a restart for a new folder", async () => {
    const { sent } = await show({ offline_save_settings: ok(null), "framework:open_dialog": ok("/mnt/big/exports") });
    fireEvent.change(screen.getByTestId("settings-profile"), { target: { value: "custom" } });
    fireEvent.change(screen.getByTestId("settings-threads"), { target: { value: "12" } });
    fireEvent.click(screen.getByTestId("settings-folder-exports").querySelector("button")!);
    await settle();
    expect(sent("framework:open_dialog")).toEqual([
      { options: { directory: true, multiple: false, title: "Choose exports directory" } },
    ]);
    expect(screen.getByTestId("settings-path-exports").textContent).toBe("/mnt/big/exports");
    await save();
    expect(sent("offline_save_settings")).toEqual([
      { settings: { ...SETTINGS, profile: "custom", custom_threads: 12, exports: "/mnt/big/exports" } },
    ]);
    expect([result().getAttribute("role"), result().textContent]).toEqual(["status", SAVED_FOLDERS]);
    // Saved again with the same folders: nothing to restart for.
    await save();
    expect(result().textContent).toBe(SAVED);
  });

  it.each([
    ["", 1],
    ["0", 1],
    ["-3", 1],
    ["6", 6],
    ["2.5", 2],
    ["16", 16],
    ["100000", 16],
  ])("threads typed as %j are stored as %d", async (typed, stored) => {
    const { sent } = await show({ offline_settings: ok({ ...SETTINGS, profile: "custom" }), offline_save_settings: ok(null) });
    fireEvent.change(screen.getByTestId("settings-threads"), { target: { value: typed } });
    await save();
    expect((sent("offline_save_settings")[0].settings as typeof SETTINGS).custom_threads).toBe(stored);
  });

  it("a refusal shows its sentence and keeps the edits for another try", async () => {
    let refuse = true;
    const { sent } = await show({
      offline_save_settings: () => (refuse ? { error: "Finish or cancel queued work before changing directories." } : { value: null }),
    });
    fireEvent.change(screen.getByTestId("settings-profile"), { target: { value: "eco" } });
    await save();
    expect([result().getAttribute("role"), result().textContent]).toEqual([
      "alert",
      "Finish or cancel queued work before changing directories.",
    ]);
    refuse = false;
    await save();
    expect(sent("offline_save_settings").map((a) => (a.settings as typeof SETTINGS).profile)).toEqual(["eco", "eco"]);
    // No folder changed: no restart asked for.
    expect(result().textContent).toBe(SAVED);
  });

  it("a cancelled folder dialog changes nothing", async () => {
    await show({ "framework:open_dialog": ok(null) });
    fireEvent.click(screen.getByTestId("settings-folder-cache").querySelector("button")!);
    await settle();
    expect(screen.getByTestId("settings-path-cache").textContent).toBe("/data/models");
  });

  it("a failed load shows only its sentence", async () => {
    await show({ offline_settings: fails("the site refused this project: database is locked") });
    expect(screen.getByTestId("settings-screen").textContent).toBe("the site refused this project: database is locked");
    expect(screen.queryByTestId("settings-save")).toBeNull();
  });
});

it.each([
  [
    "a machine without graphics",
    setupStatus(true, { cpu: "Ryzen 7", logical_cpus: 16, memory_bytes: 17_179_869_184, graphics: [], free_disk_bytes: 1.25 * GB }),
    ["Ryzen 7 · 16 logical CPUs · 16 GB RAM", "linux · x86_64", "CPU processing", "1.3 GB free on model volume"],
  ],
  [
    "two adapters and no known volume",
    setupStatus(true, { memory_bytes: 8 * GB, graphics: ["GPU-A (8 GB)", "Display-X"], free_disk_bytes: null }),
    ["Ryzen 7 · 8 logical CPUs · 8 GB RAM", "linux · x86_64", "GPU-A (8 GB), Display-X", "Free disk space unavailable"],
  ],
])("system box: %s", (_, status, lines) => {
  expect(systemLines(status)).toEqual(lines);
});

describe("fetching from a link", () => {
  const select = () => screen.getByTestId("cookie-source") as HTMLSelectElement;
  const line = () => screen.getByTestId("cookie-line").textContent;

  it("offers the browsers the downloader can read on Linux, by their proper names (no Safari, no Whale)", async () => {
    await show();
    expect([...select().options].map((o) => o.textContent)).toEqual([
      "Nobody signed in",
      "Brave",
      "Google Chrome",
      "Chromium",
      "Microsoft Edge",
      "Firefox",
      "Opera",
      "Vivaldi",
      "A cookies file",
    ]);
  });

  it("switching from a cookies file to Chrome sends chrome and says who fetches", async () => {
    const { sent } = await show({
      download_settings: ok({ cookies_from_browser: null, cookies_file: "/data/cookies.txt" }),
      set_cookie_browser: (args) => ({ value: { cookies_from_browser: args.browser, cookies_file: null } }),
    });
    expect(select().value).toBe("file");
    expect(screen.getByText("Signed in with the cookies file you chose")).toBeTruthy();
    fireEvent.change(select(), { target: { value: "chrome" } });
    await settle();
    expect(sent("set_cookie_browser")).toEqual([{ browser: "chrome" }]);
    expect(select().value).toBe("chrome");
    expect(line()).toBe("Every fetch is made as whoever is signed in to Google Chrome on this machine.");
  });

  it("picking a cookies file sends nothing until a file is chosen, then imports it", async () => {
    const { host, sent } = await show({
      "framework:open_dialog": ok("/home/ada/Downloads/cookies.txt"),
      set_cookies_file: ok({ cookies_from_browser: null, cookies_file: "/data/cookies.txt" }),
    });
    const before = host.sent.length;
    fireEvent.change(select(), { target: { value: "file" } });
    await settle();
    expect(host.sent.length).toBe(before);
    expect(line()).toBe("Nothing changes until a file is chosen.");
    fireEvent.click(screen.getByRole("button", { name: "Choose cookies file" }));
    await settle();
    expect(sent("framework:open_dialog")).toEqual([
      { options: { multiple: false, directory: false, title: "Choose a cookies file", filters: [{ name: "Cookies file", extensions: ["txt"] }] } },
    ]);
    expect(sent("set_cookies_file")).toEqual([{ path: "/home/ada/Downloads/cookies.txt" }]);
    expect(line()).toBe("Every fetch is made as whoever was signed in when the cookies file was exported.");
  });

  it("while a cookies file is chosen, explains how to export one from a Linux browser in five steps", async () => {
    await show();
    fireEvent.change(select(), { target: { value: "file" } });
    await settle();
    expect(screen.getByText("Exporting a cookies file")).toBeTruthy();
    const help = document.querySelector(".cookie-help")!.textContent!;
    // Written for this system: no Windows, no Chrome Web Store; browsers by their proper names.
    expect(help).not.toMatch(/Windows|Web Store|Incognito|\bfirefox\b|\bchromium\b/);
    expect(help).toMatch(/Firefox or Chromium/);
    const steps = [...document.querySelectorAll(".cookie-help li")].map((li) => li.textContent!.replace(/\s+/g, " "));
    expect(steps).toHaveLength(5);
    expect(steps[2]).toMatch(/robots\.txt.*Open the extension and export the cookies for this site, keeping the Netscape format\.$/);
  });

  it("a refused change shows its sentence and the last answered choice", async () => {
    await show({
      download_settings: ok({ cookies_from_browser: "firefox", cookies_file: null }),
      set_cookie_browser: fails("The old cookies file could not be removed: permission denied"),
    });
    fireEvent.change(select(), { target: { value: "none" } });
    await settle();
    expect(screen.getByTestId("cookie-error").textContent).toBe("The old cookies file could not be removed: permission denied");
    expect(select().value).toBe("firefox");
  });

  it("an unreadable choice reads as nobody signed in", async () => {
    await show({ download_settings: fails("boom") });
    expect(select().value).toBe("none");
    expect(line()).toBe(cookieLine(null, false));
  });
});
