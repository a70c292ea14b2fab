// Pointer steps as a user makes them: WebDriver's pointer actions (or, for the wheel, the X server's
// own pointer through xdotool) at points of the window, never events sent to a chosen element. Each
// step first checks that what lies at its point is the element meant, or inside it, and fails naming
// what is on top when it is not.
//
//   await clickOn(app, '[data-testid="overlay-box"]');                 // its centre
//   await clickOn(app, element, { button: "right" });                  // a WebdriverIO element
//   await clickOn(app, word, { keys: [Key.Shift] });                   // Shift+click
//   await doubleClickOn(app, selector);
//   await dragOn(app, selector, { dx: 0, dy: -120 });                  // pixels
//   await wheelOn(app, selector, { deltaY: -1, ctrl: true });          // notches, real X events
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { desktopEnv, patience, sleep } from "./harness.mjs";

const run = promisify(execFile);

// Runs in the page: the point at the fractions (fx, fy) of the element's box, and what is on top there.
const LOOK = (target, fx, fy, offset) => {
  const element = typeof target === "string" ? document.querySelector(target) : target;
  const name = (e) => {
    if (!e) return "nothing";
    const classes = typeof e.className === "string" && e.className.trim() ? `.${e.className.trim().split(/\s+/).join(".")}` : "";
    const id = e.getAttribute("data-testid");
    const label = e.getAttribute("aria-label");
    return `${e.tagName.toLowerCase()}${classes}${id ? `[data-testid="${id}"]` : ""}${label ? `[aria-label="${label}"]` : ""}`;
  };
  if (!element) return { missing: true };
  const r0 = element.getBoundingClientRect();
  if (r0.top < 0 || r0.left < 0 || r0.bottom > innerHeight || r0.right > innerWidth) element.scrollIntoView({ block: "nearest", inline: "nearest" });
  const r = element.getBoundingClientRect();
  const x = Math.round(offset ? r.left + offset.x : r.left + r.width * fx);
  const y = Math.round(offset ? r.top + offset.y : r.top + r.height * fy);
  const hit = document.elementFromPoint(x, y);
  return {
    x,
    y,
    box: { left: r.left, top: r.top, width: r.width, height: r.height },
    reached: !!hit && (hit === element || element.contains(hit)),
    target: name(element),
    onTop: name(hit),
    stack: document.elementsFromPoint(x, y).slice(0, 5).map(name),
  };
};

/**
 * The viewport point at the fractions `at` ({x, y}, the centre by default) of the element's box, or
 * `offset` pixels from its top left, once
 * the element (a selector or a WebdriverIO element) is what lies there. Something passing over it (a
 * toast, a closing menu) is waited out for a moment; then the step fails with what is on top.
 */
export async function pointOn(app, target, { at = { x: 0.5, y: 0.5 }, offset = null, timeoutMs = patience(5000) } = {}) {
  const until = Date.now() + timeoutMs;
  let inPage = target;
  if (typeof target !== "string") {
    // A WebdriverIO element goes to the page as the driver's reference to it.
    let element = target;
    if (typeof element.elementId !== "string") {
      // Looked for before it was there: found again once it is.
      await element.waitForExist({ timeout: timeoutMs, timeoutMsg: `no ${element.selector} in the page to point at` });
      element = await element.parent.$(element.selector);
    }
    inPage = { [ELEMENT_KEY]: element.elementId };
  }
  for (;;) {
    const seen = await app.browser.execute(LOOK, inPage, at.x, at.y, offset);
    if (seen.reached) return seen;
    if (Date.now() > until) {
      if (seen.missing) throw new Error(`no ${typeof target === "string" ? target : "such element"} in the page to point at`);
      throw new Error(
        `${seen.target} is not what lies at (${seen.x}, ${seen.y}): ${seen.onTop} is on top (from the top: ${seen.stack.join(" > ")})`,
      );
    }
    await sleep(100);
  }
}

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
const BUTTONS = { left: 0, middle: 1, right: 2 };

