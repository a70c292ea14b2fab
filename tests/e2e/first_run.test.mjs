// The first start as a new user meets it: the setup screen's own typefaces, no warning on a machine
// set up as the scripts do, the theme from the first frame, focus kept on a working button.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { desktopEnv, screenshotDir, sleep, startApp, stopDesktop, patience } from "./harness.mjs";

const run = promisify(execFile);
const WAIT = { timeout: patience(10_000) };

after(stopDesktop);

/**
 * Waits for the application's window to map on the virtual display and saves its first picture
 * with anything drawn in it (a window not painted yet is plain black) as
 * build/e2e-screenshots/<name>.png; answers that picture's mean brightness (0 to 1).
 */
async function firstFrame(name, timeoutMs = patience(60_000)) {
  const env = { ...process.env, ...(await desktopEnv()) };
  await mkdir(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  const until = Date.now() + timeoutMs;
  for (;;) {
    const info = await run("xwininfo", ["-name", "TolvoClip Offline"], { env }).then(
      ({ stdout }) => stdout,
      () => "",
    );
    const id = /Window id: (0x[0-9a-f]+)/.exec(info)?.[1];
    if (id && info.includes("IsViewable")) {
      const taken = await run("import", ["-window", id, path], { env }).then(
        () => true,
        () => false,
      );
      if (taken) {
        const { stdout } = await run("convert", [path, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"]);
        if (Number(stdout) > 0.01) return Number(stdout);
      }
    }
    if (Date.now() > until) throw new Error("the window never showed anything");
    await sleep(10);
  }
}

/** The page's typefaces of the setup screen: family and load status. */
const FONT_STATUS = `
  const done = arguments[arguments.length - 1];
  document.fonts.ready.then(() =>
    done([...document.fonts].filter((f) => f.family.includes("Offline")).map((f) => [f.family.replace(/"/g, ""), f.status])),
  );
`;

describe("a first start", () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.close();
  });

  // The machine as the scripts set it up: no script runtime for the downloader, which nothing needs.
  test("logs no warning on a normal start", async () => {
    await app.byTestId("setup-screen").waitForDisplayed(WAIT);
    const warnings = app
      .log()
      .split("\n")
      .filter((line) => /^\S+Z\s+(warning|error|critical)\s/.test(line));
    assert.deepEqual(warnings, []);
  });

  test("the setup screen's typefaces load from the page's own files", async () => {
    await app.byTestId("setup-screen").waitForDisplayed(WAIT);
    await app.gone("#startup");
    const fonts = await app.inPage(FONT_STATUS);
    assert.deepEqual(fonts.sort(), [
      ["Offline Inter", "loaded"],
      ["Offline Script", "loaded"],
    ]);
    for (const file of ["Inter.ttf", "PermanentMarker-Regular.ttf"]) {
      const answer = await app.inPage(
        (url, done) => fetch(url).then((r) => done([r.status, r.headers.get("content-type")]), (e) => done([0, String(e)])),
        `/fonts/editor/${file}`,
      );
      assert.deepEqual(answer, [200, "font/ttf"], file);
    }
    // The lock-up's script word is drawn in Permanent Marker, not a fallback.
    const family = await app.browser.execute(() => getComputedStyle(document.querySelector(".lockup-name em")).fontFamily);
    assert.match(family, /^"?Offline Script"?,/);
    assert.equal(await app.browser.execute(() => document.fonts.check('48px "Offline Script"', "Clip")), true);
    await app.screenshot("setup-screen-fonts");
  });
});

describe("with Dark chosen", () => {
  let app;

  before(async () => {
    app = await startApp();
    // The user's choice as the page keeps it; the page tells the window, which keeps it too.
    await app.browser.execute(() => {
      localStorage.setItem("appearance", "dark");
      setTimeout(() => location.reload(), 0);
    });
    const kept = join(app.dataDir, "appearance");
    const until = Date.now() + patience(10_000);
    while ((await readFile(kept, "utf8").catch(() => "")).trim() !== "dark") {
      if (Date.now() > until) throw new Error("the window did not keep the appearance");
      await sleep(50);
    }
  });

  after(async () => {
    await app?.close();
  });

  test("the window is dark from its first frame, and the setup screen after it", async () => {
    const { home, env } = app;
    await app.quit();
    const frame = firstFrame("first-frame-dark");
    app = await startApp({ home, env });
    const brightness = await frame;
    assert.ok(brightness < 0.15, `the first frame is light: mean brightness ${brightness}`);
    await app.byTestId("setup-screen").waitForDisplayed(WAIT);
    await app.gone("#startup");
    assert.equal(await app.browser.execute(() => document.documentElement.classList.contains("dark")), true);
    await app.screenshot("setup-screen-dark");
  });

  test("Enter on Save settings leaves the focus on the button", async () => {
    await app.byTestId("setup-browse").click();
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
    await app.byTestId("nav-settings").click();
    const screen = app.byTestId("settings-screen");
    await screen.waitUntil(async () => (await screen.getAttribute("data-state")) === "ready", WAIT);
    await app.screenshot("settings-screen-dark");

    const save = app.byTestId("settings-save");
    await app.browser.execute(() => document.querySelector('[data-testid="settings-save"]').focus());
    await app.browser.keys("Enter");
    const result = app.byTestId("settings-result");
    await result.waitForDisplayed(WAIT);
    assert.equal(await app.browser.execute(() => document.activeElement?.getAttribute("data-testid")), "settings-save");
    assert.equal(await save.getAttribute("aria-disabled"), null);
  });
});
