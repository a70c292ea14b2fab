// The Media screen in the real window, as a new user meets it: files imported through the real
// dialog play or show, a favourite, a folder made, used, renamed and deleted, an entry removed with
// its file left on disk, and a finished project's clips as a folder.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cp, mkdir, stat } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { binDir, makeVideo, pickFiles, startApp, stopDesktop, patience } from "./harness.mjs";
import { appearance, pictures, routeIs } from "./screen_steps.mjs";

const run = promisify(execFile);
const WAIT = { timeout: patience(15_000) };
const IMPORT_TITLE = "Import local media";

after(stopDesktop);

describe("the Media screen", () => {
  let app;
  let files;
  let project;

  const shell = () => app.byTestId("main-shell");
  const route = (name) => routeIs(app, name);
  const names = () => app.browser.execute(() => [...document.querySelectorAll('[data-testid="media-item"] .media-name')].map((e) => e.textContent));
  const namesAre = (expected) =>
    app.browser.waitUntil(async () => JSON.stringify(await names()) === JSON.stringify(expected), {
      ...WAIT,
      timeoutMsg: `the items never became ${expected.join(", ")}`,
    });
  const chip = (name) => app.browser.$(`//div[@data-testid="media-folder-chips"]/button[normalize-space()="${name}"]`);
  const menu = async (item, action) => {
    await app.browser.$(`button[aria-label="Actions for ${item}"]`).click();
    const entry = app.browser.$(`//*[@role="menuitem"][normalize-space()="${action}"]`);
    await entry.waitForDisplayed(WAIT);
    await entry.click();
  };
  const dialogButton = (testid, label) => app.byTestId(testid).$(`button=${label}`);

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        files = join(data, "..", "imports");
        await mkdir(files, { recursive: true });
        await makeVideo(join(files, "talk.mp4"), 20);
        await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x180:rate=1", "-frames:v", "1", join(files, "still.png")]);
        await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=330:duration=3", join(files, "tone.wav")]);
        await makeVideo(join(files, "recording.mp4"), 30);
      },
    });
    await shell().waitForDisplayed(WAIT);
    // Runs while the library is used; its clips are looked for at the end.
    project = await app.value("create_project", { name: "Panel talk", sourcePath: join(files, "recording.mp4"), options: null });
  });

  after(async () => {
    await app?.close();
  });

  test("imports a video, a picture and a sound through the real dialog, and each plays or shows", async () => {
    await app.byTestId("nav-media").click();
    await route("media");
    await app.browser.$("h3=Nothing in your library yet").waitForDisplayed(WAIT);
    assert.match(await app.byTestId("media-screen").getText(), /Files you import turn up here, ready to use in any project\./);

    const imported = [];
    for (const name of ["talk.mp4", "still.png", "tone.wav"]) {
      await app.byTestId("media-import").click();
      await pickFiles(join(files, name), IMPORT_TITLE);
      imported.push(name);
      await app.browser.waitUntil(async () => (await names()).includes(name), { ...WAIT, timeoutMsg: `${name} never listed` });
    }
    assert.deepEqual([...(await names())].sort(), [...imported].sort());

    const played = {};
    for (const name of imported) {
      await app.browser.$(`//button[contains(@class,"media-name")][normalize-space()="${name}"]`).click();
      const preview = app.byTestId("media-preview");
      await preview.waitForDisplayed(WAIT);
      played[name] = await app.browser.executeAsync((limit, done) => {
        const until = Date.now() + limit;
        const look = () => {
          const box = document.querySelector('[data-testid="media-preview"]');
          const failed = box.querySelector('[role="alert"]');
          const img = box.querySelector("img");
          const media = box.querySelector("video, audio");
          if (failed) return done({ failed: failed.textContent });
          if (img && img.complete && img.naturalWidth > 0) return done({ kind: "img", width: img.naturalWidth });
          if (media && media.readyState >= 2) return done({ kind: media.tagName.toLowerCase(), duration: Math.round(media.duration) });
          if (Date.now() > until) return done({ stuck: box.innerHTML.slice(0, 200) });
          setTimeout(look, 100);
        };
        look();
      }, patience(10_000));
      if (name === "talk.mp4") await pictures(app, "media-preview");
      await preview.$("button=Close").click();
      await preview.waitForExist({ ...WAIT, reverse: true });
    }
    assert.deepEqual(played, {
      "talk.mp4": { kind: "video", duration: 20 },
      "still.png": { kind: "img", width: 320 },
      "tone.wav": { kind: "audio", duration: 3 },
    });
  });

  test("a picture's card shows the picture and the whole size line; importing it again offers the entry there", async () => {
    const card = app.browser.$('[data-testid="media-item"][data-kind="image"]');
    const shown = await app.browser.waitUntil(
      () =>
        app.browser.execute(() => {
          const img = document.querySelector('[data-testid="media-item"][data-kind="image"] .media-thumb img');
          return img && img.complete && img.naturalWidth > 0 ? img.naturalWidth : false;
        }),
      { ...WAIT, timeoutMsg: "the picture's card never showed the picture" },
    );
    assert.equal(shown, 320);
    const lines = await app.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="media-item"] .media-line')].map((e) => ({ text: e.textContent, cut: e.scrollWidth > e.clientWidth + 1 })),
    );
    assert.ok(lines.every((l) => !l.cut && /\d+(\.\d+)? (B|KB|MB)$/.test(l.text)), JSON.stringify(lines));
    await card.scrollIntoView({ block: "center" });
    await pictures(app, "media-cards");

    for (const [press, count] of [["Use the one there", 3], ["Add it again", 4]]) {
      await app.byTestId("media-import").click();
      await pickFiles(join(files, "still.png"), IMPORT_TITLE);
      const ask = app.byTestId("again-dialog");
      await ask.waitForDisplayed({ ...WAIT, timeoutMsg: "importing the same file again asked nothing" });
      assert.match(await ask.getText(), /“still\.png” is already in Media/);
      if (count === 3) await app.screenshot("media-import-again");
      await ask.$(`button=${press}`).click();
      await ask.waitForExist({ ...WAIT, reverse: true });
      await app.browser.waitUntil(async () => (await names()).length === count, { ...WAIT, timeoutMsg: `never ${count} entries after ${press}` });
    }
    // The second entry goes again, so the steps after find the library as it was.
    const second = (await app.value("list_account_media", {})).assets.filter((a) => a.name === "still.png").at(-1);
    await app.value("offline_remove_library_media", { id: second.id });
    await app.byTestId("nav-home").click();
    await app.byTestId("nav-media").click();
    await app.browser.waitUntil(async () => (await names()).length === 3, { ...WAIT, timeoutMsg: "the second entry stayed" });
  });

  test("a favourite shows under Favorites", async () => {
    await app.browser.$('button[aria-label="Add still.png to favourites"]').click();
    await app.browser.$('button[aria-label="Remove still.png from favourites"]').waitForExist(WAIT);
    await app.browser.$('//button[@role="tab"][normalize-space()="Favorites"]').click();
    await namesAre(["still.png"]);
    await app.browser.$('//button[@role="tab"][normalize-space()="All media"]').click();
    await app.browser.waitUntil(async () => (await names()).length === 3, WAIT);
  });

  test("a folder is made, used, renamed and deleted, landing on All media", async () => {
    await app.browser.$("button=New folder").click();
    await app.byTestId("folder-name").setValue("Keepers");
    await dialogButton("folder-dialog", "Save folder").click();
    await chip("Keepers").waitForDisplayed(WAIT);

    await menu("talk.mp4", "Move to folder");
    const destination = app.byTestId("move-folder");
    await destination.waitForDisplayed(WAIT);
    await destination.selectByVisibleText("Keepers");
    await dialogButton("move-dialog", "Move media").click();
    await app.gone('[data-testid="move-dialog"]');

    await chip("Keepers").click();
    await namesAre(["talk.mp4"]);
    await app.browser.$("button=Rename folder").click();
    const field = app.byTestId("folder-name");
    assert.equal(await field.getValue(), "Keepers");
    await field.clearValue();
    await field.setValue("Best takes");
    await app.browser.keys("Enter");
    await chip("Best takes").waitForDisplayed(WAIT);
    assert.equal(await chip("Best takes").getAttribute("aria-selected"), "true");
    await pictures(app, "media");

    await app.browser.$("button=Delete folder").click();
    await dialogButton("folder-dialog", "Delete folder").click();
    await app.gone('[data-testid="folder-dialog"]');
    assert.equal(await chip("All media").getAttribute("aria-selected"), "true");
    assert.equal(await chip("Best takes").isExisting(), false);
    await app.browser.waitUntil(async () => (await names()).length === 3, WAIT);
  });

  test("Remove from Media asks, takes the entry and leaves the file on disk", async () => {
    await menu("tone.wav", "Remove from Media");
    const dialog = app.byTestId("remove-dialog");
    await dialog.waitForDisplayed(WAIT);
    assert.match(await dialog.getText(), /Remove “tone\.wav” from Media\?/);
    await dialogButton("remove-dialog", "Remove").click();
    await app.browser.waitUntil(async () => !(await names()).includes("tone.wav"), WAIT);
    assert.ok((await stat(join(files, "tone.wav"))).size > 0);
  });

  test("a finished project is a folder of its clips, and opens from one", async () => {
    const finished = await app.eventAfterWork("job:finished", (p) => p.id === project.id, "job:progress");
    assert.ok(finished.clips.length > 0, "the run made no clips");
    const folder = chip("Panel talk");
    await folder.waitForDisplayed(WAIT);
    await folder.click();
    assert.equal(await app.browser.$('[role="tablist"][aria-label="Media filter"]').isExisting(), false);
    await app.browser.waitUntil(async () => (await names()).length === finished.clips.length, WAIT);
    const first = (await names())[0];
    await menu(first, "Open its project");
    await route("project");
  });

  test("the screen in the dark", async () => {
    await appearance(app, "dark");
    await app.byTestId("nav-media").click();
    await route("media");
    await app.browser.waitUntil(async () => (await names()).length === 2, WAIT);
    await pictures(app, "media-dark");
    await appearance(app, "light");
  });
});
