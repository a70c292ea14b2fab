// Saving subtitles in the real window: the native save dialog opens on the main window with the
// proposed name, and quitting while it is open ends the application cleanly.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, stat } from "node:fs/promises";
import { join } from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";
import { desktopEnv, screenshotDir, sleep, startApp, stopDesktop } from "./harness.mjs";

const run = promisify(execFile);

after(stopDesktop);

test("the save dialog shows, and quitting with it open ends cleanly", async () => {
  const app = await startApp();
  try {
    // Not awaited: the answer comes only once the dialog closes.
    await app.browser.execute(() => {
      window.__SAVED__ = "pending";
      window.webkit.messageHandlers.bridge
        .postMessage(JSON.stringify({ cmd: "save_subtitles", args: { suggestedName: "clips/Episode 4.SRT", contents: "1\n" } }))
        .then((wire) => (window.__SAVED__ = JSON.parse(wire)));
    });
    const refused = await app.call("save_subtitles", { suggestedName: "notes.txt", contents: "" });
    assert.deepEqual(refused, { ok: false, error: "Only subtitle files can be saved from here." });

    // The dialog is a window of its own: the picture is of the whole virtual display.
    const env = await desktopEnv();
    await mkdir(screenshotDir, { recursive: true });
    const picture = join(screenshotDir, "save-subtitles.png");
    let titles = "";
    for (let i = 0; i < 100 && !titles.includes("Save subtitles"); i++) {
      await sleep(100);
      titles = await run("xwininfo", ["-root", "-tree"], { env: { ...process.env, ...env } }).then((r) => r.stdout, () => "");
    }
    assert.match(titles, /Save subtitles/, "the dialog did not open");
    await sleep(500);
    await run("import", ["-window", "root", picture], { env: { ...process.env, ...env } });
    assert.ok((await stat(picture)).size > 10_000);
    assert.equal(await app.browser.execute(() => window.__SAVED__), "pending");
  } finally {
    const started = Date.now();
    await app.close();
    assert.ok(Date.now() - started < 5000, "quitting with the dialog open took too long");
  }
});
