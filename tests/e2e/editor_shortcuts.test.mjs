// The editor's keyboard in the real window: the shortcuts dialog records, refuses and moves chords,
// a new chord works and survives a restart, and letters typed into a field stay text.
import assert from "node:assert/strict";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Key } from "webdriverio";
import { makeVideo, sleep, startApp, stopDesktop } from "./harness.mjs";
import { routeIs } from "./screen_steps.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const WAIT = { timeout: 15_000 };
const ID = "5a6b7c8d-9e0f-4a1b-8c2d-3e4f5a6b7c8d";
const JOB = "1b2c3d4e-5f6a-4b7c-8d9e-0f1a2b3c4d5e";
const LENGTH_MS = 20_000;

async function prepare(data) {
  const work = join(data, "jobs", JOB);
  const rendered = await makeVideo(join(work, "clips", "clip-1-9x16.mp4"), LENGTH_MS / 1000);
  await makeVideo(join(work, "proxy.mp4"), LENGTH_MS / 1000);
  const recording = await makeVideo(join(data, "sources", "talk.mp4"), LENGTH_MS / 1000);
  const spec = join(work, "clips", "clip-1-9x16.spec.json");
  const span = { start: 0, end: LENGTH_MS };
  await writeFile(spec, JSON.stringify({ version: 7, revision: 1, source: { span, media: [], edit: { segments: [{ source: span, output: span }] } } }));
  const project = JSON.parse(await readFile(join(root, "testdata", "project_full.json"), "utf8"));
  Object.assign(project, { id: ID, source_path: recording, source_url: null, source_site: null, source_removed_at_ms: null, poster_path: null, media: [] });
  project.job.working_directory = work;
  project.clips = [{ ...project.clips[0], path: rendered, spec_path: spec, cover_path: null, subtitle_path: null }];
  await mkdir(join(data, "library", ID), { recursive: true });
  await writeFile(join(data, "library", ID, "project.json"), JSON.stringify(project, null, 2));
}

/** From the home screen to the clip's editor. */
async function openEditor(app) {
  const row = app.browser.$(`[data-testid="project-row"][data-id="${ID}"] button`);
  await row.waitForDisplayed(WAIT);
  await row.click();
  await routeIs(app, "project");
  const edit = app.browser.$('button[aria-label="Edit this clip"]');
  await edit.waitForDisplayed(WAIT);
  await edit.click();
  await routeIs(app, "editor");
  await app.browser.$('[data-editor-surface="timeline"]').waitForDisplayed(WAIT);
}

const dialog = (app) => app.byTestId("shortcuts-dialog");
const row = (app, action) => app.browser.$(`[data-testid="shortcut-row"][data-action="${action}"]`);

/** Opens the shortcut list with Shift and the / key, from the editor itself. */
async function openShortcuts(app) {
  await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await app.browser.keys([Key.Shift, "/"]);
  await dialog(app).waitForDisplayed(WAIT);
}

describe("the editor's keyboard", () => {
  let app;

  before(async () => {
    app = await startApp({ prepare });
    await openEditor(app);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the dialog records Ctrl+K for play/pause, refuses Ctrl+W and offers to move a taken chord", async () => {
    await openShortcuts(app);
    await app.screenshot("editor-shortcuts");

    const play = row(app, "playback.toggle");
    await play.$("button[aria-label^='Add a shortcut to']").click();
    const recorder = play.$("input[aria-label^='Press the keys for']");
    await recorder.waitForDisplayed(WAIT);
    await app.browser.keys([Key.Ctrl, "w"]);
    await app.browser.$("p=The browser keeps Ctrl+W for itself. Try another.").waitForDisplayed(WAIT);

    await app.browser.keys("k");
    await play.$("p*=already runs").waitForDisplayed(WAIT);
    await play.$("button=Use it here instead").waitForDisplayed(WAIT);
    await play.$("button=Keep it there").click();

    await play.$("button[aria-label^='Add a shortcut to']").click();
    await recorder.waitForDisplayed(WAIT);
    await app.browser.keys([Key.Ctrl, "k"]);
    await play.$("kbd=Ctrl+K").waitForDisplayed(WAIT);
    assert.deepEqual(
      await app.browser.execute(() => JSON.parse(localStorage.getItem("tolvo.editor.shortcuts") ?? "{}")),
      { "playback.toggle": ["Space", "Mod+K"] },
    );
    // Escape closes the dialog once nothing is being recorded.
    await app.browser.keys(Key.Escape);
    await app.gone('[data-testid="shortcuts-dialog"]');
  });

  test("typing S in the title field splits nothing, while S on the editor splits", async () => {
    const cuts = async () => {
      const view = await app.value("clip_spec", { id: ID, rank: 1 });
      return JSON.stringify({ edit: view.edit, sequence: view.sequence });
    };
    const before = await cuts();
    // Two seconds into the clip, so that a split has somewhere to cut.
    await app.browser.$('[data-editor-surface="timeline"]').click();
    await app.browser.keys([Key.Shift, Key.ArrowRight]);
    await app.browser.keys([Key.Shift, Key.ArrowRight]);
    const title = app.browser.$('input[aria-label="Clip title"]');
    await title.click();
    await app.browser.keys([Key.End, "S"]);
    assert.match(await title.getValue(), /S$/);
    await sleep(2_500);
    assert.equal(await cuts(), before, "typing in the title field split the clip");

    await app.browser.keys(Key.Escape);
    await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await app.browser.keys("s");
    await app.browser.waitUntil(async () => (await cuts()) !== before, { timeout: 15_000, timeoutMsg: "S on the editor did not split" });
  });

  test("the new chord survives a restart", async () => {
    app = await app.restart();
    await openEditor(app);
    await openShortcuts(app);
    await row(app, "playback.toggle").$("kbd=Ctrl+K").waitForDisplayed(WAIT);
    await app.browser.keys(Key.Escape);
    await app.gone('[data-testid="shortcuts-dialog"]');
  });
});
