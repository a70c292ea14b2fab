// Text lines and media over the clip in the real window: a lower third dragged on the canvas is saved
// and drawn by the render; an imported video laid over the clip with "Use" is cropped on the canvas.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { desktopEnv, patience, stopDesktop } from "./harness.mjs";
import { startEditor, WAIT } from "./editor.mjs";

const LONG = { timeout: patience(300_000), interval: 200 };
const run = promisify(execFile);

/** The RGB bytes of one frame of a file at a time, with its size. */
async function frameAt(path, seconds) {
  const { stdout: probed } = await run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "json", path]);
  const { width, height } = JSON.parse(probed).streams[0];
  const { stdout } = await run(
    "ffmpeg",
    ["-nostdin", "-v", "error", "-ss", String(seconds), "-i", path, "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
    { encoding: "buffer", maxBuffer: 64 * 1024 * 1024 },
  );
  return { width, height, rgb: stdout };
}

/** The mean absolute difference of two frames inside a box given in fractions of the frame. */
function differenceInside(a, b, box) {
  const x0 = Math.floor(box.x * a.width), x1 = Math.ceil((box.x + box.width) * a.width);
  const y0 = Math.floor(box.y * a.height), y1 = Math.ceil((box.y + box.height) * a.height);
  let sum = 0, n = 0;
  for (let y = y0; y < Math.min(y1, a.height); y++)
    for (let x = x0; x < Math.min(x1, a.width); x++)
      for (let c = 0; c < 3; c++, n++) sum += Math.abs(a.rgb[(y * a.width + x) * 3 + c] - b.rgb[(y * b.width + x) * 3 + c]);
  return n ? sum / n : 0;
}

