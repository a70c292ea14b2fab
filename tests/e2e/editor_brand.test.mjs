// Brand kits and templates in the editor: a kit applied from the Brand panel gives the clip its
// watermark, caption colours and music as one undo step, and a built-in template chosen in the
// header's Template menu changes the caption style until Ctrl+Z takes it back.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { stopDesktop } from "./harness.mjs";
import { startEditor, WAIT } from "./editor.mjs";

const run = promisify(execFile);
const ffmpeg = (...args) => run("ffmpeg", ["-nostdin", "-v", "error", "-y", ...args]);

describe("brand kits and templates in the editor", () => {
  let app, id, rank, kit;

  const spec = () => app.value("clip_spec", { id, rank });
  const brandOf = (view) => ({
    watermark: view.overlays
      .filter((o) => o.kind === "image" && o.placement === "corner")
      .map((o) => ({ name: o.path.split("/").pop(), corner: o.corner, scale: o.scale, opacity: o.opacity })),
    text: view.captions.look.textColor,
    highlight: view.captions.look.highlightColor,
    music: view.audio.music ? { name: view.audio.music.path.split("/").pop(), gainDb: view.audio.music.gainDb } : null,
  });
  const until = async (check, message) => {
    let last;
    await app.browser
      .waitUntil(async () => check((last = await spec())), WAIT)
      .catch((e) => assert.fail(`${message}: ${JSON.stringify(brandOf(last))} (${e.message})`));
  };
  const undo = async () => {
    await app.browser.execute(() => document.activeElement?.blur?.());
    await app.browser.keys([Key.Ctrl, "z"]);
    await app.browser.keys([Key.Ctrl]);
  };

  before(async () => {
    ({ app, id, rank } = await startEditor({
      beforeOpen: async (opened) => {
        const inputs = join(opened.dataDir, "..", "brand-inputs");
        await mkdir(inputs, { recursive: true });
        const logo = join(inputs, "studio logo.png");
        const music = join(inputs, "theme.m4a");
        await ffmpeg("-f", "lavfi", "-i", "testsrc=size=200x120:rate=1", "-frames:v", "1", logo);
        await ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=8", "-c:a", "aac", music);
        const fields = { name: "Studio", text: "#22CC88", highlight: "#FF3366", logo_corner: "bottom_left", logo_scale: 0.2, logo_opacity: 0.9, music_gain: -12 };
        kit = await opened.value("save_brand_kit", { kit: null, fields, logo, music });
      },
    }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("a kit from the Brand panel adds its watermark, colours and music in one undo step", async () => {
    const was = brandOf(await spec());
    assert.equal(was.watermark.length, 0);

    const tool = app.browser.$("//nav[@aria-label='Tools']//button[normalize-space()='Brand']");
    await tool.waitForClickable(WAIT);
    await tool.click();
    const apply = app.browser.$("//button[normalize-space()='Apply to this clip']");
    await apply.waitForClickable(WAIT);
    assert.equal(await app.browser.$('select[class~="input"]').getValue(), String(kit.id));
    await apply.click();

    const wanted = {
      watermark: [{ name: "studio logo.png", corner: "bottom_left", scale: 0.2, opacity: 0.9 }],
      text: "#22cc88",
      highlight: "#ff3366",
      music: { name: "theme.m4a", gainDb: -12 },
    };
    await until((view) => JSON.stringify(brandOf(view)) === JSON.stringify(wanted), "the kit never reached the clip");
    await app.screenshot("editor-brand");

    await undo();
    await until((view) => JSON.stringify(brandOf(view)) === JSON.stringify(was), `one undo did not take the whole kit back`);
  });

  test("a built-in template from the Template menu changes the style, and Ctrl+Z takes it back", async () => {
    const was = (await spec()).captions.style;
    const menu = app.browser.$("//header//button[normalize-space()='Template']");
    await menu.waitForClickable(WAIT);
    await menu.click();
    // Gaming Moments asks for the "neon" caption style.
    const entry = app.browser.$("//div[@role='menu']//button[normalize-space()='Gaming Moments']");
    await entry.waitForClickable(WAIT);
    assert.notEqual(was, "neon");
    await entry.click();
    await until((view) => view.captions.style === "neon" && view.frame.layout === "action_crop", "the template never reached the clip");

    await undo();
    await until((view) => view.captions.style === was, "Ctrl+Z did not take the template back");
  });
});
