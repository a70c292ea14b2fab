// The first screens in the real window: the setup screen on a fresh data folder, the main shell, the
// search palette, the local settings across a restart, and failed commands' sentences on screen.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { chmod, cp, mkdir, readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { binDir, desktopEnv, makeVideo, startApp, stopDesktop, patience, press } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
import { routeIs, sidewaysScrolls, windowSize } from "./screen_steps.mjs";

const WAIT = { timeout: patience(10_000) };
const run = promisify(execFile);
const SUPPORT = "https://account.tolvoclip.app/support";
const HELP = "https://account.tolvoclip.app/help";

after(stopDesktop);

/** Waits until the element's text is `text`. */
async function textOf(element, text) {
  let last = "";
  try {
    await element.waitUntil(async () => (last = await element.getText().catch(() => "")) === text, WAIT);
  } catch {
    throw new Error(`"${text}" never showed; the last text was "${last}"`);
  }
}

async function pressCtrl(app, key) {
  await app.browser.action("key").down(Key.Ctrl).down(key).up(key).up(Key.Ctrl).perform();
}

// Everything the page showed of the model step's progress while the install ran.
const WATCH_PROGRESS = `
  const seen = (window.__E2E_PROGRESS__ = { bars: [], lines: [] });
  const keep = (list, value) => value && !list.includes(value) && list.push(value);
  new MutationObserver(() => {
    const bar = document.querySelector('[data-testid="setup-progress"]');
    if (bar) keep(seen.bars, bar.getAttribute("role") + ": " + bar.getAttribute("aria-label"));
    keep(seen.lines, document.querySelector('[data-testid="setup-progress-text"]')?.textContent);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
`;

