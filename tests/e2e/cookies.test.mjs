// The settings screen's cookie choice in the real window: a browser chosen there is what the next
// start shows, and a cookies file imported through the bridge shows as the panel's file state.
import assert from "node:assert/strict";
import { cp, mkdtemp, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { binDir, startApp, stopDesktop, patience } from "./harness.mjs";

const WAIT = { timeout: patience(10_000) };
const FIREFOX_LINE = "Every fetch is made as whoever is signed in to Firefox on this machine.";
const FILE_LINE = "Every fetch is made as whoever was signed in when the cookies file was exported.";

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

async function openSettings(app) {
  await app.byTestId("main-shell").waitForDisplayed(WAIT);
  await app.byTestId("nav-settings").click();
  const screen = app.byTestId("settings-screen");
  await screen.waitUntil(async () => (await screen.getAttribute("data-state")) === "ready", WAIT);
  await app.byTestId("link-download-panel").scrollIntoView();
}

describe("cookies for fetching from a link", () => {
  let app;
  let folder;

  before(async () => {
    folder = await mkdtemp(join(tmpdir(), "tolvo-e2e-cookies-"));
    app = await startApp({
      prepare: (data) => cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true }),
    });
  });

  after(async () => {
    await app?.close();
    await rm(folder, { recursive: true, force: true });
  });

  test("choosing Firefox says who fetches, and survives a restart", async () => {
    await openSettings(app);
    const select = app.byTestId("cookie-source");
    const offered = await select.$$("option").map((o) => o.getAttribute("value"));
    assert.equal(offered.includes("whale"), false);
    assert.equal(offered.includes("safari"), false);
    await select.selectByAttribute("value", "firefox");
    await textOf(app.byTestId("cookie-line"), FIREFOX_LINE);
    assert.deepEqual(await app.value("download_settings"), { cookies_from_browser: "firefox", cookies_file: null });

    app = await app.restart();
    await openSettings(app);
    assert.equal(await app.byTestId("cookie-source").getValue(), "firefox");
    await textOf(app.byTestId("cookie-line"), FIREFOX_LINE);
  });

  test("a cookies file set through the bridge shows as the file state", async () => {
    const exported = join(folder, "cookies.txt");
    await writeFile(exported, "# Netscape HTTP Cookie File\n.example.com\tTRUE\t/\tTRUE\t0\tSID\tabc\n");
    const settings = await app.value("set_cookies_file", { path: exported });
    assert.equal(settings.cookies_from_browser, null);
    assert.equal(settings.cookies_file, join(app.dataDir, "cookies.txt"));
    assert.equal((await stat(settings.cookies_file)).mode & 0o777, 0o600);

    // The panel reads the settings when it appears.
    await app.byTestId("nav-home").click();
    await openSettings(app);
    assert.equal(await app.byTestId("cookie-source").getValue(), "file");
    await textOf(app.byTestId("cookie-line"), FILE_LINE);
    await app.browser.$("p=Signed in with the cookies file you chose").waitForDisplayed(WAIT);
    await app.screenshot("settings-cookies");
  });
});