describe("text lines and media over the clip", () => {
  let app, id, rank;

  const spec = () => app.value("clip_spec", { id, rank });
  const tool = async (name) => {
    const button = app.browser.$(`//nav[@aria-label='Tools']//button[normalize-space()='${name}']`);
    await button.waitForClickable(WAIT);
    await button.click();
  };
  const saved = () =>
    app.browser.waitUntil(async () => (await app.browser.$(".editor-save").getText()) === "Saved", { ...WAIT, timeoutMsg: "never saved" });
  /** Presses an element on the canvas and drags it by a fraction of the preview, one event at a time. */
  const drag = async (selector, dx, dy) => {
    const send = (sel, type, fx, fy) => {
      const target = document.querySelector(sel);
      const box = document.querySelector('[data-testid="overlay-layer"]').getBoundingClientRect();
      const r = target.getBoundingClientRect();
      const at = { clientX: r.left + r.width / 2 + fx * box.width, clientY: r.top + r.height / 2 + fy * box.height };
      const event = new PointerEvent(type, { bubbles: true, button: 0, pointerId: 1, isPrimary: true, ...at });
      (type === "pointerdown" ? target : window).dispatchEvent(event);
    };
    await app.browser.execute(send, selector, "pointerdown", 0, 0);
    await app.browser.pause(100);
    await app.browser.execute(send, selector, "pointermove", dx, dy);
    await app.browser.pause(100);
    // The element has moved with the pointer: release where it now is.
    await app.browser.execute(send, selector, "pointerup", 0, 0);
  };

  before(async () => {
    ({ app, id, rank } = await startEditor());
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("a lower third dragged on the canvas is saved, and the render draws it", async () => {
    await tool("Text");
    await app.browser.$('[data-testid="text-panel"]').waitForDisplayed(WAIT);
    await app.browser.$("button=Lower third").click();
    const line = async () => (await spec()).overlays.find((o) => o.kind === "text");
    await app.browser.waitUntil(async () => (await line())?.look?.background === "#000000b3", {
      ...WAIT,
      timeoutMsg: "the lower third never reached the clip with its see-through box",
    });
    const added = await line();
    assert.deepEqual(added.area, { x: 0.06, y: 0.7, width: 0.62, height: 0.07 });
    assert.deepEqual(added.range, { start: 0, end: 4000 });

    const box = '[data-testid="overlay-box"][aria-label^="Text:"]';
    await app.browser.$(box).waitForDisplayed(WAIT);
    await drag(box, 0, -0.3);
    await app.browser.waitUntil(async () => (await line()).area.y < 0.5, { ...WAIT, timeoutMsg: "the dragged line was never saved" });
    const moved = await line();
    assert.equal(moved.placement, "rect");
    assert.ok(Math.abs(moved.area.y - 0.4) < 0.03, `the line landed at y ${moved.area.y}`);
    assert.equal(moved.area.width, 0.62);
    await saved();
    await app.screenshot("editor-text");

    const file = (await app.value("get_project", { id })).clips.find((c) => c.rank === rank).path;
    const before = await frameAt(file, 1);
    await app.browser.$('.editor-header [data-command="project.render"]').click();
    await app.browser.waitUntil(
      () => app.browser.execute(() => document.querySelector('.editor-header [data-command="project.render"]')?.textContent === "Rendered"),
      { ...LONG, timeoutMsg: "never Rendered" },
    );
    const after = await frameAt(file, 1);
    const inside = differenceInside(before, after, moved.area);
    assert.ok(inside > 20, `the frame inside the line's box barely changed (${inside.toFixed(1)})`);
  });

  test("an imported video becomes b-roll with Use and is cropped by double-click", async () => {
    const video = join(app.dataDir, "..", "b-roll.mp4");
    await run("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", video]);
    await app.value("import_media_file", { id, path: video });
    await app.browser.execute(() => document.activeElement?.blur?.());
    await tool("Media");
    await app.browser.$('[data-testid="media-panel"]').waitForDisplayed(WAIT);
    const use = app.browser.$('[data-testid="media-file"]').$('button=Use');
    await use.waitForClickable(LONG);
    await use.click();
    const broll = async () => (await spec()).overlays.find((o) => o.kind === "video");
    await app.browser.waitUntil(async () => (await broll())?.placement === "fill", { ...WAIT, timeoutMsg: "the b-roll never reached the clip" });
    assert.equal((await broll()).path.endsWith("b-roll.mp4"), true);

    const footage = '[data-testid="overlay-box"][aria-label="Footage overlay"]';
    await app.browser.$(footage).waitForDisplayed(WAIT);
    // The first double-click can land before the new b-roll has settled on the canvas (the clip is
    // read again once its file is ready): ask again until cropping starts. A double-click on a box
    // already being cropped would stop it, so none is sent once it is.
    const cropping = () =>
      app.browser.execute((sel) => {
        if (document.querySelector('[data-testid="crop-box"]') || document.querySelector(`${sel}[data-cropping]`)) return true;
        document.querySelector(sel)?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
        return false;
      }, footage);
    await app.browser.waitUntil(cropping, { ...WAIT, interval: 2_000, timeoutMsg: "cropping never started" }).catch(async (error) => {
      const video = await app.browser.execute(() => {
        const v = document.querySelector('[data-testid="overlay-video"]');
        const box = document.querySelector('[data-testid="overlay-box"][aria-label="Footage overlay"]');
        box?.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, clientX: 100, clientY: 100 }));
        const menu = [...document.querySelectorAll('[role="menuitem"], [role="menuitemcheckbox"]')].map((m) => `${m.textContent}|${m.getAttribute("aria-disabled")}|${m.title}|${m.getAttribute("aria-description") ?? ""}`);
        return v && { src: v.currentSrc, ready: v.readyState, error: v.error?.code ?? null, width: v.videoWidth, menu, box: box?.className,
          banners: document.querySelector(".editor-banners")?.textContent ?? null };
      });
      const time = await app.browser.execute(() => document.querySelector('[data-testid="transport-time"]')?.textContent ?? null);
      throw new Error(`${error.message}: ${JSON.stringify({ ...video, time, broll: await broll() })}`);
    });
    await app.browser.$('[data-testid="crop-box"]').waitForDisplayed(WAIT);
    assert.equal(await app.browser.$('[data-testid="crop-box"]').getAttribute("aria-label"), "Crop: drag to move the picture, the wheel to zoom");
    await app.browser.execute(() => {
      const zoom = document.querySelector('[data-testid="crop-layer"] input[aria-label="Zoom"]');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
      set.call(zoom, "2");
      zoom.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await drag('[data-testid="crop-box"]', 0.1, 0);
    await app.browser.waitUntil(
      async () => {
        const crop = (await broll()).crop;
        return crop.zoom === 2 && crop.x < 0.5;
      },
      { ...WAIT, timeoutMsg: "the crop was never saved" },
    );
    await saved();
    await app.screenshot("editor-media");
    await app.browser.$('[data-testid="crop-layer"]').$('button=Done').click();
    await app.gone('[data-testid="crop-layer"]');
  });

  test("a line's wording typed through the driver and with real keys is applied when the field is left", async () => {
    if (!(await app.browser.$('[data-testid="text-panel"]').isDisplayed())) await tool("Text");
    await app.browser.$("button=Add a line").click();
    const texts = async () => (await spec()).overlays.filter((o) => o.kind === "text").map((o) => o.text);
    await app.browser.waitUntil(async () => (await texts()).includes("Say something"), { ...WAIT, timeoutMsg: "the new line never reached the clip" });
    const field = app.browser.$('textarea[aria-label="What it says"]');
    const leave = () => app.browser.execute(() => document.activeElement?.blur());
    const applied = (text, timeoutMsg) => app.browser.waitUntil(async () => (await texts()).includes(text), { ...WAIT, timeoutMsg });

    await field.click();
    await app.browser.execute(() => document.activeElement?.select?.());
    await app.browser.keys("Spring fair");
    await leave();
    await applied("Spring fair", "the wording typed through the driver was never applied");
    assert.equal(await field.getValue(), "Spring fair");

    const env = { ...process.env, ...(await desktopEnv()) };
    await field.click();
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+a"], { env });
    await run("xdotool", ["type", "--delay", "20", "Open day"], { env });
    await app.browser.waitUntil(async () => (await field.getValue()) === "Open day", { ...WAIT, timeoutMsg: "the real keys never reached the field" });
    await leave();
    await applied("Open day", "the wording typed with real keys was never applied");
    assert.equal(await field.getValue(), "Open day");
    await saved();
    await app.screenshot("editor-text-wording");
  });
});