describe("first run on a fresh data folder", () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.close();
  });

  test("the setup screen shows once start-up is done, with the update command's sentence unchanged", async () => {
    await app.byTestId("setup-screen").waitForDisplayed(WAIT);
    // Taken down: marked done, then removed once it has faded.
    await app.gone("#startup");
    const install = app.byTestId("setup-install");
    await textOf(install, "Install components");
    assert.equal(await install.getAttribute("aria-disabled"), null);
    await app.screenshot("setup-screen");

    // Declining the question sends nothing.
    await app.byTestId("setup-update").click();
    assert.match(await app.browser.getAlertText(), /^Download and install the latest signed update\?/);
    await app.browser.dismissAlert();
    assert.equal(await app.byTestId("setup-update-note").isExisting(), false);

    // The update command is not there yet: its sentence lands in the update row as the back end wrote it.
    await app.byTestId("setup-update").click();
    await app.browser.acceptAlert();
    const note = app.byTestId("setup-update-note");
    await note.waitForDisplayed(WAIT);
    const { ok, error } = await app.call("offline_update", { install: true });
    assert.equal(ok, false);
    assert.equal(await note.getText(), error);
    // Said in a sentence: the network client's own words stay in the log.
    assert.doesNotMatch(error, /resolve host|curl|Couldn't connect/i);
    assert.equal(await note.getAttribute("role"), "status");
  });

  test("installs the models with visible progress, then shows the main shell", async () => {
    await app.browser.execute(WATCH_PROGRESS);
    const install = app.byTestId("setup-install");
    await textOf(install, "Install components");
    await install.click();
    await textOf(install, "Components verified");
    assert.equal(await install.getAttribute("aria-disabled"), "true");

    const { models } = await app.value("offline_setup_status");
    const downloads = await app.events("offline:download");
    assert.deepEqual([...new Set(downloads.map((e) => e.payload.model))].sort(), [...models].sort());
    for (const { payload } of downloads) assert.ok(payload.bytes > 0 && payload.bytes <= payload.total, JSON.stringify(payload));

    const seen = await app.browser.execute(() => window.__E2E_PROGRESS__);
    assert.deepEqual(seen.bars, ["progressbar: Downloading components"]);
    assert.ok(seen.lines.length > 0, "no progress line was shown");
    for (const line of seen.lines) assert.match(line, new RegExp(`^(Downloading|Verifying) [1-${models.length}] of ${models.length} · \\d`));
    assert.equal(await app.byTestId("setup-progress").isExisting(), false);
    assert.match(await app.byTestId("setup-screen").getText(), /Ready to use/);
    await app.screenshot("setup-screen-ready");

    // The way on once the models are in: a Continue button of its own.
    await app.byTestId("setup-continue").click();
    const shell = app.byTestId("main-shell");
    await shell.waitForDisplayed(WAIT);
    assert.equal(await shell.getAttribute("data-route"), "home");
    assert.equal(await app.byTestId("setup-screen").isExisting(), false);
    // Nobody is coming back on the very first start.
    await textOf(app.browser.$("h1"), "Welcome to TolvoClip 👋");
    await app.byTestId("sidebar").waitForDisplayed(WAIT);
    await app.screenshot("main-shell");
  });

  test("where nothing opens web pages, Support gives its address in a toast whose button copies it", async () => {
    await clickOn(app, '[data-testid="nav-support"]');
    const toast = app.browser.$("[data-sonner-toast]");
    await toast.waitForDisplayed(WAIT);
    assert.match(await toast.getText(), /Nothing on this computer opened the page/);
    assert.ok((await toast.getText()).includes(SUPPORT), `the toast lacks the address: ${await toast.getText()}`);
    await app.screenshot("support-toast");
    await clickOn(app, app.browser.$('//button[normalize-space()="Copy the address"]'));
    // Pasted with the X server's own keys into the search palette's field.
    await pressCtrl(app, "k");
    const input = app.byTestId("search-input");
    await input.waitForDisplayed(WAIT);
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+v"], { env: { ...process.env, ...(await desktopEnv()) } });
    await input.waitUntil(async () => (await input.getValue()) === SUPPORT, { ...WAIT, timeoutMsg: "the address never reached the clipboard" });
    await pressCtrl(app, "k");
    await app.byTestId("search-palette").waitForExist({ ...WAIT, reverse: true });
  });

  test("Ctrl+K opens the search palette, which answers a query, and closes it again", async () => {
    const palette = app.byTestId("search-palette");
    await pressCtrl(app, "k");
    await palette.waitForDisplayed(WAIT);
    const input = app.byTestId("search-input");
    assert.equal(await input.isFocused(), true);
    await input.addValue("zq");
    await textOf(palette.$(".palette-line"), "Nothing matches “zq”.");
    assert.equal(await app.byTestId("search-result").isExisting(), false);

    await pressCtrl(app, "k");
    await palette.waitForExist({ ...WAIT, reverse: true });
  });

  test("the settings screen loads, and a saved change survives a restart", async () => {
    const stored = await app.value("offline_settings");
    await app.byTestId("nav-settings").click();
    const screen = app.byTestId("settings-screen");
    await screen.waitUntil(async () => (await screen.getAttribute("data-state")) === "ready", WAIT);
    assert.equal(await app.byTestId("main-shell").getAttribute("data-route"), "settings");
    for (const key of ["workspace", "projects", "cache", "temp", "exports"]) {
      assert.equal(await app.byTestId(`settings-path-${key}`).getText(), stored[key], key);
    }
    const profile = app.byTestId("settings-profile");
    assert.equal(await profile.getValue(), stored.profile);
    await app.byTestId("settings-system").$("p:not(.muted)").waitForExist(WAIT);
    assert.equal(await app.byTestId("link-download-panel").isDisplayed(), true);
    await app.screenshot("settings-screen");

    // More threads than the machine has are stored as all it has; no folder changed, so no restart is asked for.
    const threads = String(await app.browser.execute(() => navigator.hardwareConcurrency));
    await profile.selectByAttribute("value", "custom");
    const field = app.byTestId("settings-threads");
    await field.waitForDisplayed(WAIT);
    await field.setValue("100000");
    await app.byTestId("settings-save").click();
    const result = app.byTestId("settings-result");
    await textOf(result, "Saved.");
    assert.equal(await result.getAttribute("role"), "status");
    assert.equal(String((await app.value("offline_settings")).custom_threads), threads);

    app = await app.restart();
    // The models are in place now: the main shell comes first.
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
    assert.equal(await app.byTestId("setup-screen").isExisting(), false);
    await app.byTestId("nav-settings").click();
    await app.byTestId("settings-threads").waitForDisplayed(WAIT);
    assert.equal(await app.byTestId("settings-profile").getValue(), "custom");
    assert.equal(await app.byTestId("settings-threads").getValue(), threads);
  });
});