/** Runs pointer steps with the modifier keys held down around them. */
async function perform(app, steps, keys = []) {
  const pause = { type: "pause", duration: 0 };
  const pointer = [...keys.map(() => pause), ...steps, ...keys.map(() => pause)];
  const sources = [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: pointer }];
  if (keys.length)
    sources.push({
      type: "key",
      id: "keyboard",
      actions: [...keys.map((value) => ({ type: "keyDown", value })), ...steps.map(() => pause), ...keys.map((value) => ({ type: "keyUp", value }))],
    });
  try {
    await app.browser.performActions(sources);
  } finally {
    await app.browser.releaseActions();
  }
}

const moveTo = (p, duration = 0) => ({ type: "pointerMove", origin: "viewport", x: Math.round(p.x), y: Math.round(p.y), duration });

/** Clicks the element at a point of it (its centre unless `at` or `offset` says), with `button` and modifier `keys`. */
export async function clickOn(app, target, { at, offset, button = "left", keys = [], count = 1 } = {}) {
  const p = await pointOn(app, target, { at, offset });
  const b = BUTTONS[button];
  const steps = [moveTo(p)];
  for (let i = 0; i < count; i++) steps.push({ type: "pointerDown", button: b }, { type: "pointerUp", button: b });
  await perform(app, steps, keys);
  return p;
}

export const doubleClickOn = (app, target, options = {}) => clickOn(app, target, { ...options, count: 2 });

/**
 * Presses the element at a point of it, moves by (dx, dy) viewport pixels in `steps` even moves and
 * lets go there. Answers the points pressed and let go.
 */
export async function dragOn(app, target, { dx = 0, dy = 0, at, offset, steps = 4, keys = [] } = {}) {
  const from = await pointOn(app, target, { at, offset });
  const to = { x: from.x + dx, y: from.y + dy };
  const moves = [];
  for (let i = 1; i <= steps; i++) moves.push(moveTo({ x: from.x + (dx * i) / steps, y: from.y + (dy * i) / steps }, 50));
  await perform(app, [moveTo(from), { type: "pointerDown", button: 0 }, ...moves, { type: "pointerUp", button: 0 }], keys);
  return { from, to };
}

/** Where the page's viewport starts on the X screen: the X pointer is moved, and the page says where it saw it. */
async function viewportOnScreen(app, xdotool) {
  const watch = () =>
    app.browser.execute(() => {
      window.__e2eSeen = null;
      if (!window.__e2eWatching) {
        window.__e2eWatching = true;
        addEventListener("mousemove", (e) => (window.__e2eSeen = { x: e.clientX, y: e.clientY }), { capture: true, passive: true });
      }
    });
  // Two moves, so that the second is a move wherever the pointer was.
  await xdotool("mousemove", "--sync", "300", "300");
  await watch();
  await xdotool("mousemove", "--sync", "320", "310");
  const until = Date.now() + patience(3000);
  for (;;) {
    const seen = await app.browser.execute(() => window.__e2eSeen);
    if (seen) return { x: 320 - seen.x, y: 310 - seen.y };
    if (Date.now() > until) throw new Error("the page never saw the X pointer move");
    await sleep(50);
  }
}

/**
 * Turns the X pointer's wheel over the element: `notches` clicks up (negative) or down, with Ctrl
 * held when `ctrl`. WebKitWebDriver's wheel action reaches the page without held keys, so this one
 * goes through the X server as a real wheel does.
 */
export async function wheelOn(app, target, { notches = -1, ctrl = false, at, offset } = {}) {
  const env = { ...process.env, ...(await desktopEnv()) };
  const xdotool = (...args) => run("xdotool", args, { env, timeout: patience(20_000) });
  const p = await pointOn(app, target, { at, offset });
  const origin = await viewportOnScreen(app, xdotool);
  await xdotool("mousemove", "--sync", String(origin.x + p.x), String(origin.y + p.y));
  if (ctrl) await xdotool("keydown", "ctrl");
  try {
    await xdotool("click", "--repeat", String(Math.abs(notches)), notches < 0 ? "4" : "5");
  } finally {
    if (ctrl) await xdotool("keyup", "ctrl");
  }
  return p;
}

export { Key };
