// The Captions panel in the real window, on a project with two clips: a typeface chosen in the panel
// draws the canvas captions in that face, "Pick them for me" lights up key words, and "Use on every
// clip here" counts the other clip, asks, and gives it the look.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { startApp, stopDesktop } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
import { editorOptions, makeEditorProject, makeEditorRecording, openClip, prepareModels, WAIT } from "./editor.mjs";

const FACE = `const [done] = arguments;
  document.fonts.load('700 32px "Tolvo Anton"').then(() => {
    const line = document.querySelector('[data-testid="preview-caption-line"]');
    done({ check: document.fonts.check('700 32px "Tolvo Anton"'), family: line ? getComputedStyle(line).fontFamily : null });
  }, (error) => done({ error: String(error) }));`;

describe("the Captions panel", () => {
  let app, id, ranks, rank, other;

  const spec = (r = rank) => app.value("clip_spec", { id, rank: r });
  const button = (name) => app.browser.$(`//div[contains(@class,'captions-panel')]//button[normalize-space()='${name}']`);
  const saved = (check, timeoutMsg) => app.browser.waitUntil(async () => check(await spec()), { ...WAIT, timeoutMsg });

  before(async () => {
    let recording;
    app = await startApp({
      prepare: async (data) => {
        await prepareModels(data);
        recording = await makeEditorRecording(join(data, "..", "talk.mp4"));
      },
    });
    const options = { ...(await editorOptions()), clip_count: 2, clip_ranges: [{ start_ms: 0, end_ms: 10_000 }, { start_ms: 10_000, end_ms: 20_000 }] };
    const made = await makeEditorProject(app, recording, { options });
    id = made.id;
    ranks = made.project.clips.map((c) => c.rank);
    assert.equal(ranks.length, 2, "the project was not made with two clips");
    await openClip(app, id);
    await app.browser.$(".editor").waitForDisplayed(WAIT);
    const tool = app.browser.$("//nav[@aria-label='Tools']//button[normalize-space()='Captions']");
    await tool.waitForClickable(WAIT);
    await tool.click();
    await app.browser.$(".captions-panel").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("every caption preset shows its whole sample inside the panel", async () => {
    await app.browser.$(".captions-chips").scrollIntoView({ block: "center" });
    const cut = await app.browser.execute(() => {
      const panel = document.querySelector(".captions-panel");
      const inside = panel.getBoundingClientRect();
      return [...document.querySelectorAll(".captions-chip")].flatMap((chip) => {
        const box = chip.getBoundingClientRect();
        const drawn = chip.querySelector("svg").getBoundingClientRect();
        const whole = drawn.left >= box.left - 0.5 && drawn.right <= box.right + 0.5 && box.left >= inside.left && box.right <= inside.right + 0.5;
        return whole ? [] : [`${chip.getAttribute("aria-label")}: ${Math.round(drawn.width)} px drawn in ${Math.round(box.width)} px`];
      });
    });
    assert.deepEqual(cut, []);
    await app.screenshot("editor-caption-presets");
  });

  test("a typeface chosen in the panel draws the canvas captions in that face", async () => {
    await app.browser.$('.captions-panel [role="radio"][aria-checked="false"]').waitForExist(WAIT);
    await clickOn(app, await app.browser.$('//*[contains(@class,"captions-panel")]//*[@role="radio"][.="Font"]'));
    const face = app.browser.$('select[aria-label="Typeface"]');
    await face.waitForDisplayed(WAIT);
    await face.selectByVisibleText("Anton");
    // The clip opened is the one whose document takes the typeface.
    await app.browser.waitUntil(
      async () => {
        for (const r of ranks) if ((await spec(r)).captions.look.typeface === "anton") rank = r;
        return rank !== undefined;
      },
      { ...WAIT, timeoutMsg: "the typeface was never saved" },
    );
    other = ranks.find((r) => r !== rank);
    // Into the first spoken words.
    await clickOn(app, ".transcript-word");
    await app.browser.$('[data-testid="preview-caption-line"]').waitForExist(WAIT);
    const font = await app.inPage(FACE);
    assert.equal(font.check, true, JSON.stringify(font));
    assert.match(font.family ?? "", /^"?Tolvo Anton"?,/);
    assert.equal(await app.browser.execute(() => document.querySelector(".captions-check[title]")?.getAttribute("title")), "Anton has one weight");
    await app.screenshot("editor-captions");
  });

  test("\"Pick them for me\" lights up key words", async () => {
    // The talk has no name in it: the word under the playhead is put right as one first.
    await clickOn(app, (await app.browser.$$(".transcript-word"))[1]);
    const field = app.browser.$('input[aria-label="What the word should say"]');
    await field.waitForDisplayed(WAIT);
    await field.setValue("Kew");
    await button("Correct").click();
    const words = (s) => s.captions.phrases.flatMap((p) => p.words);
    await saved((s) => words(s).some((w) => w.text === "Kew"), "the correction was never saved");

    await button("Pick them for me").click();
    const status = app.browser.$('.captions-panel section[aria-label="Key words"] [role="status"]');
    await status.waitForDisplayed(WAIT);
    assert.equal(await status.getText(), "Lit up 1 word.");
    await saved((s) => words(s).find((w) => w.text === "Kew")?.color === "#ffd60a", "the key word was never lit up");
    assert.deepEqual(words(await spec()).filter((w) => w.color !== null).map((w) => w.text), ["Kew"]);
  });

  test("\"Use on every clip here\" counts the other clip, asks, and gives it the look", async () => {
    await button("Use on every clip here").click();
    const dialog = app.browser.$('[role="dialog"]');
    await dialog.waitForDisplayed(WAIT);
    assert.equal(await dialog.$("h2").getText(), "Use this look on 1 other clip?");
    await dialog.$("button=Use on 1 clip").click();
    await app.browser.$("p=Given to 1 other clip. Render it to see the look.").waitForDisplayed(WAIT);
    const given = await spec(other);
    assert.equal(given.captions.look.typeface, "anton");
    assert.equal(given.captions.style, (await spec()).captions.style);
  });
});
