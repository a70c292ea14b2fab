// The Audio panel in the real window: a fader move and a mute reach the clip's mix through the
// engine, and the panel as the user sees it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { stopDesktop } from "./harness.mjs";
import { startEditor, WAIT } from "./editor.mjs";

describe("the Audio panel", () => {
  let app, id, rank;

  const mix = async () => (await app.value("clip_spec", { id, rank })).audio.mix;

  before(async () => {
    ({ app, id, rank } = await startEditor());
    const tool = app.browser.$("//nav[@aria-label='Tools']//button[normalize-space()='Audio']");
    await tool.waitForClickable(WAIT);
    await tool.click();
    await app.browser.$(".audio-panel").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("moving the clip's fader and muting effects save the mix", async () => {
    await app.browser.execute(() => {
      const fader = document.querySelector('input[aria-label="The clip"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      fader.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
      set.call(fader, "-6.5");
      fader.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await app.browser.$('button[aria-label="Mute effects"]').click();
    await app.browser.waitUntil(async () => {
      const m = await mix();
      return m.speech.gainDb === -6.5 && m.effects.muted === true;
    }, { ...WAIT, timeoutMsg: "the mix was never saved" });
    const saved = await mix();
    assert.deepEqual([saved.voiceover.muted, saved.music.muted], [false, false]);
    assert.equal(await app.browser.$(".audio-panel").$("output=-6.5 dB").isExisting(), true);
    assert.equal(await app.browser.$('[role="meter"][aria-label="How loud the preview is"]').isExisting(), true);
    await app.screenshot("editor-audio");
  });
});
