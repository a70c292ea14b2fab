// Steps the screen tests share: where the shell is, moving with Tab, screenshots of a screen at the
// window's size and at the smallest window, and the appearance.
import assert from "node:assert/strict";
import { Key } from "webdriverio";
import { sleep, patience } from "./harness.mjs";

const WAIT = { timeout: patience(15_000) };

/**
 * What scrolls sideways: the page, the frame's content, a screen's body, or any box of the page that
 * scrolls, each with its widths.
 */
export function sidewaysScrolls(app) {
  return app.browser.execute(() => {
    const boxes = [document.scrollingElement, ...document.querySelectorAll(".frame-content, .page-body")];
    for (const e of document.querySelectorAll("body *")) {
      const x = getComputedStyle(e).overflowX;
      if ((x === "auto" || x === "scroll") && !boxes.includes(e)) boxes.push(e);
    }
    return boxes
      .filter((e) => e && e.scrollWidth > e.clientWidth + 1)
      .map((e) => `${(typeof e.className === "string" && e.className) || e.tagName}: ${e.scrollWidth} > ${e.clientWidth}`);
  });
}

/** Waits until two readings of `read` a moment apart agree. */
export async function heldStill(app, read, timeoutMsg) {
  let last = "";
  await app.browser.waitUntil(
    async () => {
      const now = JSON.stringify(await read());
      const still = now === last;
      last = now;
      return still;
    },
    { ...WAIT, interval: 300, timeoutMsg },
  );
}

const pageHeights = (app) => () =>
  app.browser.execute(() => [document.scrollingElement.scrollHeight, document.querySelector(".frame-content")?.scrollHeight]);

/** Sets the window's size and waits until the page has it and `read` (the page's heights) holds still. */
export async function windowSize(app, width, height, read = pageHeights(app)) {
  await app.browser.setWindowSize(width, height);
  await app.browser.waitUntil(async () => (await app.browser.execute(() => [innerWidth, innerHeight].join())) === `${width},${height}`, {
    ...WAIT,
    timeoutMsg: `the window never became ${width}x${height}`,
  });
  await heldStill(app, read, `the page never held still at ${width}x${height}`);
}

/** Saves the screen as it is and at 900x640; at neither may anything scroll sideways. */
export async function pictures(app, name) {
  await app.browser.execute(() => document.querySelector(".frame-content")?.scrollTo(0, 0));
  const before = await app.browser.getWindowSize();
  assert.deepEqual(await sidewaysScrolls(app), [], `${name} scrolls sideways at ${before.width}x${before.height}`);
  await app.screenshot(name);
  await windowSize(app, 900, 640);
  assert.deepEqual(await sidewaysScrolls(app), [], `${name} scrolls sideways at 900x640`);
  await app.screenshot(`${name}-900x640`);
  await app.browser.setWindowSize(before.width, before.height);
  await app.browser.waitUntil(async () => (await app.browser.execute(() => window.innerWidth)) > 900, WAIT);
}

/** Makes the user's choice of appearance and reloads the page, which opens on the main shell. */
export async function appearance(app, value) {
  await app.browser.execute((v) => {
    localStorage.setItem("appearance", v);
    setTimeout(() => location.reload(), 0);
  }, value);
  await sleep(500);
  await app.byTestId("main-shell").waitForDisplayed(WAIT);
  const dark = await app.browser.execute(() => document.documentElement.classList.contains("dark"));
  assert.equal(dark, value === "dark");
}

/** Waits until the main shell shows the route. */
export async function routeIs(app, name) {
  const shell = app.byTestId("main-shell");
  await shell.waitUntil(async () => (await shell.getAttribute("data-route")) === name, { ...WAIT, timeoutMsg: `never reached ${name}` });
}

/** Presses Tab until the element with that test id (or, given null, that text) has the focus. */
export async function tabTo(app, testid, text = null) {
  for (let i = 0; i < 150; i++) {
    const here = await app.browser.execute(
      (id, t) => {
        const e = document.activeElement;
        return !!e && (id ? e.getAttribute("data-testid") === id : e.textContent.trim() === t);
      },
      testid,
      text,
    );
    if (here) return;
    await app.browser.keys(Key.Tab);
  }
  throw new Error(`Tab never reached ${testid ?? text}`);
}
