// Framing and following in the real window: a layout the engine cannot honour falls back and says
// why, and a video put below keeps it in one step that one undo takes back; a drag while framing by
// hand keeps a keyframe that the render crops at; a box drawn round the moving square is followed,
// a run can be stopped, the stored track stays on the square, and the plan can be let go; a cut of
// its own takes a video below too.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { sleep, stopDesktop, patience } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
import { layOutFirstCut, squareX, startEditor, RECORDING, SQUARE_Y, WAIT } from "./editor.mjs";

const run = promisify(execFile);
const RUN_WAIT = { timeout: patience(180_000), interval: 250 };
// Each tracking run waits this long first, so that it can be stopped on its way.
const TRACK_DELAY_MS = 5000;
// The 9:16 window's share of the recording's width at zoom 1.
const WINDOW_WIDTH = (9 / 16) * (RECORDING.height / RECORDING.width);

/**
 * Where the bright square is across a frame of a video at `seconds`, as a fraction of the width
 * (null when it is not in the picture). Only the rows the square crosses are read, so the frame
 * counter in the corner is left out.
 */
async function squareAcross(video, seconds) {
  const { stdout } = await run(
    "ffmpeg",
    ["-nostdin", "-v", "error", "-ss", seconds.toFixed(2), "-i", video, "-frames:v", "1", "-vf", "scale=100:100", "-f", "rawvideo", "-pix_fmt", "gray", "-"],
    { encoding: "buffer", maxBuffer: 1 << 20 },
  );
  const top = Math.ceil(((SQUARE_Y + 10) / RECORDING.height) * 100);
  const bottom = Math.floor(((SQUARE_Y + RECORDING.square - 10) / RECORDING.height) * 100);
  let sum = 0;
  let count = 0;
  for (let row = top; row < bottom; row += 1)
    for (let x = 0; x < 100; x += 1)
      if (stdout[row * 100 + x] > 128) {
        sum += x + 0.5;
        count += 1;
      }
  return count ? sum / count / 100 : null;
}