describe("with a project waiting in careful mode", () => {
  let app;
  let project;
  let opened;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        await makeVideo(join(data, "media", "board-meeting.mp4"), 12);
        // The desktop's opener of web pages here: a program that writes down the address it was given.
        opened = join(data, "..", "opened.txt");
        const apps = join(data, "..", "applications");
        await mkdir(apps, { recursive: true });
        const program = join(apps, "note-page.sh");
        await writeFile(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
        await chmod(program, 0o755);
        await writeFile(join(apps, "note-page.desktop"),
          `[Desktop Entry]\nType=Application\nName=Note page\nExec=${program} %u\nMimeType=x-scheme-handler/https;\nNoDisplay=true\n`);
        await writeFile(join(apps, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=note-page.desktop\n");
      },
    });
    // Nothing starts in careful mode, so the project stays queued.
    await app.value("set_safe_mode", { on: true });
    project = await app.value("create_project", {
      name: "Quarterly board meeting",
      sourcePath: join(app.dataDir, "media", "board-meeting.mp4"),
    });
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
  });

  test("a refused save shows the back end's sentence unchanged", async () => {
    await app.byTestId("nav-settings").click();
    const screen = app.byTestId("settings-screen");
    await screen.waitUntil(async () => (await screen.getAttribute("data-state")) === "ready", WAIT);
    await app.byTestId("settings-save").click();
    const result = app.byTestId("settings-result");
    await result.waitForDisplayed(WAIT);
    const { ok, error } = await app.call("offline_save_settings", { settings: await app.value("offline_settings") });
    assert.equal(ok, false);
    assert.equal(await result.getText(), error);
    assert.equal(await result.getAttribute("role"), "alert");
  });

  test("the search palette finds the project and opens it", async () => {
    await pressCtrl(app, "k");
    await app.byTestId("search-input").waitForDisplayed(WAIT);
    await app.byTestId("search-input").addValue("board");
    const found = app.byTestId("search-result");
    await found.waitForDisplayed(WAIT);
    // Read from the DOM: the driver takes text in an element that clips its overflow for hidden.
    assert.equal(await found.$(".palette-title").getProperty("textContent"), project.name);
    await app.browser.keys("Enter");
    const shell = app.byTestId("main-shell");
    await shell.waitUntil(async () => (await shell.getAttribute("data-route")) === "project", WAIT);
    await app.gone('[data-testid="search-palette"]');
    await app.browser.$(`h1=${project.name}`).waitForDisplayed(WAIT);
  });

  test("Help opens its page with the desktop's opener, and no toast shows", async () => {
    await clickOn(app, '[data-testid="nav-help"]');
    await app.browser.waitUntil(async () => (await readFile(opened, "utf8").catch(() => "")).split("\n").includes(HELP), {
      ...WAIT,
      timeoutMsg: "the opener never had the Help page",
    });
    assert.equal(await app.browser.$("[data-sonner-toast]").isExisting(), false);
  });

  test("no screen scrolls sideways at 1240x860 or at 900x640", async (t) => {
    t.after(() => windowSize(app, 1240, 860));
    const nav = (name) => () => press(app.byTestId(`nav-${name}`));
    const menu = (entry) => async () => {
      await press(app.byTestId("new-project-button"));
      const item = app.browser.$(`//*[@role="menuitem"][normalize-space()="${entry}"]`);
      await item.waitForDisplayed(WAIT);
      await item.click();
    };
    const screens = [
      ["home", nav("home"), "home-screen"],
      ["projects", nav("projects"), "projects-screen"],
      ["project", () => press(app.browser.$(`//li[@data-testid="project-row"]//button[contains(., "${project.name}")]`)), "project-screen"],
      ["new", menu("Clip Generator"), "new-project-screen"],
      ["edit-recording", menu("Clip Editor"), "new-clip-project-screen"],
      ["media", nav("media"), "media-screen"],
      ["templates", nav("templates"), "templates-screen"],
      ["template", () => press(app.browser.$('//li[@data-testid="template-card"]//button[normalize-space()="Bold Social"]')), "template-screen"],
      ["brand", nav("brand"), "brand-screen"],
      ["exports", nav("exports"), "exports-screen"],
      ["settings", nav("settings"), "settings-screen"],
    ];
    const wide = [];
    for (const [route, go, testid] of screens) {
      if (route === "project") await nav("projects")();
      if (route === "template") await nav("templates")();
      await go();
      await routeIs(app, route);
      await app.byTestId(testid).waitForDisplayed(WAIT);
      for (const [width, height] of [[1240, 860], [900, 640]]) {
        await windowSize(app, width, height);
        const found = await sidewaysScrolls(app);
        if (found.length) wide.push(`${route}, ${width}x${height}: ${found.join("; ")}`);
        await app.screenshot(`screen-${route}-${width}x${height}`);
      }
      await windowSize(app, 1240, 860);
    }
    assert.deepEqual(wide, [], "screens scroll sideways");
  });
});
