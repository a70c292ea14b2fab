// Steps the screen tests share: where the shell is, moving with Tab, screenshots of a screen at the
// window's size and at the smallest window, and the appearance.
import assert from "node:assert/strict";
import { Key } from "webdriverio";
import { sleep, patience } from "./harness.mjs";

const WAIT = { timeout: patience(15_000) };

/** Saves the screen as it is, then at 900x640, where neither the page nor its content may scroll sideways. */
export async function pictures(app, name) {
  await app.browser.execute(() => document.querySelector(".frame-content")?.scrollTo(0, 0));
  await app.screenshot(name);
  const before = await app.browser.getWindowSize();
  await app.browser.setWindowSize(900, 640);
  await app.browser.waitUntil(async () => (await app.browser.execute(() => window.innerWidth)) <= 900, WAIT);
  await sleep(300);
  const wide = await app.browser.execute(() =>
    [document.scrollingElement, document.querySelector(".frame-content")]
      .filter((e) => e && e.scrollWidth > e.clientWidth + 1)
      .map((e) => `${e.className || e.tagName}: ${e.scrollWidth} > ${e.clientWidth}`),
  );
  assert.deepEqual(wide, [], `${name} scrolls sideways at 900x640`);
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
