// The preview's captions in the real window draw the look's box behind the words and its block
// behind the spoken word: their colours are read from a screenshot with ImageMagick.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { stopDesktop } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
import { startEditor, WAIT } from "./editor.mjs";

const run = promisify(execFile);

const BOX = [0x10, 0x40, 0xc0];
const BLOCK = [0x20, 0xc0, 0x40];

// The mean colour of a 2×2 square of a screenshot.
async function colourAt(shot, x, y) {
  const at = `2x2+${Math.round(x) - 1}+${Math.round(y) - 1}`;
  const { stdout } = await run("convert", [shot, "-crop", at, "+repage", "-format", "%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]", "info:"]);
  return stdout.trim().split(" ").map(Number);
}

const near = (seen, wanted) => seen.every((value, i) => Math.abs(value - wanted[i]) <= 16);

describe("the preview's caption look", () => {
  let app;

  before(async () => {
    ({ app } = await startEditor({
      ready: '[data-testid="preview-canvas"]',
      beforeOpen: async (app, { id, rank }) => {
        const { revision } = await app.value("clip_spec", { id, rank });
        await app.value("edit_clip", {
          id, rank,
          change: { caption_look: { scale: 2, background_color: "#1040c0", highlight_box: "#20c040" }, edited_at_ms: Date.now(), base_revision: revision },
        });
      },
    }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the box behind the words and the block behind the spoken word show on the screen", async () => {
    // Into the first spoken cue, then still.
    await app.browser.$('button[aria-label="Back to the start"]').click();
    await clickOn(app, '[data-testid="transport-play"]');
    await app.browser.$('[data-testid="preview-caption-line"] [data-lit]').waitForExist(WAIT);
    await app.browser.$('button[aria-label="Pause"]').click();
    const rects = await app.browser.execute(() => {
      const rect = (el) => {
        const r = el.getBoundingClientRect();
        return { left: r.left, centre: r.left + r.width / 2, top: r.top, middle: r.top + r.height / 2 };
      };
      return { box: rect(document.querySelector('[data-testid="preview-caption-box"]')), lit: rect(document.querySelector('[data-testid="preview-caption-line"] [data-lit]')) };
    });
    const shot = await app.screenshot("editor-caption-look");
    // Inside the box's padding left of the first word, and the block above the spoken word's capitals.
    const box = await colourAt(shot, rects.box.left + 3, rects.box.middle);
    assert.ok(near(box, BOX), `the box reads ${box}, not ${BOX}`);
    const block = await colourAt(shot, rects.lit.centre, rects.lit.top + 3);
    assert.ok(near(block, BLOCK), `the spoken word's block reads ${block}, not ${BLOCK}`);
  });
});
