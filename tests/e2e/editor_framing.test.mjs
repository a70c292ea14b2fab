// Framing and following in the real window: a layout the engine cannot honour falls back and says
// why, a drag while framing by hand keeps a keyframe, and a box drawn round the moving square is
// followed and listed.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { stopDesktop } from "./harness.mjs";
import { squareX, startEditor, RECORDING, SQUARE_Y, WAIT } from "./editor.mjs";

describe("framing and following in the editor", () => {
  let app, id, rank;

  const spec = () => app.value("clip_spec", { id, rank });
  /** Where an element sits in the viewport. */
  const boxOf = (selector) =>
    app.browser.execute((s) => {
      const element = document.querySelector(s);
      element.scrollIntoView({ block: "center", inline: "center" });
      const r = element.getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height };
    }, selector);
  /** Presses at `from`, moves in steps to `to` and lets go (viewport pixels). */
  const drag = async (from, to) => {
    const at = (p) => ({ x: Math.round(p.x), y: Math.round(p.y) });
    await app.browser
      .action("pointer", { parameters: { pointerType: "mouse" } })
      .move(at(from))
      .down()
      .move({ ...at({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 }), duration: 100 })
      .move({ ...at(to), duration: 100 })
      .up()
      .perform();
  };
  const pressOnEditor = async (keys) => {
    await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await app.browser.keys(keys);
  };
  const openTool = async (label) => {
    const tool = app.browser.$(`//nav[@aria-label='Tools']//button[normalize-space()='${label}']`);
    await tool.waitForClickable(WAIT);
    await tool.click();
  };

  before(async () => {
    ({ app, id, rank } = await startEditor());
    await app.browser.$('[data-testid="framing-canvas-layer"]').waitForExist(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("A pane each with nobody to give a pane falls back to the speaker and says so", async () => {
    await openTool("Framing");
    const choice = app.browser.$("//section[@aria-label='Layout']//button[normalize-space()='A pane each']");
    await choice.waitForClickable(WAIT);
    await choice.click();
    const banner = app.browser.$(".framing-banner");
    await banner.waitForDisplayed(WAIT);
    await banner.$("p=Framed again. Watch it, then decide.").waitForDisplayed(WAIT);
    const box = app.browser.$(".framing-split-box");
    await box.waitForDisplayed(WAIT);
    assert.match(await box.getText(), /^A pane each found no second person to give a pane, so the clip follows the speaker\. Put a video in the lower part, /);
    const saved = await spec();
    assert.equal(saved.frame.fallback?.asked, "split_screen");
    await app.screenshot("editor-framing");
    await app.browser.$("button=Put it back").click();
  });

  test("R frames by hand, and a drag keeps a keyframe at the playhead", async () => {
    await pressOnEditor("r");
    const layer = '[aria-label="Drag to move the picture inside the frame"]';
    await app.browser.$(layer).waitForDisplayed(WAIT);
    const r = await boxOf(layer);
    const middle = { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    await drag(middle, { x: middle.x + r.width / 4, y: middle.y });
    await app.browser.waitUntil(async () => ((await spec()).frame.manual?.keyframes?.length ?? 0) > 0, {
      ...WAIT,
      timeoutMsg: "the drag never saved a hand keyframe",
    });
    const { keyframes } = (await spec()).frame.manual;
    assert.ok(keyframes[0].x < 0.5, `dragging right moves the window left, got ${keyframes[0].x}`);
    await app.screenshot("editor-hand-framing");
    await pressOnEditor(Key.Escape);
    await app.gone(layer);
  });

  test("P pins, and a box round the square is tracked to the end of the run", async () => {
    // Hand the framing back to the engine first: what is followed frames the clip.
    await app.browser.$("button=Let the engine frame it").click();
    await app.browser.waitUntil(async () => !(await spec()).frame.manual, { ...WAIT, timeoutMsg: "the hand framing stayed" });
    await app.browser.$('button[aria-label="Back to the start"]').click();
    await pressOnEditor("p");
    const stage = '[data-testid="follow-stage"]';
    await app.browser.$(stage).waitForDisplayed(WAIT);
    // At the pin (the clip's start) the square's corner is at squareX(0), SQUARE_Y.
    const r = await boxOf(stage);
    const sx = r.width / RECORDING.width;
    const sy = r.height / RECORDING.height;
    const pad = 6;
    await drag(
      { x: r.x + (squareX(0) - pad) * sx, y: r.y + (SQUARE_Y - pad) * sy },
      { x: r.x + (squareX(0) + RECORDING.square + pad) * sx, y: r.y + (SQUARE_Y + RECORDING.square + pad) * sy },
    );
    await app.browser.$('[data-testid="follow-chosen-box"]').waitForDisplayed(WAIT);
    await app.screenshot("editor-follow-dialog");
    const follow = app.browser.$("//div[contains(@class,'dialog-buttons')]//button[normalize-space()='Follow']");
    await follow.waitForClickable(WAIT);
    await follow.click();
    // The run shows its progress, then the dialog closes with no failure.
    let progress = null;
    await app.browser.waitUntil(
      async () => {
        const [text, open] = await app.browser.execute(() => [
          [...document.querySelectorAll(".dialog-buttons span")].map((s) => s.textContent).find((t) => t.startsWith("Following")) ?? null,
          !!document.querySelector(".follow-dialog"),
        ]);
        if (text) progress = text;
        return !open;
      },
      { ...WAIT, interval: 50, timeoutMsg: "the tracking run never ended" },
    );
    if (progress !== null) assert.match(progress, /^Following( · \d+%|…)$/);
    assert.equal(await app.browser.$('[role="alert"]').isExisting(), false);
    await openTool("Follow");
    await app.browser.$("button=Pin this moment").waitForDisplayed(WAIT);
    await app.screenshot("editor-follow-panel");
  });
});
