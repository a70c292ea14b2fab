// Text lines and media over the clip in the real window: a lower third dragged on the canvas is saved
// and drawn by the render; an imported video laid over the clip with "Use" is cropped on the canvas.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { desktopEnv, patience, stopDesktop } from "./harness.mjs";
import { clickOn, doubleClickOn, dragOn, pointOn } from "./pointer.mjs";
import { panelSideways, startEditor, WAIT } from "./editor.mjs";
import { windowSize } from "./screen_steps.mjs";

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
  /** The preview's overlay layer in viewport pixels. */
  const layer = () => app.browser.execute(() => {
    const r = document.querySelector('[data-testid="overlay-layer"]').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  });
  /** Presses an element on the canvas and drags it by a fraction of the preview, with the real pointer. */
  const drag = async (selector, dx, dy) => {
    const box = await layer();
    return dragOn(app, selector, { dx: dx * box.width, dy: dy * box.height });
  };
  const pressOnEditor = async (keys) => {
    await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await app.browser.keys(keys);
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
    // Once saved, the note that the file on disk is older sits above the preview and makes it smaller.
    await saved();
    await app.browser.$(".editor-banner-note").waitForDisplayed(WAIT);
    await drag(box, 0, -0.3);
    await app.browser.waitUntil(async () => (await line()).area.y < 0.5, { ...WAIT, timeoutMsg: "the dragged line was never saved" });
    const moved = await line();
    assert.equal(moved.placement, "rect");
    assert.ok(Math.abs(moved.area.y - 0.4) <= 0.01, `the line landed at y ${moved.area.y}`);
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
    const cropping = async () => {
      if (await app.browser.execute((sel) => !!(document.querySelector('[data-testid="crop-box"]') || document.querySelector(`${sel}[data-cropping]`)), footage)) return true;
      await doubleClickOn(app, footage);
      return false;
    };
    await app.browser.waitUntil(cropping, { ...WAIT, interval: 2_000, timeoutMsg: "cropping never started" }).catch(async (error) => {
      const video = await app.browser.execute(() => {
        const v = document.querySelector('[data-testid="overlay-video"]');
        const box = document.querySelector('[data-testid="overlay-box"][aria-label="Footage overlay"]');
        return v && { src: v.currentSrc, ready: v.readyState, error: v.error?.code ?? null, width: v.videoWidth, box: box?.className,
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
    // Its file has no sound: there is none to keep.
    await tool("Properties");
    await app.browser.$('[data-testid="inspector-panel"] [aria-label="Overlay"]').waitForDisplayed(WAIT);
    assert.equal(await app.browser.$('//label[.//span[normalize-space()="Keep its sound"]]').isExisting(), false, "a silent b-roll offers to keep its sound");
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

  /** Sets the window's size and waits for the page to take it and the preview to hold still (the panels follow a resize a render or two later). */
  const sizeWindow = (width, height) => windowSize(app, width, height, layer);
  /** The open tool's panel (a sheet in a narrow window) scrolls only up and down: nothing sticks out sideways. */
  const fitsItsColumn = async (what) => {
    const seen = await panelSideways(app);
    assert.equal(seen.scrollWidth, seen.clientWidth, `${what} sticks out of its column: ${seen.out.join("; ")}`);
  };
  /** Opens a tool's panel: a press on a tool already chosen, whose panel a narrower window had closed, closes it, so a second opens it. */
  const openTool = async (name, testid) => {
    const panel = app.browser.$(`[data-testid="${testid}"]`);
    for (let presses = 0; !(await panel.isDisplayed()) && presses < 2; presses += 1) {
      await tool(name);
      await panel.waitForDisplayed({ timeout: patience(3000) }).catch(() => {});
    }
    await panel.waitForDisplayed(WAIT);
  };

  test("with the real pointer a text line, a picture and a b-roll are selected, moved by the drag's share of the frame, and resized", async () => {
    // A picture and footage with sound, laid with a new line where nothing else shows: the last three seconds.
    const picture = join(app.dataDir, "..", "picture.png");
    const footageFile = join(app.dataDir, "..", "footage.mp4");
    await run("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=orange:size=200x200", "-frames:v", "1", picture]);
    await run("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25:duration=3", "-f", "lavfi", "-i", "sine=frequency=330:duration=3",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", footageFile]);
    await app.value("import_media_file", { id, path: picture });
    await app.value("import_media_file", { id, path: footageFile });
    await pressOnEditor(Key.End);
    for (let n = 0; n < 3; n += 1) await pressOnEditor([Key.Shift, Key.ArrowLeft]);
    const before = (await spec()).overlays.length;
    await openTool("Text", "text-panel");
    await clickOn(app, await app.browser.$("button=Add a line"));
    await app.browser.waitUntil(async () => (await spec()).overlays.length === before + 1, { ...WAIT, timeoutMsg: "the line never reached the clip" });
    await openTool("Media", "media-panel");
    const use = (name) => app.browser.$(`//li[@data-testid="media-file"][.//*[contains(normalize-space(), "${name}")]]//button[normalize-space()="Use"]`);
    for (const [name, count] of [["picture", 2], ["footage", 3]]) {
      await use(name).waitForClickable(LONG);
      await clickOn(app, await use(name));
      await app.browser.waitUntil(async () => (await spec()).overlays.length === before + count, { ...WAIT, timeoutMsg: `the ${name} never reached the clip` });
    }
    await saved();
    const [line, image, footage] = (await spec()).overlays.slice(before);
    assert.deepEqual([line.kind, image.kind, footage.kind], ["text", "image", "video"]);
    const shown = await app.browser.execute(() => [...document.querySelectorAll('[data-testid="overlay-box"]:not(.hidden)')].map((b) => b.dataset.overlay));
    assert.deepEqual(shown.sort(), [line.id, image.id, footage.id].sort(), "more shows in the last three seconds than was laid there");
    // Snapping off, so that a box lands where the pointer takes it.
    const snapping = await app.browser.$("button=Snapping");
    if ((await snapping.getAttribute("aria-pressed")) === "true") await clickOn(app, snapping);

    const boxOf = (o) => `[data-testid="overlay-box"][data-overlay="${o.id}"]`;
    const areaOf = async (o) => (await spec()).overlays.find((x) => x.id === o.id).area;
    /** Where the box is drawn, in fractions of the preview. */
    const drawn = async (o) => {
      const l = await layer();
      const r = await app.browser.execute((s) => {
        const b = document.querySelector(s).getBoundingClientRect();
        return { left: b.left, top: b.top, width: b.width, height: b.height };
      }, boxOf(o));
      return { x: (r.left - l.left) / l.width, y: (r.top - l.top) / l.height, width: r.width / l.width, height: r.height / l.height };
    };
    const selects = async (o, at) => {
      await clickOn(app, boxOf(o), { at });
      await app.browser.waitUntil(async () => (await app.browser.$(boxOf(o)).getAttribute("aria-pressed")) === "true", {
        ...WAIT,
        timeoutMsg: `a press on ${o.id} did not select it`,
      });
    };
    const near = (got, wanted, what) => assert.ok(Math.abs(got - wanted) <= 0.01, `${what}: ${got} where ${wanted} was wanted`);
    /** Drags the box by a share of the preview and checks the stored area moved by that share. */
    const moves = async (o, dx, dy, at) => {
      const from = await drawn(o);
      const l = await layer();
      await dragOn(app, boxOf(o), { dx: dx * l.width, dy: dy * l.height, at });
      let to;
      await app.browser
        .waitUntil(async () => {
          to = await areaOf(o);
          return !!to && Math.abs(to.x - from.x - dx) <= 0.01 && Math.abs(to.y - from.y - dy) <= 0.01;
        }, WAIT)
        .catch((e) => assert.fail(`${o.id} was not stored where it was dragged: from ${JSON.stringify(from)} by ${dx}, ${dy} to ${JSON.stringify(to)} (${e.message})`));
      near(to.width, from.width, `${o.id}'s width`);
      near(to.height, from.height, `${o.id}'s height`);
    };

    // The b-roll fills the frame over everything: pressed, its corner pulled in, then moved.
    await selects(footage);
    await app.screenshot("editor-canvas-broll-selected");
    const l = await layer();
    const { to } = await dragOn(app, `${boxOf(footage)} [aria-label="Resize se"]`, { at: { x: 0.25, y: 0.25 }, dx: -0.45 * l.width, dy: -0.45 * l.height });
    const pulled = { right: (to.x - l.left) / l.width, bottom: (to.y - l.top) / l.height };
    await app.browser.waitUntil(async () => (await areaOf(footage))?.width < 0.9, { ...WAIT, timeoutMsg: "the corner handle did not resize the b-roll" });
    const resized = await areaOf(footage);
    near(resized.x, 0, "the resized b-roll's left");
    near(resized.x + resized.width, pulled.right, "the resized b-roll's right");
    near(resized.y + resized.height, pulled.bottom, "the resized b-roll's bottom");
    await app.screenshot("editor-canvas-broll-resized");
    await moves(footage, 0.4, 0.42);
    await app.screenshot("editor-canvas-broll-moved");

    // Its Properties fit their column at the usual and the smallest window, and offer to keep its sound.
    for (const [width, height] of [[1240, 860], [900, 640]]) {
      await sizeWindow(width, height);
      await openTool("Properties", "inspector-panel");
      await fitsItsColumn(`The b-roll's Properties at ${width}x${height}`);
      // Scrolled to, nothing lies over it.
      const keep = await app.browser.$('//label[.//span[normalize-space()="Keep its sound"]]');
      await keep.scrollIntoView({ block: "center" });
      await pointOn(app, keep);
      await app.screenshot(`editor-broll-properties-${width}x${height}`);
      if (await app.browser.$(".editor-sheet").isExisting()) {
        await app.browser.keys(Key.Escape);
        await app.gone(".editor-sheet");
      }
    }
    await sizeWindow(1240, 860);

    // The picture in its corner.
    await selects(image);
    await moves(image, -0.3, 0.1);
    await app.screenshot("editor-canvas-picture-moved");

    // The line, pressed near its top left where nothing lies over it; its Text panel fits too.
    const atLine = { x: 0.1, y: 0.3 };
    await selects(line, atLine);
    await moves(line, 0, -0.2, atLine);
    await app.screenshot("editor-canvas-line-moved");
    assert.equal((await spec()).overlays.find((o) => o.id === line.id).placement, "rect");
    for (const [width, height] of [[1240, 860], [900, 640]]) {
      await sizeWindow(width, height);
      await openTool("Text", "text-panel");
      await fitsItsColumn(`The Text panel at ${width}x${height}`);
      if (await app.browser.$(".editor-sheet").isExisting()) {
        await app.browser.keys(Key.Escape);
        await app.gone(".editor-sheet");
      }
    }
    await sizeWindow(1240, 860);
    await saved();
  });
});
