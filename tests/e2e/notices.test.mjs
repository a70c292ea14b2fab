// The frame's notices bell in the real window: a finished project shows an unread dot until a time
// of last look later than its finish is saved in the preferences; after a restart the bell reads
// the saved time and shows no dot.
import assert from "node:assert/strict";
import { cp, mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { binDir, makeVideo, startApp, stopDesktop, patience } from "./harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const WAIT = { timeout: patience(15_000) };
const ID = "3c2b1a09-8f7e-4d6c-9b5a-493827161504";

after(stopDesktop);

/** Waits until the bell's label is `label`, then answers whether it shows its dot. */
async function bell(app, label) {
  await app.byTestId("main-shell").waitForDisplayed(WAIT);
  const button = app.byTestId("notices-button");
  let last = "";
  try {
    await button.waitUntil(async () => (last = (await button.getAttribute("aria-label")) ?? "") === label, WAIT);
  } catch {
    throw new Error(`the bell never read "${label}"; it read "${last}"`);
  }
  return button.$(".dot").isExisting();
}

describe("notices read across a restart", () => {
  let app;
  let finishedAt;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        const recording = await makeVideo(join(data, "sources", "talk.mp4"), 2);
        const project = JSON.parse(await readFile(join(root, "testdata", "project_full.json"), "utf8"));
        Object.assign(project, {
          id: ID, name: "Harbour talk", source_path: recording, source_url: null, source_site: null,
          source_removed_at_ms: null, poster_path: null, media: [], clips: [],
        });
        project.job.working_directory = join(data, "jobs", project.job.engine_job_id);
        finishedAt = project.job.finished_at_ms;
        await mkdir(join(data, "library", ID), { recursive: true });
        await writeFile(join(data, "library", ID, "project.json"), JSON.stringify(project, null, 2));
      },
    });
  });

  after(async () => {
    await app?.close();
  });

  test("the dot goes once a later look is saved", async () => {
    assert.equal(await bell(app, "Notifications, 1 unread"), true);

    const saved = await app.value("save_account_preferences", { changes: { notifications_seen_at: finishedAt + 60_000 } });
    assert.equal(saved.notifications_seen_at, finishedAt + 60_000);

    app = await app.restart();
    assert.equal(await bell(app, "Notifications"), false);
    await app.screenshot("notices-read");
  });
});
