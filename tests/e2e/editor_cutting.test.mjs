// Cutting and correcting the shared editor project as a user would: words ticked in the transcript
// and cut, a word retyped, the timeline zoomed with Ctrl+wheel, and the pauses tidied away.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { stopDesktop, startApp } from "./harness.mjs";
import { makeEditorProject, makeEditorRecording, openClip, prepareModels } from "./editor.mjs";

const WAIT = { timeout: 30_000, interval: 100 };

describe("cutting in the clip editor", () => {
  let app, id, rank, recording;

  const spec = () => app.value("clip_spec", { id, rank });
  const saveText = () => app.browser.execute(() => document.querySelector(".editor-save")?.textContent ?? null);
  const waitSaved = () =>
    app.browser.waitUntil(async () => (await saveText()) === "Saved", { ...WAIT, timeoutMsg: "never Saved" });
  const button = (name) => app.browser.$(`button=${name}`);
  const words = () =>
    app.browser.execute(() => [...document.querySelectorAll(".transcript-word")].map((w) => w.textContent));
  const clickWord = (n) =>
    app.browser.execute((k) => document.querySelectorAll(".transcript-word")[k].click(), n);
  const removals = async () => (await spec()).edit.removals.map((r) => r.range);

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await prepareModels(data);
        recording = await makeEditorRecording(join(data, "..", "talk.mp4"));
      },
    });
    ({ id, rank } = await makeEditorProject(app, recording));
    await openClip(app, id);
    await app.browser.$(".transcript-words").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("shows the words, and cuts two ticked words out of the video", async () => {
    assert.ok((await words()).length >= 10, "the transcript shows too few words");
    await app.screenshot("editor-transcript");
    const before = await spec();
    const [first, second] = before.captions.phrases[0].words;
    await button("Select to cut").click();
    await clickWord(0);
    await clickWord(1);
    await button("Cut 2 selected").click();
    await waitSaved();
    const cut = await removals();
    assert.ok(
      cut.some((r) => r.start <= first.sourceRange.start && r.end >= second.sourceRange.end),
      `no removal holds the two words: ${JSON.stringify(cut)}`,
    );
    // The Video row draws the cut between the pieces that are left.
    await app.browser.$(".edtl-segment-cut").waitForExist(WAIT);
    await button("Select to cut").click();
  });

  test("offers to correct the other times a retyped word is said", async () => {
    const texts = await words();
    const n = texts.findIndex((t) => t.toLowerCase().startsWith("flowers"));
    assert.ok(n >= 0, `no "flowers" in ${texts.join(" ")}`);
    await app.browser.execute((k) => {
      const word = document.querySelectorAll(".transcript-word")[k];
      word.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    }, n);
    const field = app.browser.$('input[aria-label="What the word should say"]');
    await field.waitForDisplayed(WAIT);
    await app.browser.execute(() => document.activeElement?.select?.());
    await app.browser.keys("petals");
    await app.browser.keys("Enter");
    const offer = app.browser.$(".transcript-offer");
    await offer.waitForDisplayed(WAIT);
    assert.match(await offer.getText(), /“flowers.?” is said 1 more time\. Correct it to “petals” too\?/);
    await button("Correct all 2").click();
    await waitSaved();
    const said = (await spec()).captions.phrases.flatMap((p) => p.words.map((w) => w.text));
    assert.equal(said.filter((t) => /^flowers/i.test(t)).length, 0, said.join(" "));
    assert.equal(said.filter((t) => /^petals/i.test(t)).length, 2, said.join(" "));
  });

  test("zooms with Ctrl+wheel around the pointer, and draws only what is near the view", async () => {
    const area = app.browser.$(".edtl-area");
    await area.waitForDisplayed(WAIT);
    const zoom = () => app.browser.execute(() => Number(document.querySelector('input[aria-label="Timeline zoom"]').value));
    const scrollLeft = () => app.browser.execute(() => document.querySelector(".edtl-area").scrollLeft);
    const pps = (z) => {
      const levels = [0.2, 0.5, 1, 2, 4, 8, 16, 32, 64, 128];
      const i = Math.min(8, Math.floor(z));
      const w = z - i;
      return 12 * Math.exp((1 - w) * Math.log(levels[i]) + w * Math.log(levels[i + 1]));
    };
    const pointer = 300;
    const z0 = await zoom();
    const at0 = ((await scrollLeft()) + pointer) / pps(z0);
    // WebKitWebDriver's wheel action reaches the page without the held Ctrl, so the page gets the
    // Ctrl+wheel a user makes as one event at the pointer.
    await app.browser.execute((px) => {
      const area = document.querySelector(".edtl-area");
      const box = area.getBoundingClientRect();
      const track = document.querySelector('[data-row="audio"] .edtl-track');
      const y = track.getBoundingClientRect().top + 5;
      track.dispatchEvent(new WheelEvent("wheel", { deltaY: -150, deltaMode: 0, ctrlKey: true, clientX: box.left + 144 + px, clientY: y, bubbles: true, cancelable: true }));
    }, pointer);
    await app.browser.waitUntil(async () => (await zoom()) > z0, { ...WAIT, timeoutMsg: "Ctrl+wheel did not zoom in" });
    const z1 = await zoom();
    const at1 = ((await scrollLeft()) + pointer) / pps(z1);
    assert.ok(Math.abs(at1 - at0) < 0.05, `the time under the pointer moved from ${at0}s to ${at1}s`);
    await app.screenshot("editor-timeline");

    await app.browser.execute(() => {
      const slider = document.querySelector('input[aria-label="Timeline zoom"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(slider, "9");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await app.browser.waitUntil(async () => (await zoom()) === 9, { ...WAIT, timeoutMsg: "never zoomed all the way in" });
    const far = await app.browser.execute(() => {
      const area = document.querySelector(".edtl-area");
      return [...document.querySelectorAll("[data-timeline-item]")]
        .map((el) => ({ left: parseFloat(el.style.left), width: parseFloat(el.style.width) }))
        .filter(({ left, width }) => left + width < area.scrollLeft - 600 || left > area.scrollLeft + area.clientWidth + 600);
    });
    assert.deepEqual(far, []);
  });

  test("lists the pauses between the cues in Tidy, and removes them all as cuts", async () => {
    await app.browser.$('nav[aria-label="Tools"]').$("button=Tidy").click();
    const heading = app.browser.$("h3*=Pauses");
    await heading.waitForDisplayed(WAIT);
    const count = Number((await heading.getText()).match(/\((\d+)\)/)[1]);
    assert.ok(count >= 4, `only ${count} pauses listed`);
    await app.screenshot("editor-tidy");
    const before = (await removals()).length;
    const all = app.browser.$("button*=Remove all");
    await all.click();
    await waitSaved();
    assert.ok((await removals()).length >= before + 1, "the pauses were not saved as cuts");
    await app.browser.waitUntil(async () => /Pauses \(0\)/.test(await heading.getText()), { ...WAIT, timeoutMsg: "pauses still listed" });
  });

  test("keeps the corrected words after a restart", async () => {
    app = await app.restart();
    await app.byTestId("nav-projects").waitForClickable(WAIT);
    await openClip(app, id);
    await app.browser.$(".transcript-words").waitForDisplayed(WAIT);
    const texts = await words();
    assert.equal(texts.filter((t) => /^petals/i.test(t)).length, 2, texts.join(" "));
    assert.equal(texts.filter((t) => /^flowers/i.test(t)).length, 0, texts.join(" "));
  });
});