describe("framing and following in the editor", () => {
  let app, id, rank, below;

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
  const dialogButton = (label) => app.browser.$(`//div[contains(@class,'dialog-buttons')]//button[normalize-space()='${label}']`);
  /** Pins the clip's start and draws a box round the square there. */
  const pinTheSquare = async () => {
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
  };
  /** Sets the window's size and waits for the page to take it. */
  const sizeWindow = async (width, height) => {
    await app.browser.setWindowSize(width, height);
    await app.browser.waitUntil(async () => (await app.browser.execute(() => window.innerWidth)) <= width, WAIT);
  };
  /** Runs `look(theme, width, height)` in each theme at the wide and the narrow window size. */
  const inEachThemeAndSize = async (look) => {
    for (const theme of ["dark", "light"]) {
      await app.browser.execute((v) => {
        localStorage.setItem("appearance", v);
        document.documentElement.classList.toggle("dark", v === "dark");
      }, theme);
      for (const [width, height] of [[1240, 860], [900, 640]]) {
        await sizeWindow(width, height);
        await look(theme, width, height);
      }
    }
  };
  /** Closes the tool sheet a narrow window opens over the picture, if it is open. */
  const closeSheet = async () => {
    if (await app.browser.$(".editor-sheet").isExisting()) {
      await app.browser.keys(Key.Escape);
      await app.gone(".editor-sheet");
    }
  };
  /** Whether the preview's box of a followed target has its middle on the picture. */
  const overThePicture = (targetId) =>
    app.browser.execute((s) => {
      const picture = document.querySelector('[data-testid="preview-box"]').getBoundingClientRect();
      const box = document.querySelector(s)?.getBoundingClientRect();
      if (!box) return false;
      const [x, y] = [box.left + box.width / 2, box.top + box.height / 2];
      return x > picture.left && x < picture.right && y > picture.top && y < picture.bottom;
    }, `[data-testid="indicator-${targetId}"]`);
  /** Clicks the button with that text, found in the page when it is clicked. */
  const clickButton = async (label) => {
    await app.browser.$(`button=${label}`).waitForClickable(WAIT);
    await clickOn(app, await app.browser.$(`button=${label}`));
  };
  /** The progress text of a running follow, or null. */
  const following = () =>
    app.browser.execute(
      () => [...document.querySelectorAll(".dialog-buttons span")].map((s) => s.textContent).find((t) => t.startsWith("Following")) ?? null,
    );

  before(async () => {
    ({ app, id, rank } = await startEditor({ env: { TOLVO_ENGINE_SCENARIO: `delay:${TRACK_DELAY_MS}@track` } }));
    below = join(app.home, "below.mp4");
    await run("ffmpeg", ["-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=25:duration=4",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", below]);
    // The driver cannot answer the native open dialog: the video is added through the bridge.
    await app.value("import_media_file", { id, path: below });
    await app.browser.$('[data-testid="framing-canvas-layer"]').waitForExist(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("A pane each with nobody to give a pane falls back; a video below keeps it, and one undo takes both back", async () => {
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
    const fellBack = (await spec()).frame;
    assert.equal(fellBack.fallback?.asked, "split_screen");
    assert.equal(fellBack.layout, "active_speaker");
    await app.screenshot("editor-framing");

    // The imported video, chosen in the box's list once the engine has it ready.
    await box.$("button=A video…").click();
    const video = box.$(".//li/button[contains(., 'below')]");
    await video.waitForEnabled({ ...RUN_WAIT, timeoutMsg: "the imported video never became ready" });
    await video.click();
    await app.browser.waitUntil(async () => !!(await spec()).frame.filler, { ...WAIT, timeoutMsg: "the video below was never saved" });
    const kept = (await spec()).frame;
    assert.deepEqual([kept.layout, kept.fallback], ["split_screen", null]);

    await pressOnEditor([Key.Control, "z"]);
    await app.browser.waitUntil(async () => !(await spec()).frame.filler, { ...WAIT, timeoutMsg: "Ctrl+Z left the video below" });
    const undone = (await spec()).frame;
    assert.deepEqual([undone.layout, undone.fallback], [fellBack.layout, fellBack.fallback]);
    await app.browser.$("button=Put it back").click();
    await app.browser.waitUntil(async () => !(await spec()).frame.fallback, { ...WAIT, timeoutMsg: "Put it back kept the fallback" });
  });

  test("R frames by hand; a drag keeps a keyframe, and the render crops there", async () => {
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
    const { keyframes, zoom } = (await spec()).frame.manual;
    assert.ok(keyframes[0].x < 0.5, `dragging right moves the window left, got ${keyframes[0].x}`);
    await app.screenshot("editor-hand-framing");
    await pressOnEditor(Key.Escape);
    await app.gone(layer);

    const render = app.browser.$('[data-command="project.render"]');
    await render.waitForEnabled(WAIT);
    await render.click();
    await app.browser.waitUntil(async () => (await render.getText()) === "Rendered", { ...RUN_WAIT, timeoutMsg: "the render never finished" });
    const clip = (await app.value("get_project", { id })).clips.find((c) => c.rank === rank);
    // The render's window, in recording pixels, where the keyframe centres it.
    const width = WINDOW_WIDTH / zoom;
    const cropWidth = Math.floor((width * RECORDING.width) / 2) * 2;
    const left = Math.min(Math.max(0, keyframes[0].x - width / 2), 1 - width);
    const cropX = Math.min(Math.round((left * RECORDING.width) / 2) * 2, RECORDING.width - cropWidth);
    // A moment when the whole square is inside that window.
    const t = Math.min(19, Math.max(0.5, (cropX - 40 + (cropX + cropWidth - RECORDING.square - 40)) / 2 / 20));
    const wanted = (squareX(t) + RECORDING.square / 2 - cropX) / cropWidth;
    const seen = await squareAcross(clip.path, t);
    assert.ok(seen !== null && Math.abs(seen - wanted) < 0.05, `at ${t.toFixed(2)} s the square is at ${seen} of the render, not ${wanted.toFixed(3)}`);
  });

  test("P pins; Stop during the run goes back to choosing without a failure", async () => {
    // Hand the framing back to the engine first: what is followed frames the clip.
    await app.browser.$("button=Let the engine frame it").click();
    await app.browser.waitUntil(async () => !(await spec()).frame.manual, { ...WAIT, timeoutMsg: "the hand framing stayed" });
    await pinTheSquare();
    await app.screenshot("editor-follow-dialog");
    await dialogButton("Follow").click();
    await app.browser.waitUntil(async () => (await following()) !== null, { ...WAIT, interval: 50, timeoutMsg: "the run never showed" });
    await dialogButton("Stop").click();
    await dialogButton("Follow").waitForClickable({ ...WAIT, timeoutMsg: "Stop did not go back to choosing" });
    assert.equal(await app.browser.$(".follow-dialog").isDisplayed(), true);
    assert.equal(await app.browser.$('.follow-dialog [role="alert"]').isExisting(), false);
    assert.equal((await spec()).follow ?? null, null, "a stopped run saved a plan");
  });

  test("a box round the square is followed: the plan is saved, listed, and its track stays on the square", async () => {
    await dialogButton("Follow").click();
    // The run shows its progress, then the dialog closes with no failure.
    let progress = null;
    await app.browser.waitUntil(
      async () => {
        const [text, open] = await Promise.all([following(), app.browser.execute(() => !!document.querySelector(".follow-dialog"))]);
        if (text) progress = text;
        return !open;
      },
      { ...RUN_WAIT, interval: 50, timeoutMsg: "the tracking run never ended" },
    );
    assert.match(progress ?? "", /^Following( · \d+%|…)$/);
    assert.equal(await app.browser.$('[role="alert"]').isExisting(), false);

    await app.browser.waitUntil(async () => !!(await spec()).follow, { ...WAIT, timeoutMsg: "the plan was never saved" });
    const { follow } = await spec();
    assert.equal(follow.targets.length, 1);
    const [target] = follow.targets;
    assert.equal(target.anchors.length, 1);
    const track = await app.value("subject_track", { id, key: target.track });
    const samples = track.samples.filter((s) => s.rect);
    assert.ok(samples.length >= 40, `only ${samples.length} tracked samples`);
    for (const { at_ms, rect } of samples) {
      const t = at_ms / 1000;
      const centre = [(rect.x + rect.width / 2) * RECORDING.width, (rect.y + rect.height / 2) * RECORDING.height];
      const square = [squareX(t) + RECORDING.square / 2, SQUARE_Y + RECORDING.square / 2];
      assert.ok(
        Math.abs(centre[0] - square[0]) <= 0.05 * RECORDING.width && Math.abs(centre[1] - square[1]) <= 0.05 * RECORDING.height,
        `at ${at_ms} ms the track is at ${centre.map(Math.round)}, the square at ${square}`,
      );
    }

    await openTool("Follow");
    const listed = app.browser.$("//section[@aria-label='What is followed']//li");
    await listed.waitForDisplayed(WAIT);
    assert.match(await listed.getText(), /1 box$/);
    // Three seconds on, the monitor and the preview show the box where the square is.
    for (let n = 0; n < 3; n += 1) await pressOnEditor([Key.Shift, Key.ArrowRight]);
    const mark = `[data-testid="monitor-box-${target.id}"]`;
    await app.browser.$(mark).waitForExist(WAIT);
    const square = (squareX(3) + RECORDING.square / 2) / RECORDING.width;
    let across = null;
    await app.browser.waitUntil(
      async () => {
        across = await app.browser.execute(
          (s) => {
            const monitor = document.querySelector('[data-testid="follow-monitor"]').getBoundingClientRect();
            const box = document.querySelector(s).getBoundingClientRect();
            return (box.left + box.width / 2 - monitor.left) / monitor.width;
          },
          mark,
        );
        return Math.abs(across - square) <= 0.05;
      },
      { ...WAIT, timeoutMsg: `the monitor's box is at ${across} across, the square at ${square}` },
    );
    assert.ok(await overThePicture(target.id), "the preview's followed box is off the picture");
    await app.screenshot("editor-follow-panel");
  });

  test("the framing menus sit in one row, and the followed box stays over the picture in both themes and sizes", async (t) => {
    t.after(() => app.browser.setWindowSize(1240, 860));
    await inEachThemeAndSize(async (theme, width, height) => {
      await sleep(300);
      const menus = await app.browser.execute(() =>
        [...document.querySelectorAll(".canvas-bar-framing .simple-menu > button")].map((b) => Math.round(b.getBoundingClientRect().top)),
      );
      assert.equal(menus.length, 3);
      assert.equal(new Set(menus).size, 1, `the framing menus stack at ${width}x${height}: ${menus}`);
      assert.ok(await overThePicture("t1"), `the followed box is off the picture at ${width}x${height}, ${theme}`);
      await app.screenshot(`editor-follow-${theme}-${width}x${height}`);
      await pressOnEditor("p");
      await app.browser.$('[data-testid="follow-stage"]').waitForDisplayed(WAIT);
      await app.screenshot(`editor-follow-dialog-${theme}-${width}x${height}`);
      await dialogButton("Cancel").click();
      await app.gone(".follow-dialog");
      // The canvas bar's layout menu, open over the picture (a narrow window's tool sheet closed first).
      await closeSheet();
      await app.browser.$(".canvas-bar-framing button[title='Layout']").click();
      await app.browser.$(".simple-menu-list").waitForDisplayed(WAIT);
      await app.screenshot(`editor-framing-${theme}-${width}x${height}`);
      await pressOnEditor(Key.Escape);
      await app.gone(".simple-menu-list");
    });
  });

  test("Stop following lets the plan go", async () => {
    if (!(await app.browser.$("button=Stop following").isExisting())) await openTool("Follow");
    await clickButton("Stop following");
    await app.browser.waitUntil(async () => !(await spec()).follow, { ...WAIT, timeoutMsg: "the plan stayed" });
    await app.gone('[aria-label="Followed"]');
  });

  test("a cut laid out as A pane each takes the imported video below, and Ctrl+Z takes it away again", async () => {
    await layOutFirstCut(app, "split_screen");
    const lower = app.browser.$(".edtl-cut-group .video-below");
    await lower.waitForDisplayed({ ...WAIT, timeoutMsg: "the cut bar offered no video below" });
    await app.browser.waitUntil(async () => /split/.test((await spec()).sequence?.[0]?.framing?.layout ?? ""), {
      ...WAIT,
      timeoutMsg: "the cut's layout was never saved",
    });
    await lower.$("button=A video…").click();
    const video = lower.$(".//li/button[contains(., 'below')]");
    await video.waitForEnabled(WAIT);
    await video.click();
    await app.browser.waitUntil(async () => !!(await spec()).frame.filler, { ...WAIT, timeoutMsg: "the video below was never saved" });
    await lower.$(".video-below-chosen").waitForDisplayed(WAIT);
    const laid = (await spec()).sequence[0].framing;

    await pressOnEditor([Key.Control, "z"]);
    await app.browser.waitUntil(async () => !(await spec()).frame.filler, { ...WAIT, timeoutMsg: "Ctrl+Z left the video below" });
    assert.deepEqual((await spec()).sequence[0].framing, laid, "Ctrl+Z changed the cut's layout too");
  });

  test("R on that cut draws the recording beside the preview: numbered boxes and outlines, and a box drag saves", async (t) => {
    t.after(() => app.browser.setWindowSize(1240, 860));
    const stage = '[data-testid="box-stage-recording"]';
    // At the clip's start the square is inside box 1 only.
    await app.browser.$('button[aria-label="Back to the start"]').click();
    /** The stage's and the preview's rectangles, the area's arrangement and the numbers with their colours. */
    const seen = () =>
      app.browser.execute(() => {
        const rect = (e) => {
          const r = e.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        };
        const numbered = (prefix) =>
          [...document.querySelectorAll(`[data-testid^="${prefix}-"]`)].map((e) => {
            const n = e.querySelector(".stage-box-number");
            return [n.textContent, getComputedStyle(n).backgroundColor];
          });
        const room = document.querySelector('[data-testid="preview-room"]');
        return {
          direction: room.dataset.stage,
          wide: room.clientWidth >= room.clientHeight,
          recording: rect(document.querySelector('[data-testid="box-stage-recording"]')),
          preview: rect(document.querySelector('[data-testid="preview-box"]')),
          outlines: [...document.querySelectorAll('[data-testid^="stage-outline-"]')].map(rect),
          boxes: numbered("stage-box"),
          numbers: numbered("stage-outline"),
        };
      });
    await inEachThemeAndSize(async (theme, width, height) => {
      await closeSheet();
      if (!(await app.browser.$(stage).isExisting())) await pressOnEditor("r");
      await app.browser.$(stage).waitForDisplayed(WAIT);
      await sleep(300);
      const s = await seen();
      const where = `${theme}, ${width}x${height}`;
      assert.equal(s.direction, s.wide ? "beside" : "above", where);
      if (s.direction === "beside") assert.ok(s.recording.right <= s.preview.left, `the recording is not beside the preview (${where})`);
      else assert.ok(s.recording.bottom <= s.preview.top, `the recording is not above the preview (${where})`);
      assert.deepEqual(s.boxes.map(([n]) => n), ["1", "2"], where);
      assert.deepEqual(s.numbers, s.boxes, `the outlines' numbers and colours differ from the boxes' (${where})`);
      assert.notEqual(s.boxes[0][1], s.boxes[1][1], where);
      for (const o of s.outlines)
        assert.ok(o.left >= s.preview.left - 1 && o.right <= s.preview.right + 1 && o.top >= s.preview.top - 1 && o.bottom <= s.preview.bottom + 1, `an outline leaves the preview (${where})`);
      await app.screenshot(`editor-box-stage-${theme}-${width}x${height}`);
    });

    await sizeWindow(1240, 860);
    await sleep(300);
    const before = (await spec()).sequence[0].framing;
    const box = await boxOf('[data-testid="stage-box-2"]');
    const recording = await boxOf(stage);
    const middle = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await drag(middle, { x: middle.x - recording.width / 10, y: middle.y });
    await app.browser.waitUntil(async () => JSON.stringify((await spec()).sequence[0].framing) !== JSON.stringify(before), {
      ...WAIT,
      timeoutMsg: "the box drag was never saved",
    });
    const after = (await spec()).sequence[0].framing;
    assert.equal(after.layout, before.layout);
    const moved = await boxOf('[data-testid="stage-box-2"]');
    assert.ok(moved.x < box.x - recording.width / 20, `box 2 stayed at ${moved.x}, was at ${box.x}`);
    // Box 1 holds the square at the clip's start: the preview's upper pane shows it, the lower does not.
    const bright = () =>
      app.browser.execute(() => {
        const canvas = document.querySelector('[data-testid="preview-canvas"]');
        const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
        const halves = [0, 0];
        for (let i = 0; i < data.length; i += 4) if (data[i] > 200 && data[i + 1] > 200) halves[i / 4 < (canvas.width * canvas.height) / 2 ? 0 : 1] += 1;
        return halves;
      });
    let halves = null;
    await app.browser
      .waitUntil(async () => {
        halves = await bright();
        return halves[0] > 0 && halves[1] === 0;
      }, WAIT)
      .catch(() => undefined);
    assert.ok(halves[0] > 0 && halves[1] === 0, `the preview's panes do not show the boxes: bright pixels above and below ${halves}`);
    await app.screenshot("editor-box-stage-moved");
    await pressOnEditor(Key.Escape);
    await app.gone('[data-testid="box-stage"]');
  });
});
