// The Brand Kit screen in the real window, as a new user meets it: the first kit made as the
// default with a watermark and a music bed chosen through the real dialog, a project started under
// it, deleting it after being asked, and a kit made with keys only.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { copyFile, cp, mkdir, stat, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { binDir, makeVideo, openAdvanced, pickFiles, startApp, stopDesktop, patience, press } from "./harness.mjs";
import { appearance, pictures, routeIs, tabTo } from "./screen_steps.mjs";

const run = promisify(execFile);
const WAIT = { timeout: patience(15_000) };

after(stopDesktop);

describe("the Brand Kit screen", () => {
  let app;
  let files;

  const shell = () => app.byTestId("main-shell");
  const route = (name) => routeIs(app, name);
  const card = (name) => app.browser.$(`//li[@data-testid="kit-card"][.//h3[normalize-space()="${name}"]]`);
  const kits = async () => (await app.value("list_brand_kits", {})).assets;
  /** Opens a kit's editor from its card, clear of the toast corner. */
  const edit = async (name) => {
    const button = card(name).$("button=Edit");
    await button.scrollIntoView({ block: "center" });
    await button.click();
    await app.byTestId("kit-editor").waitForDisplayed(WAIT);
  };
  const switchOn = async (testid) => (await app.byTestId(testid).getAttribute("aria-checked")) === "true";

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        files = join(data, "..", "brand");
        await mkdir(files, { recursive: true });
        await makeVideo(join(files, "talk.mp4"), 20);
        // Half-transparent red on a clear ground.
        await run("ffmpeg", [
          "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=red@0.5:s=200x100,format=rgba",
          "-vf", "drawbox=x=0:y=0:w=40:h=100:color=black@0:t=fill", "-frames:v", "1", join(files, "logo.png"),
        ]);
        await run("ffmpeg", ["-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=220:duration=4", join(files, "bed.wav")]);
        // Named as what the slots take, holding something else.
        await writeFile(join(files, "notes.png"), "a shopping list, not a picture\n");
        await copyFile(join(files, "logo.png"), join(files, "quiet.mp3"));
      },
    });
    await shell().waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
  });

  test("the first kit starts as the default; a watermark and a music bed chosen in the real dialog show on its card", async () => {
    await press(app.byTestId("nav-brand"));
    await route("brand");
    await app.browser.$("h3=No brand kits yet").waitForDisplayed(WAIT);
    await app.byTestId("kit-new").waitForEnabled(WAIT);
    await press(app.byTestId("kit-new"));
    await app.byTestId("kit-editor").waitForDisplayed(WAIT);
    assert.equal(await switchOn("kit-default"), true);

    await app.byTestId("kit-name").setValue("Studio");
    await app.byTestId("kit-style").selectByAttribute("value", "bold_social");
    await app.byTestId("kit-highlight-source").selectByAttribute("value", "own");
    await press(app.byTestId("kit-logo-choose"));
    await pickFiles(join(files, "logo.png"), "Choose a watermark");
    await press(app.byTestId("kit-music-choose"));
    await pickFiles(join(files, "bed.wav"), "Choose a music bed");
    for (const [testid, name] of [["kit-logo-name", "logo.png"], ["kit-music-name", "bed.wav"]]) {
      const shown = app.byTestId(testid);
      await shown.waitUntil(async () => (await shown.getProperty("textContent")) === name, { ...WAIT, timeoutMsg: `${name} never showed` });
    }
    await press(app.byTestId("kit-save"));
    await app.gone('[data-testid="kit-editor"]');

    const studio = card("Studio");
    await studio.waitForDisplayed(WAIT);
    assert.equal(await studio.$("span=Default").isExisting(), true);
    assert.equal(await studio.$('[data-testid="kit-line"]').getText(), "Watermark top right · Music bed at -18 dB");
    const logo = studio.$('[data-testid="kit-logo-image"]');
    await logo.waitUntil(async () => (await logo.getProperty("naturalWidth")) === 200, { ...WAIT, timeoutMsg: "the watermark never showed" });
    await pictures(app, "brand-kit");

    await studio.$("button=Edit").click();
    await app.byTestId("kit-watermark").waitForDisplayed(WAIT);
    await pictures(app, "brand-kit-editor");
    await press(app.byTestId("kit-editor").$('button[aria-label="Close"]'));
  });

  test("a second kit does not start as the default", async () => {
    await press(app.byTestId("kit-new"));
    assert.equal(await switchOn("kit-default"), false);
    await press(app.byTestId("kit-editor").$('button[aria-label="Close"]'));
    await app.gone('[data-testid="kit-editor"]');
  });

  test("a project started under the kit stores the kit, its colours and a watermark file that exists", async () => {
    const [kit] = await kits();
    await press(app.byTestId("new-project-button"));
    const entry = app.browser.$('//*[@role="menuitem"][normalize-space()="Clip Generator"]');
    await entry.waitForDisplayed(WAIT);
    await entry.click();
    await route("new");
    await press(app.byTestId("choose-file"));
    await pickFiles(join(files, "talk.mp4"));
    await openAdvanced(app);
    const choice = app.byTestId("options-brand-kit");
    await choice.waitForDisplayed(WAIT);
    // The default kit is chosen already: "Applied to every new project unless another is chosen".
    await choice.waitUntil(async () => (await choice.getAttribute("aria-busy")) !== "true" && (await choice.getValue()) === String(kit.id), {
      ...WAIT,
      timeoutMsg: "the form did not open with the default kit",
    });
    await choice.scrollIntoView({ block: "center" });
    await app.screenshot("new-project-default-kit");
    // The Brand Kit screen's own colour wells style nothing here: each well holds its label, its
    // colour and its "×" side by side.
    const wells = await app.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="options-form"] .colour-well')].map((well) => {
        const box = (e) => e?.getBoundingClientRect().toJSON() ?? null;
        return { well: box(well), label: box(well.querySelector("label")), input: box(well.querySelector("input")), clear: box(well.querySelector("button")) };
      }),
    );
    assert.equal(wells.length, 3);
    for (const { well, label, input, clear } of wells) {
      assert.ok(input.width >= 30, `a colour well is ${input.width} px wide`);
      assert.ok(label.right <= input.left && (!clear || input.right <= clear.left), `a well's pieces overlap: ${JSON.stringify({ label, input, clear })}`);
      assert.ok(well.width >= label.width + input.width, `a well is narrower than what it holds: ${well.width}`);
    }
    await app.browser.$('[data-testid="options-colour-accent"]').scrollIntoView({ block: "center" });
    await app.screenshot("new-project-colour-wells");
    await app.byTestId("submit-project").waitForEnabled(WAIT);
    await press(app.byTestId("submit-project"));
    await route("project").catch(async (e) => {
      await app.screenshot("debug-brand-new");
      const error = app.byTestId("new-project-error");
      throw new Error(`${e.message}: ${(await error.isExisting()) ? await error.getProperty("textContent") : "no error shown"}`);
    });
    const found = (await app.value("library_digest", { recent: 5 })).recent.find((row) => row.name === "talk");
    const project = await app.value("get_project", { id: found.id });
    assert.equal(project.options.brand_kit_id, kit.id);
    assert.equal(project.options.brand_highlight, kit.highlight);
    // Capitals were never touched: the kit leaves the caption style's own case.
    assert.equal(kit.uppercase, null);
    assert.match(kit.highlight, /^#[0-9a-f]{6}$/i);
    assert.ok((await stat(project.options.brand_logo_path)).size > 0);
  });

  test("with keys only: a kit made and saved", async () => {
    await press(app.byTestId("nav-brand"));
    await route("brand");
    await card("Studio").waitForDisplayed(WAIT);
    await tabTo(app, "kit-new");
    await app.browser.keys(Key.Enter);
    await app.byTestId("kit-editor").waitForDisplayed(WAIT);
    await tabTo(app, "kit-name");
    await app.browser.action("key").down(Key.Ctrl).down("a").up("a").up(Key.Ctrl).perform();
    await app.browser.keys("Keyboard kit");
    await tabTo(app, "kit-hook");
    await app.browser.keys(Key.Space);
    await tabTo(app, "kit-save");
    await app.browser.keys(Key.Enter);
    await card("Keyboard kit").waitForDisplayed(WAIT);
    const made = (await kits()).find((k) => k.name === "Keyboard kit");
    assert.deepEqual([made.is_default, made.hook_card], [false, true]);
  });

  test("making another kit the default takes it from the first", async () => {
    await edit("Keyboard kit");
    assert.equal(await switchOn("kit-default"), false);
    await press(app.byTestId("kit-default"));
    await press(app.byTestId("kit-save"));
    await app.gone('[data-testid="kit-editor"]');
    const defaults = async () => (await kits()).filter((k) => k.is_default).map((k) => k.name);
    await app.browser.waitUntil(async () => JSON.stringify(await defaults()) === '["Keyboard kit"]', { ...WAIT, timeoutMsg: "the default never moved" });
    await card("Studio").waitUntil(async () => !(await card("Studio").$("span=Default").isExisting()), {
      ...WAIT,
      timeoutMsg: "Studio's card still says Default",
    });
    assert.equal(await card("Keyboard kit").$("span=Default").isExisting(), true);
    await pictures(app, "brand-kit-one-default");
  });

  test("a file that is not a picture or a sound is refused with a sentence, and the kit keeps its files", async () => {
    const [before] = (await kits()).filter((k) => k.name === "Studio");
    for (const [slot, title, file, sentence] of [
      ["kit-logo-choose", "Choose a watermark", "notes.png", "“notes.png” is not a picture. Choose a PNG, JPEG or WebP image for the watermark."],
      ["kit-music-choose", "Choose a music bed", "quiet.mp3", "“quiet.mp3” has no sound in it. Choose an MP3, WAV, M4A or AAC file for the music bed."],
    ]) {
      await edit("Studio");
      await app.byTestId(slot).scrollIntoView({ block: "center" });
      await press(app.byTestId(slot));
      await pickFiles(join(files, file), title);
      await press(app.byTestId("kit-save"));
      const toast = app.byTestId("toast-error");
      await toast.waitForDisplayed({ ...WAIT, timeoutMsg: `no refusal for ${file}` });
      assert.equal(await toast.getText(), sentence);
      await app.screenshot(`brand-kit-refused-${file.replace(".", "-")}`);
      await app.byTestId("kit-editor").$('button[aria-label="Close"]').scrollIntoView({ block: "center" });
      await press(app.byTestId("kit-editor").$('button[aria-label="Close"]'));
      await app.gone('[data-testid="kit-editor"]');
      await app.gone('[data-testid="toast-error"]', patience(30_000));
    }
    const [after] = (await kits()).filter((k) => k.name === "Studio");
    assert.deepEqual([after.logo_name, after.music_name, after.logo_path], [before.logo_name, before.music_name, before.logo_path]);
  });

  test("the screens in the dark", async () => {
    await appearance(app, "dark");
    await press(app.byTestId("nav-brand"));
    await card("Studio").waitForDisplayed(WAIT);
    await pictures(app, "brand-kit-dark");
    await press(card("Studio").$("button=Edit"));
    await app.byTestId("kit-watermark").waitForDisplayed(WAIT);
    await pictures(app, "brand-kit-editor-dark");
    await press(app.byTestId("kit-editor").$('button[aria-label="Close"]'));
    await appearance(app, "light");
  });

  test(
    "the delete question counts the project that ran under the kit",
    async () => {
      await press(app.byTestId("nav-brand"));
      await press(card("Studio").$('button[aria-label="Delete Studio"]'));
      const dialog = app.browser.$('[role="alertdialog"]');
      await dialog.waitForDisplayed(WAIT);
      const text = await dialog.getText();
      await dialog.$("button=Cancel").click();
      await dialog.waitForExist({ ...WAIT, reverse: true });
      assert.match(text, /1 project ran under it\. They keep the look they were made with — only the kit goes\./);
    },
  );

  test("deleting the kit asks first", async () => {
    await press(app.byTestId("nav-brand"));
    await press(card("Studio").$('button[aria-label="Delete Studio"]'));
    const dialog = app.browser.$('[role="alertdialog"]');
    await dialog.waitForDisplayed(WAIT);
    assert.match(await dialog.getText(), /Delete “Studio”\?/);
    await dialog.$("button=Delete").click();
    await card("Studio").waitForExist({ ...WAIT, reverse: true });
    assert.deepEqual((await kits()).map((k) => k.name), ["Keyboard kit"]);
  });
});
