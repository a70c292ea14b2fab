// The Audio panel in the real window: a fader move and a mute reach the clip's mix through the
// engine, the panel as the user sees it, and its meter hearing what the preview plays.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { stopDesktop } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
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
    // A press on the fader near -6.5 dB, then the arrow keys to it exactly, as a user sets it.
    const fader = 'input[aria-label="The clip"]';
    const gain = () => app.browser.execute((s) => Number(document.querySelector(s).value), fader);
    await clickOn(app, fader, { at: { x: (-6.5 + 30) / 42, y: 0.5 } });
    for (let left = 0; left < 90 && (await gain()) !== -6.5; left += 1) await app.browser.keys((await gain()) < -6.5 ? Key.ArrowRight : Key.ArrowLeft);
    assert.equal(await gain(), -6.5);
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

  test("the meter rises while the clip plays and stays at 0 with The clip muted", async () => {
    const meter = () =>
      app.browser.execute(() => Number(document.querySelector('[role="meter"][aria-label="How loud the preview is"]').getAttribute("aria-valuenow")));
    const playheadMs = async () => {
      const text = await app.browser.execute(() => document.querySelector('[data-testid="transport-time"]')?.textContent ?? "");
      const [mm, ss] = text.split(" / ")[0].split(":");
      return (Number(mm) * 60 + Number(ss)) * 1000;
    };
    // Plays through the first spoken cue (0.5 to 2.6 s) and answers the loudest the meter showed.
    const playFirstCue = async () => {
      await app.browser.$('button[aria-label="Back to the start"]').click();
      await app.browser.$('[data-testid="transport-play"]').click();
      let loudest = 0;
      await app.browser.waitUntil(async () => {
        loudest = Math.max(loudest, await meter());
        return (await playheadMs()) >= 2_400;
      }, { ...WAIT, interval: 50, timeoutMsg: "the playhead never passed the first cue" });
      await app.browser.$('button[aria-label="Pause"]').click();
      return loudest;
    };
    assert.ok((await playFirstCue()) > 0, "the meter never rose while the clip played");

    await app.browser.$('button[aria-label="Mute the clip"]').click();
    await app.browser.waitUntil(async () => (await mix()).speech.muted === true, { ...WAIT, timeoutMsg: "the mute was never saved" });
    await app.browser.waitUntil(async () => (await meter()) === 0, { ...WAIT, timeoutMsg: "the meter never fell back to 0" });
    assert.equal(await playFirstCue(), 0, "the meter heard the muted clip");
    await app.browser.$('button[aria-label="Unmute the clip"]').click();
  });
});
