// The Templates screens in the real window, as a new user meets them: the eight built-in templates
// by category, using one, duplicating one into the user's own that survives a restart, deleting it
// after being asked, paging through many, and the same path with keys only.
import assert from "node:assert/strict";
import { cp } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { binDir, makeVideo, openAdvanced, pickFiles, sleep, startApp, stopDesktop, patience } from "./harness.mjs";
import { appearance, pictures, routeIs, tabTo } from "./screen_steps.mjs";

const WAIT = { timeout: patience(15_000) };

after(stopDesktop);

describe("the Templates screens", () => {
  let app;
  let recording;

  const shell = () => app.byTestId("main-shell");
  const route = (name) => routeIs(app, name);
  const cards = () =>
    app.browser.execute(() => [...document.querySelectorAll('[data-testid="template-card"] .template-name')].map((e) => e.textContent));
  const cardsAre = (count) =>
    app.browser.waitUntil(async () => (await cards()).length === count, { ...WAIT, timeoutMsg: `never ${count} templates` });
  const card = (name) => app.browser.$(`//li[@data-testid="template-card"][.//button[normalize-space()="${name}"]]`);
  const tabs = () => app.browser.execute(() => [...document.querySelectorAll('[role="tablist"][aria-label="Template category"] [role="tab"]')].map((e) => e.textContent));

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        recording = await makeVideo(join(data, "..", "recordings", "talk.mp4"), 20);
      },
    });
    await shell().waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
  });

  test("the eight built-in templates are listed with counts per category, and search narrows them", async () => {
    await app.byTestId("nav-templates").click();
    await route("templates");
    await cardsAre(8);
    // The counts follow the page they were read from.
    const counted = JSON.stringify(["All8", "Social Media2", "Podcasts1", "Gaming1", "Education1", "Business1", "Marketing2"]);
    await app.browser.waitUntil(async () => JSON.stringify(await tabs()) === counted, { ...WAIT, timeoutMsg: `the counts never became ${counted}` });
    assert.equal(await card("Bold Social").$("span=Yours").isExisting(), false);
    await pictures(app, "templates");

    await app.byTestId("template-tab-marketing").click();
    await app.browser.waitUntil(async () => JSON.stringify((await cards()).sort()) === JSON.stringify(["Cinematic", "YouTube Shorts"]), WAIT);
    await app.byTestId("template-tab-all").click();
    await cardsAre(8);

    const search = app.browser.$('input[aria-label="Search templates"]');
    await search.setValue("podcast");
    await app.browser.waitUntil(async () => JSON.stringify(await cards()) === JSON.stringify(["Podcast Highlights"]), WAIT);
    await app.browser.waitUntil(
      async () => JSON.stringify(await tabs()) === JSON.stringify(["All1", "Social Media0", "Podcasts1", "Gaming0", "Education0", "Business0", "Marketing0"]),
      { ...WAIT, timeoutMsg: "the counts never followed the search" },
    );
    await app.browser.$('button[aria-label="Clear search"]').click();
    await cardsAre(8);
  });

  test("Use template opens Create new project with the template's options and an empty name", async () => {
    await card("Podcast Highlights").$("button=Use template").click();
    await route("new");
    const name = app.byTestId("project-name");
    assert.equal(await name.getValue(), "");
    await app.byTestId("choose-file").click();
    await pickFiles(recording);
    await openAdvanced(app);
    assert.equal(await app.byTestId("options-preset-podcast").isSelected(), true);
    assert.equal(await app.byTestId("options-caption-style").getValue(), "clean");
    assert.equal(await app.byTestId("options-shape-1:1").isSelected(), true);
  });

  test("a duplicated built-in saves as the user's own, and its edits survive a restart", async () => {
    await app.byTestId("nav-templates").click();
    await route("templates");
    await card("Bold Social").$("button=Bold Social").click();
    await route("template");
    await app.byTestId("template-screen").waitForDisplayed(WAIT);
    assert.equal(await app.byTestId("template-edit").isExisting(), false);
    assert.equal(await app.byTestId("template-delete").isExisting(), false);
    await pictures(app, "template");

    await app.byTestId("template-duplicate").click();
    await route("templates");
    await app.byTestId("template-editor").waitForDisplayed(WAIT);
    assert.equal(await app.browser.$("h1=Create new template").isExisting(), true);
    assert.equal(await app.byTestId("template-name").getValue(), "Bold Social (copy)");
    await pictures(app, "template-editor");
    await app.byTestId("template-description").setValue("Our weekly show, cut short.");
    await app.byTestId("template-platforms-LinkedIn").click();
    await app.byTestId("template-pace-natural").click();
    await app.byTestId("template-save").click();
    await app.gone('[data-testid="template-editor"]');
    await card("Bold Social (copy)").waitForDisplayed(WAIT);
    assert.equal(await card("Bold Social (copy)").$("span=Yours").isExisting(), true);

    app = await app.restart();
    await shell().waitForDisplayed(WAIT);
    await app.byTestId("nav-templates").click();
    await card("Bold Social (copy)").waitForDisplayed(WAIT);
    await card("Bold Social (copy)").$("button=Bold Social (copy)").click();
    await app.byTestId("template-screen").waitForDisplayed(WAIT);
    const page = await app.byTestId("template-screen").getText();
    assert.match(page, /Our weekly show, cut short\./);
    assert.match(page, /LinkedIn/);
    assert.match(page, /Pace: Natural/);
  });

  test("Use template on the user's own copy starts processing and reaches a finished project", async () => {
    const saved = (await app.value("list_templates", { query: "Bold Social (copy)" })).assets[0];
    assert.ok(Object.values(saved.options ?? {}).includes(null), "the copy leaves nothing to the project form");
    await app.byTestId("nav-templates").click();
    await route("templates");
    await card("Bold Social (copy)").$("button=Use template").click();
    await route("new");
    await app.byTestId("choose-file").click();
    await pickFiles(recording);
    const submit = app.byTestId("submit-project");
    await submit.waitForEnabled({ ...WAIT, timeoutMsg: "Start processing stayed disabled" });
    await app.screenshot("new-project-from-own-template");
    await submit.click();
    await route("project");
    const found = (await app.value("library_digest", { recent: 5 })).recent.find((row) => row.name === "talk");
    const project = await app.eventAfterWork("job:finished", (p) => p.id === found.id, "job:progress");
    assert.equal(project.job?.state, "completed", JSON.stringify(project.job));
    const options = (await app.value("get_project", { id: found.id })).options;
    assert.deepEqual([options.transcribe, options.subject_tracking, typeof options.preset], [true, true, "string"]);

    // The draft that form left does not bring nulls to the next new project.
    await app.byTestId("new-project-button").click();
    const entry = app.browser.$('//*[@role="menuitem"][normalize-space()="Clip Generator"]');
    await entry.waitForDisplayed(WAIT);
    await entry.click();
    await route("new");
    await app.byTestId("choose-file").click();
    await pickFiles(recording);
    await app.byTestId("submit-project").waitForEnabled({ ...WAIT, timeoutMsg: "the next new project could not start" });
    // Back on the copy's own page, where the next step deletes it.
    await app.byTestId("nav-templates").click();
    await route("templates");
    await card("Bold Social (copy)").$("button=Bold Social (copy)").click();
    await app.byTestId("template-screen").waitForDisplayed(WAIT);
  });

  test("deleting the user's template from its page asks first", async () => {
    await app.byTestId("template-delete").click();
    const dialog = app.browser.$('[role="alertdialog"]');
    await dialog.waitForDisplayed(WAIT);
    assert.match(await dialog.getText(), /Delete “Bold Social \(copy\)”\?/);
    await dialog.$("button=Cancel").click();
    await dialog.waitForExist({ ...WAIT, reverse: true });
    await app.byTestId("template-delete").click();
    await dialog.$("button=Delete").click();
    await route("templates");
    await cardsAre(8);
  });

  test("with 60 of the user's templates the gallery shows 24, and the next page only once its end is in view", async () => {
    for (let n = 1; n <= 60; n++) await app.value("save_template", { template: null, fields: { name: `Saved ${String(n).padStart(2, "0")}`, category: "business" } });
    await app.byTestId("nav-home").click();
    await app.byTestId("nav-templates").click();
    await cardsAre(24);
    await sleep(1000);
    assert.equal((await cards()).length, 24);
    await app.byTestId("template-sentinel").scrollIntoView();
    await cardsAre(48);
    await app.byTestId("template-sentinel").scrollIntoView();
    await cardsAre(68);
    assert.equal(await app.byTestId("template-sentinel").isExisting(), false);
    assert.equal((await tabs())[0], "All68");
  });

  test("with keys only: a template opened, duplicated and saved", async () => {
    await app.byTestId("nav-home").click();
    await route("home");
    await tabTo(app, "nav-templates");
    await app.browser.keys(Key.Enter);
    await route("templates");
    await cardsAre(24);
    await tabTo(app, null, "Gaming Moments");
    await app.browser.keys(Key.Enter);
    await route("template");
    await app.byTestId("template-screen").waitForDisplayed(WAIT);
    await tabTo(app, "template-duplicate");
    await app.browser.keys(Key.Enter);
    await app.byTestId("template-editor").waitForDisplayed(WAIT);
    await tabTo(app, "template-name");
    await app.browser.keys(Key.End);
    await app.browser.keys(" by keys");
    assert.equal(await app.byTestId("template-name").getValue(), "Gaming Moments (copy) by keys");
    await tabTo(app, "template-save");
    await app.browser.keys(Key.Enter);
    await app.gone('[data-testid="template-editor"]');
    const all = await app.value("list_templates", { query: "by keys" });
    assert.deepEqual(all.assets.map((a) => [a.name, a.built_in === true]), [["Gaming Moments (copy) by keys", false]]);
  });

  test("the screens in the dark", async () => {
    await appearance(app, "dark");
    await app.byTestId("nav-templates").click();
    await cardsAre(24);
    await pictures(app, "templates-dark");
    await card("Bold Social").$("button=Bold Social").click();
    await app.byTestId("template-screen").waitForDisplayed(WAIT);
    await pictures(app, "template-dark");
    await app.byTestId("template-duplicate").click();
    await app.byTestId("template-editor").waitForDisplayed(WAIT);
    await pictures(app, "template-editor-dark");
    await appearance(app, "light");
  });
});
