// The editor at a small window: the preview keeps most of the height, the timeline gives way and the
// selected cut's bar, at its tallest, scrolls inside itself, so every one of its controls is still
// there by Tab and by a click; at a large window the timeline keeps its own height and the bar shows
// whole. Every tool's panel fits its column, or its sheet in a small window, where the sheet shows its
// title and a close button and leaves the tools rail in reach. Properties lays the cut's sliders out
// as its other fields, at every size.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { sleep, stopDesktop } from "./harness.mjs";
import { layOutFirstCut, panelSideways, startEditor, WAIT } from "./editor.mjs";
import { clickOn } from "./pointer.mjs";
import { heldStill } from "./screen_steps.mjs";

const SIZES = [
  [1240, 860],
  [900, 640],
];

describe("the editor at a small window", () => {
  let app;

  const setSize = async (width, height) => {
    await app.browser.setWindowSize(width, height);
    await app.browser.waitUntil(async () => (await app.browser.execute(() => [innerWidth, innerHeight].join())) === `${width},${height}`, {
      ...WAIT,
      timeoutMsg: `the window never became ${width}x${height}`,
    });
    if (await app.browser.$(".editor-sheet").isExisting()) {
      await app.browser.keys(Key.Escape);
      await app.gone(".editor-sheet");
    }
    await sleep(300);
  };
  /** The laid-out rectangles of the editor's parts, the bar's scroll and the separator's value. */
  const layout = () =>
    app.browser.execute(() => {
      const rect = (selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { top: r.top, bottom: r.bottom, height: r.height };
      };
      const bar = document.querySelector(".edtl > .edtl-cut-bar");
      return {
        window: innerHeight,
        preview: rect(".editor-main"),
        timeline: rect(".editor-timeline"),
        bar: rect(".edtl > .edtl-cut-bar"),
        tracks: rect(".edtl-area"),
        video: rect('.edtl-lane[data-row="video"]'),
        scrolls: bar.scrollHeight > bar.clientHeight + 1,
        // What the bar's shown part cuts through at its bottom edge.
        cut: [...bar.querySelectorAll(":scope > * > *")]
          .filter((e) => {
            const r = e.getBoundingClientRect();
            const end = bar.getBoundingClientRect().top + bar.clientHeight;
            return r.top < end && r.bottom > end + 0.5;
          })
          .map((e) => (e.textContent || e.tagName).trim().slice(0, 40)),
        separator: Number(document.querySelector('[role="separator"][aria-label="Timeline height"]').getAttribute("aria-valuenow")),
      };
    });
  /** The layout once the separator has caught up with the height that shows (it follows a resize a
   * render later); the last reading when it never does, for the checks to report. */
  const settledLayout = async () => {
    let seen;
    await app.browser
      .waitUntil(async () => {
        seen = await layout();
        return Math.round(seen.timeline.height) === seen.separator;
      }, WAIT)
      .catch(() => {});
    return seen;
  };
  /** Whether the focused element is a control of the bar that shows inside the bar's visible part. */
  const focusedInView = () =>
    app.browser.execute(() => {
      const bar = document.querySelector(".edtl > .edtl-cut-bar");
      const focused = document.activeElement;
      if (!bar.contains(focused)) return null;
      const b = bar.getBoundingClientRect();
      const f = focused.getBoundingClientRect();
      const name = focused.getAttribute("aria-label") || focused.closest("label")?.firstChild?.textContent || focused.textContent;
      return { name: name.trim(), seen: f.top >= b.top - 1 && f.bottom <= b.bottom + 1 };
    });

  const railTool = (name) => `//nav[@aria-label='Tools']//button[normalize-space()='${name}']`;
  /** The open panel's title: the sheet's heading in a small window, the column's label in a large one. */
  const openPanel = () =>
    app.browser.execute(() => {
      const sheet = document.querySelector(".editor-sheet");
      if (sheet) {
        const title = sheet.querySelector("h2");
        const box = title?.getBoundingClientRect();
        return { sheet: true, title: title?.textContent ?? null, seen: !!box && box.width > 1 && box.height > 1 };
      }
      return { sheet: false, title: document.querySelector(".editor-tool-panel")?.getAttribute("aria-label") ?? null, seen: true };
    });
  /** Opens the tool with a real click on the rail and waits until its panel shows and holds still. */
  const openTool = async (name) => {
    if ((await openPanel()).title !== name) await clickOn(app, app.browser.$(railTool(name)));
    await app.browser.waitUntil(async () => (await openPanel()).title === name, { ...WAIT, timeoutMsg: `${name}'s panel never opened` });
    await heldStill(app, () => panelSideways(app), `${name}'s panel never held still`);
  };
  const setTheme = (theme) =>
    app.browser.execute((v) => {
      localStorage.setItem("appearance", v);
      document.documentElement.classList.toggle("dark", v === "dark");
    }, theme);

  before(async () => {
    ({ app } = await startEditor());
    await setSize(1240, 860);
    // A pane each makes the bar its tallest: it offers the lower part's video too.
    await layOutFirstCut(app, "split_screen");
    await app.browser.$(".edtl-cut-group .video-below").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the preview keeps most of a small window, the timeline gives way and the cut's bar scrolls over the tracks' room, in both themes", async (t) => {
    t.after(() => setSize(1240, 860));
    for (const theme of ["dark", "light"]) {
      await app.browser.execute((v) => {
        localStorage.setItem("appearance", v);
        document.documentElement.classList.toggle("dark", v === "dark");
      }, theme);
      for (const [width, height] of SIZES) {
        await setSize(width, height);
        const where = `${theme}, ${width}x${height}`;
        const seen = await settledLayout();
        assert.ok(seen.timeline.bottom <= seen.window + 1, `the timeline runs off the window (${where})`);
        assert.equal(Math.round(seen.timeline.height), seen.separator, `the separator says another height than shows (${where})`);
        assert.ok(seen.bar.bottom <= seen.tracks.top + 1, `the cut's bar lies over the tracks (${where})`);
        // The piece just chosen stays in sight: the Video row shows under the bars, whole in a large window.
        assert.ok(seen.video.top + 24 <= seen.tracks.bottom, `the cut's bar pushes the Video row out (${where}): ${JSON.stringify(seen)}`);
        assert.ok(seen.bar.height >= 34, `the cut's bar has less than a row (${where})`);
        assert.deepEqual(seen.cut, [], `the cut's bar shows part of a line (${where})`);
        if (width === 1240) {
          assert.equal(Math.round(seen.timeline.height), 320, `a large window changed the timeline's height (${where})`);
          assert.ok(seen.video.bottom <= seen.tracks.bottom + 1, `the Video row is cut off in a large window (${where}): ${JSON.stringify(seen)}`);
        } else {
          assert.ok(seen.preview.height > seen.timeline.height, `the timeline takes more than the preview (${where}): ${JSON.stringify(seen)}`);
          assert.ok(seen.scrolls, `the cut's bar grew instead of scrolling (${where})`);
        }
        await app.screenshot(`editor-small-cut-bar-${theme}-${width}x${height}`);
      }
    }
  });

  test("every tool's panel fits its column in a large window and its sheet in a small one", async (t) => {
    t.after(() => setSize(1240, 860));
    const tools = await app.browser.execute(() => [...document.querySelectorAll('nav[aria-label="Tools"] button')].map((b) => b.textContent.trim()));
    assert.ok(tools.length >= 10, `the rail offers only ${tools}`);
    const wide = [];
    for (const [width, height] of SIZES) {
      await setSize(width, height);
      for (const name of tools) {
        await openTool(name);
        const seen = await panelSideways(app);
        const where = `${name}, ${width}x${height}`;
        if (seen.scrollWidth > seen.clientWidth || seen.page) wide.push(`${where}: ${seen.scrollWidth} in ${seen.clientWidth}${seen.page ? ", the page scrolls" : ""} (${seen.out.join("; ")})`);
        const shown = await openPanel();
        assert.equal(shown.sheet, width < 1024, `${where} opened ${shown.sheet ? "a sheet" : "a column"}`);
        assert.ok(shown.seen, `${where}: the sheet's title does not show`);
        await app.screenshot(`editor-tool-${name.toLowerCase()}-${width}x${height}`);
      }
    }
    assert.deepEqual(wide, [], "panels scroll sideways");
  });

  test("Properties shows each of the cut's sliders on a row of its own, its name beside it in one column with the others", async (t) => {
    t.after(() => setSize(1240, 860));
    /** Each slider of the cut's controls in Properties: where its name's text and the slider lie. */
    const sliders = () =>
      app.browser.execute(() =>
        [...document.querySelectorAll(".inspector-panel .edtl-cut-group label")]
          .filter((label) => label.querySelector('input[type="range"]'))
          .map((label) => {
            const text = document.createRange();
            text.selectNode([...label.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== ""));
            const box = (r) => ({ left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) });
            return { name: text.toString().trim(), text: box(text.getBoundingClientRect()), range: box(label.querySelector("input").getBoundingClientRect()) };
          }),
      );
    for (const [width, height] of [...SIZES, [1440, 960]]) {
      await setSize(width, height);
      await openTool("Properties");
      const seen = await sliders();
      const where = `${width}x${height}: ${JSON.stringify(seen)}`;
      assert.deepEqual(seen.map((s) => s.name).slice(0, 4), ["Exposure", "Contrast", "Saturation", "Warmth"], where);
      for (const s of seen) {
        const middle = (s.range.top + s.range.bottom) / 2;
        assert.ok(s.text.top <= middle && middle <= s.text.bottom, `${s.name}'s name is not beside its slider (${where})`);
        assert.ok(s.text.right <= s.range.left, `${s.name}'s name runs into its slider (${where})`);
      }
      assert.equal(new Set(seen.map((s) => s.text.left)).size, 1, `the names do not start in one column (${where})`);
      assert.equal(new Set(seen.map((s) => s.range.left)).size, 1, `the sliders do not start in one column (${where})`);
      for (const [above, below] of seen.slice(1).map((s, i) => [seen[i], s])) assert.ok(above.range.bottom <= below.range.top, `${below.name} shares a row (${where})`);
      await app.screenshot(`editor-properties-cut-sliders-${width}x${height}`);
    }
  });

  test("at a small window a tool's sheet shows its title, a real click on the rail changes the tool and one on its close button closes it, in both themes", async (t) => {
    t.after(() => setSize(1240, 860));
    await setSize(900, 640);
    for (const theme of ["dark", "light"]) {
      await setTheme(theme);
      await openTool("Audio");
      await app.screenshot(`editor-tool-sheet-${theme}`);
    }
    await openTool("Markers");
    await openTool("History");
    assert.equal(await app.browser.$(railTool("History")).getAttribute("aria-pressed"), "true");
    const close = app.browser.$('.editor-sheet button[aria-label="Close History"]');
    await clickOn(app, close);
    await app.gone(".editor-sheet");
    assert.equal(await app.browser.$(railTool("History")).getAttribute("aria-pressed"), "false");
    // A press on the open tool's rail button closes its sheet too.
    await openTool("Markers");
    await clickOn(app, app.browser.$(railTool("Markers")));
    await app.gone(".editor-sheet");
  });

  test("at a small window Tab brings every control of the cut's bar into view, a click reaches the last, and the separator moves what shows", async (t) => {
    t.after(() => setSize(1240, 860));
    await setSize(900, 640);
    await app.browser.execute(() => document.querySelector(".edtl > .edtl-cut-bar").querySelector("button, select, input").focus());
    const names = [];
    for (let focused = await focusedInView(); focused !== null; focused = await focusedInView()) {
      assert.ok(focused.seen, `${focused.name} has focus out of the bar's view`);
      names.push(focused.name);
      assert.ok(names.length < 40, "Tab never left the cut's bar");
      await app.browser.keys(Key.Tab);
    }
    for (const name of ["Speed of this clip", "Look for this clip", "Warmth", "Layout for this clip", "A video…"]) assert.ok(names.includes(name), `Tab skipped ${name}: ${names}`);

    const fit = app.browser.$("//span[@aria-label='How this clip is framed']//button[normalize-space()='Fit']");
    await fit.click();
    await app.browser.waitUntil(async () => (await fit.getAttribute("aria-selected")) === "true", { ...WAIT, timeoutMsg: "a click on Fit did nothing" });

    const before = (await layout()).timeline.height;
    await app.browser.execute(() => document.querySelector('[role="separator"][aria-label="Timeline height"]').focus());
    await app.browser.keys(Key.ArrowDown);
    await app.browser.waitUntil(async () => Math.round((await layout()).timeline.height) === Math.round(before) - 16, {
      ...WAIT,
      timeoutMsg: `one step down left the timeline at ${before}`,
    });
    await app.browser.keys(Key.Enter);
    await setSize(1240, 860);
    assert.equal(Math.round((await layout()).timeline.height), 320, "the separator's reset did not keep the first height");
  });
});
