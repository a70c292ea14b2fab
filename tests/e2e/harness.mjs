// The end-to-end harness: the real application under a virtual display, driven through
// WebKitWebDriver. One virtual display and one session bus serve the whole run; every app started
// gets a driver of its own and a fresh application data folder.
//
//   const app = await startApp();
//   await app.value("desktop_capabilities");            // a command through the real bridge
//   await app.waitForEvent("safe-mode:changed");        // an event the host delivered to the page
//   await app.screenshot("main");                       // build/e2e-screenshots/main.png
//   const again = await app.restart();                  // quit, then start on the same data folder
//   await again.close();
import { spawn, execFile, spawnSync } from "node:child_process";
import { once } from "node:events";
import { existsSync, readFileSync } from "node:fs";
import { chmod, mkdtemp, mkdir, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Key, remote } from "webdriverio";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const binDir = process.env.TOLVO_BIN_DIR ?? join(root, "build", "bin");
export const screenshotDir = join(root, "build", "e2e-screenshots");
export const identifier = "com.tolvoclip.desktop.offline";
export const pageUrl = "tolvo://localhost/index.html";

const run = promisify(execFile);

/**
 * How long to wait for something: the time given, times TOLVO_TEST_SLOWDOWN (a whole number, 1
 * when unset), so a small or busy machine is given the time it needs.
 */
export const SLOWDOWN = Math.min(100, Math.max(1, Math.floor(Number(process.env.TOLVO_TEST_SLOWDOWN) || 1)));
export const patience = (ms) => ms * SLOWDOWN;

/** A child process whose output is kept, stopped with the run. */
class Child {
  constructor(program, args, env) {
    this.output = "";
    this.stdout = "";
    this.process = spawn(program, args, { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] });
    this.process.stdout.on("data", (d) => {
      this.output += d;
      this.stdout += d;
    });
    this.process.stderr.on("data", (d) => (this.output += d));
    this.exited = once(this.process, "exit");
    children.add(this);
  }

  /** The first line the program writes on standard output (Xvfb warns on standard error first when a
   *  stale socket of an earlier server is left in /tmp/.X11-unix). */
  async firstLine(timeoutMs = patience(10_000)) {
    const until = Date.now() + timeoutMs;
    while (!this.stdout.includes("\n")) {
      if (Date.now() > until || this.process.exitCode !== null) throw new Error(`no output from the program: ${this.output}`);
      await sleep(20);
    }
    return this.stdout.slice(0, this.stdout.indexOf("\n")).trim();
  }

  async stop() {
    children.delete(this);
    if (this.process.exitCode !== null || this.process.signalCode !== null) return;
    this.process.kill("SIGTERM");
    const timer = setTimeout(() => this.process.kill("SIGKILL"), 3000);
    await this.exited;
    clearTimeout(timer);
  }
}

const children = new Set();
process.on("exit", () => {
  for (const child of children) child.process.kill("SIGKILL");
});

/**
 * Clicks an element once nothing lies over it: it is scrolled to the middle of the window, and a
 * click that something passing (a toast, a closing menu) intercepts is tried again.
 */
export async function press(element, timeoutMs = patience(15_000)) {
  await element.scrollIntoView({ block: "center" });
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      await element.click();
      return;
    } catch (failure) {
      if (!/intercepted|not interactable/.test(String(failure?.message)) || Date.now() > until) throw failure;
      await sleep(200);
    }
  }
}

export function sleep(ms) {
  return new Promise((done) => setTimeout(done, ms));
}

async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

let desktop = null;

/** The virtual display and session bus, started once. */
async function shared() {
  if (!desktop) {
    desktop = (async () => {
      // Without -noreset the server resets when its last client leaves, and an app started just
      // after another one quit cannot open the display.
      const display = new Child("Xvfb", ["-displayfd", "1", "-screen", "0", "1440x960x24", "-nolisten", "tcp", "-noreset"]);
      const number = await display.firstLine();
      const bus = new Child("dbus-daemon", ["--session", "--nofork", "--print-address=1"]);
      const address = await bus.firstLine();
      return { display, bus, env: { DISPLAY: `:${number}`, DBUS_SESSION_BUS_ADDRESS: address } };
    })();
  }
  return desktop;
}

/** DISPLAY and DBUS_SESSION_BUS_ADDRESS of the virtual desktop the apps run on. */
export async function desktopEnv() {
  return { ...(await shared()).env };
}

/** Stops the display and the bus; the next startApp starts them again. */
export async function stopDesktop() {
  if (!desktop) return;
  const { display, bus } = await desktop;
  desktop = null;
  await bus.stop();
  await display.stop();
}

/**
 * Makes a short test video (H.264 in MP4, 320x240, 25 frames a second) with a sound track whose
 * loudness changes (a tone, loud for 5 s in every 20), so the engine finds distinct moments.
 */
export async function makeVideo(path, seconds = 3) {
  await mkdir(dirname(path), { recursive: true });
  await run("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", `testsrc=duration=${seconds}:size=320x240:rate=25`,
    "-f", "lavfi", "-i", `sine=frequency=440:sample_rate=44100:duration=${seconds}`,
    "-af", "volume='if(lt(mod(t,20),5),1,0.05)':eval=frame",
    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest",
    "-movflags", "+faststart", path,
  ]);
  return path;
}

/**
 * Opens New project's advanced options once a picked file has enabled them. A click before that
 * does nothing, and one lost to the form being drawn again is made again.
 */
export async function openAdvanced(app) {
  const wait = { timeout: patience(15_000) };
  const toggle = app.byTestId("advanced-toggle");
  await toggle.waitForEnabled(wait);
  const expanded = async () => (await toggle.getAttribute("aria-expanded")) === "true";
  for (let attempt = 1; !(await expanded()); attempt++) {
    if (attempt > 3) {
      const state = { enabled: await toggle.isEnabled(), expanded: await toggle.getAttribute("aria-expanded") };
      throw new Error(`the advanced options never opened: ${JSON.stringify(state)}`);
    }
    await toggle.click();
    await toggle.waitUntil(expanded, { timeout: patience(3000) }).catch(() => {});
  }
  await app.byTestId("options-form").waitForDisplayed(wait);
}

/**
 * Answers the native open dialog through the X server (WebDriver cannot reach it): finds the
 * dialog by its title, then types the path into its location field. Several files must be all the
 * files of one folder: the folder is opened and every file in it chosen, in name order.
 */
export async function pickFiles(paths, title = "Choose a recording") {
  const list = Array.isArray(paths) ? paths : [paths];
  const { env } = await shared();
  const xdotool = (...args) => run("xdotool", args, { env: { ...process.env, ...env }, timeout: patience(20_000) });
  const { stdout } = await xdotool("search", "--sync", "--onlyvisible", "--name", `^${title}$`);
  const window = stdout.trim().split("\n").pop();
  const answer = async () => {
    await xdotool("windowfocus", "--sync", window);
    await sleep(patience(300));
    await xdotool("key", "--clearmodifiers", "ctrl+l");
    await sleep(patience(200));
    if (list.length === 1) {
      await xdotool("type", "--delay", "15", list[0]);
      await sleep(patience(200));
      await xdotool("key", "Return");
    } else {
      const folder = dirname(list[0]);
      if (list.some((p) => dirname(p) !== folder)) throw new Error("several files are picked from one folder");
      await xdotool("type", "--delay", "15", `${folder}/`);
      await sleep(patience(200));
      await xdotool("key", "Return");
      await sleep(patience(700));
      await xdotool("key", "--clearmodifiers", "ctrl+a");
      await sleep(patience(200));
      await xdotool("key", "Return");
    }
  };
  // The dialog is gone once it has answered. A dialog slow to take its keys on a busy machine
  // (the folder not listed yet when all its files are chosen) is still open: answered again.
  for (let attempt = 0; attempt < 3; attempt++) {
    await answer();
    const until = Date.now() + patience(10_000);
    while (Date.now() < until) {
      const found = await xdotool("search", "--onlyvisible", "--name", `^${title}$`).catch(() => ({ stdout: "" }));
      if (found.stdout.trim() === "") return;
      await sleep(100);
    }
  }
  throw new Error(`the "${title}" dialog did not close`);
}

// Installed in the page once it has loaded: keeps every event the host delivers through
// window.__TOLVO__.emit, whatever function the page puts there later.
const RECORD_EVENTS = `
  const hook = window.__TOLVO__ || (window.__TOLVO__ = {});
  if (!window.__E2E_EVENTS__) {
    window.__E2E_EVENTS__ = [];
    let inner = hook.emit;
    Object.defineProperty(hook, "emit", {
      configurable: true,
      get() {
        return (name, payload) => {
          window.__E2E_EVENTS__.push({ name, payload });
          if (typeof inner === "function") inner(name, payload);
        };
      },
      set(f) { inner = f; },
    });
  }
`;

// A call goes as the JSON text of {cmd, args} and is answered with the JSON text of the wire answer.
const CALL = `
  const [cmd, args, done] = arguments;
  window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ cmd, args })).then(
    (wire) => done({ wire: JSON.parse(wire) }),
    (e) => done({ thrown: String(e) }),
  );
`;

export class App {
  constructor(driver, browser, home, env, { died = () => null, ended = died, closing = { now: false } } = {}) {
    this.driver = driver;
    this.browser = browser;
    this.home = home;
    this.env = env;
    this.dataDir = join(home, identifier);
    this.closing = closing;
    /** How the window died ("the window died ..." with its log), or null while it runs or after it was closed. */
    this.died = died;
    /** The same, waiting first for a window that is dying (writing its core) to end. */
    this.ended = ended;
  }

  /** Throws how the window died, if it has (or is dying). */
  alive() {
    const report = this.ended();
    if (report) throw new Error(report);
  }

  /** The page's element with that data-testid. */
  byTestId(id) {
    return this.browser.$(`[data-testid="${id}"]`);
  }

  /** The wire answer of one call through the page's bridge: {ok, value} or {ok: false, error}. */
  async call(cmd, args = {}) {
    this.alive();
    // Wrapped: the driver's client would take an answer carrying "error" for its own failure.
    const { wire, thrown } = await this.browser.executeAsync(CALL, cmd, args);
    if (thrown !== undefined) throw new Error(`the bridge rejected ${cmd}: ${thrown}`);
    return wire;
  }

  /** The value a command answers; throws its error text. */
  async value(cmd, args = {}) {
    const wire = await this.call(cmd, args);
    if (!wire.ok) throw new Error(wire.error);
    return wire.value ?? null;
  }

  /** Runs a script in the page (its last argument is the callback). */
  async inPage(script, ...args) {
    this.alive();
    return this.browser.executeAsync(script, ...args);
  }

  async events(name) {
    this.alive();
    // Chosen in the page: a long run keeps thousands of progress events there.
    return this.browser.execute((n) => (window.__E2E_EVENTS__ ?? []).filter((e) => n === null || e.name === n), name ?? null);
  }

  /** How many events of that name the page has had. */
  async eventCount(name) {
    this.alive();
    return this.browser.execute((n) => (window.__E2E_EVENTS__ ?? []).filter((e) => e.name === n).length, name);
  }

  /** The payload of the first event of that name that passes `accept`. */
  async waitForEvent(name, accept = () => true, timeoutMs = patience(10_000)) {
    const until = Date.now() + timeoutMs;
    for (;;) {
      const found = (await this.events(name)).find((e) => accept(e.payload));
      if (found) return found.payload;
      if (Date.now() > until) throw new Error(`no "${name}" event within ${timeoutMs} ms`);
      await sleep(50);
    }
  }

  /**
   * Waits until `done()` holds for as long as the work shows it moves: fails only when no event
   * named `moving` has come for `quietMs`. A busy machine makes long work slower, not stuck.
   */
  async whileMoving(done, moving, quietMs = patience(90_000)) {
    let seen = -1;
    let since = Date.now();
    for (;;) {
      if (await done()) return;
      const count = await this.eventCount(moving);
      if (count !== seen) {
        seen = count;
        since = Date.now();
      } else if (Date.now() - since > quietMs) {
        throw new Error(`the work stopped moving: no "${moving}" event for ${quietMs} ms`);
      }
      await sleep(200);
    }
  }

  /** The payload of the first event of that name that passes `accept`, waited for while `moving` events keep coming. */
  async eventAfterWork(name, accept, moving) {
    let found;
    await this.whileMoving(async () => {
      found = (await this.events(name)).find((e) => accept(e.payload));
      return found !== undefined;
    }, moving);
    return found.payload;
  }

  /** Waits until nothing in the page matches the CSS selector (read in the page, so a node removed meanwhile cannot go stale). */
  async gone(selector, timeout = patience(15_000)) {
    await this.browser.waitUntil(() => this.browser.execute((s) => document.querySelector(s) === null, selector), {
      timeout,
      timeoutMsg: `${selector} never went away`,
    });
  }

  /** Presses Tab until the focused element matches the CSS selector. */
  async tabTo(selector, presses = 150) {
    for (let i = 0; i < presses; i++) {
      if (await this.browser.execute((s) => document.activeElement?.matches(s) ?? false, selector)) return;
      await this.browser.keys(Key.Tab);
    }
    throw new Error(`Tab never reached ${selector}`);
  }

  /** Saves the window's picture as build/e2e-screenshots/<name>.png. */
  async screenshot(name) {
    await mkdir(screenshotDir, { recursive: true });
    const path = join(screenshotDir, `${name}.png`);
    // What the DOM holds reaches the screen a frame or two later.
    await this.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    // The driver's snapshot can fail while a busy machine has not painted yet: try again a little later.
    for (let attempt = 1; ; attempt++) {
      try {
        await this.browser.saveScreenshot(path);
        return path;
      } catch (failure) {
        if (attempt >= 3) throw failure;
        await sleep(patience(500));
      }
    }
  }

  /** Presses a key in the native dialog titled `title` (Return takes its default button, Escape dismisses it). */
  async answerDialog(title, key, timeoutMs = patience(20_000)) {
    const env = { ...process.env, ...(await desktopEnv()) };
    const until = Date.now() + timeoutMs;
    for (;;) {
      const id = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env }).then(
        ({ stdout }) => stdout.trim().split("\n")[0],
        () => "",
      );
      if (id) {
        await run("xdotool", ["windowfocus", "--sync", id], { env });
        await sleep(300);
        await run("xdotool", ["key", key], { env });
        return;
      }
      if (Date.now() > until) throw new Error(`no "${title}" dialog within ${timeoutMs} ms`);
      await sleep(100);
    }
  }

  /** What the application and the driver wrote. */
  log() {
    return this.driver.output;
  }

  /** Quits the application and starts it again on the same data folder, with the same environment. */
  async restart() {
    await this.quit();
    return startApp({ home: this.home, env: this.env });
  }

  /** Ends the session, which quits the application, and waits until its processes are gone. */
  async quit() {
    const death = this.ended();
    if (death) console.error(death);
    this.closing.now = true;
    const started = await descendants(this.driver.process.pid);
    // A page that crashed or hung ended the session: what the application wrote tells why.
    const lost = await this.browser.getTitle().then(
      () => false,
      (failure) => /invalid session|crash|hang/i.test(String(failure?.message)),
    );
    if (lost && !death) console.error(`the session had ended before the test closed it; the application and the driver wrote last:\n${this.driver.output.slice(-8000)}`);
    try {
      await this.browser.deleteSession();
    } catch {
      // The application may already be gone.
    }
    await this.driver.stop();
    const until = Date.now() + patience(5000);
    let left = started;
    while ((left = await alive(left)).length > 0 && Date.now() < until) await sleep(20);
    for (const { pid } of left) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Ended meanwhile.
      }
    }
  }

  /** Kills the application and everything it started at once, as a crash or power cut would, then ends the driver. */
  async crash() {
    this.closing.now = true;
    let left = await descendants(this.driver.process.pid);
    for (const { pid } of left) {
      try {
        process.kill(pid, "SIGKILL");
      } catch {
        // Ended meanwhile.
      }
    }
    const until = Date.now() + patience(5000);
    while ((left = await alive(left)).length > 0 && Date.now() < until) await sleep(20);
    await this.browser.deleteSession().catch(() => {});
    await this.driver.stop();
  }

  /** Starts the application again on the same data folder, with `env` in place of the first start's. */
  async startAgain(env = this.env) {
    return startApp({ home: this.home, env });
  }

  async close() {
    await this.quit();
    // A page or GPU process of a window that died can still be writing its caches for a moment.
    await rm(this.home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
}

/**
 * Starts the application fresh (its own driver and an empty application data folder, which
 * `prepare(dataDir)` may fill first; or the folder of an earlier start, given as `home`) and waits
 * until its page has loaded and the bridge answers.
 */
export async function startApp({ prepare, env = {}, home: earlier } = {}) {
  const home = earlier ?? (await mkdtemp(join(tmpdir(), "tolvo-e2e-")));
  if (prepare) await prepare(join(home, identifier));
  // A heavily loaded machine can miss the first start; one more try before giving up.
  for (let attempt = 1; ; attempt++) {
    try {
      return await launch(home, env);
    } catch (failure) {
      if (attempt < 2) {
        console.warn(`retrying: ${failure.message}`);
        continue;
      }
      if (!earlier) await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      throw failure;
    }
  }
}

// The driver starts this in place of the window: it runs the window, passes the driver's stop
// signals on, and writes how the window ended ({code, signal}) to the file named in
// TOLVO_E2E_EXIT_FILE, so a window that died is told from one that was closed.
const LAUNCHER = `
const { spawn } = require("node:child_process");
const { writeFileSync } = require("node:fs");
const [program, ...args] = process.argv.slice(2);
// With TOLVO_E2E_CORE_DIR set, the window may write a core there (core dumps are off otherwise).
const cores = process.env.TOLVO_E2E_CORE_DIR;
const child = cores
  ? spawn("/bin/sh", ["-c", 'ulimit -c unlimited && exec "$0" "$@"', program, ...args], { stdio: "inherit", cwd: cores })
  : spawn(program, args, { stdio: "inherit" });
try { writeFileSync(process.env.TOLVO_E2E_EXIT_FILE + ".pid", String(child.pid)); } catch {}
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => child.kill(signal));
child.on("exit", (code, signal) => {
  try { writeFileSync(process.env.TOLVO_E2E_EXIT_FILE, JSON.stringify({ code, signal, at: Date.now() })); } catch {}
  process.exit(signal ? 128 : code ?? 1);
});
`;

async function writeLauncher(home) {
  const path = join(home, "window-launcher.cjs");
  await writeFile(path, `#!${process.execPath}\n${LAUNCHER}`);
  await chmod(path, 0o755);
  return path;
}

/**
 * The window's process as its launcher recorded it: "unknown" before the launcher has written its
 * id, "running", "dying" (writing its core, which takes as long as the core is large, or ending and
 * not yet reaped) or "gone".
 */
function windowState(exitFile) {
  let pid;
  try {
    pid = Number(readFileSync(`${exitFile}.pid`, "utf8"));
  } catch {
    return "unknown";
  }
  let status, stat;
  try {
    status = readFileSync(`/proc/${pid}/status`, "utf8");
    stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  } catch {
    return "gone";
  }
  if (/^CoreDumping:\s*1/m.test(status) || fatalSignalPending(status)) return "dying";
  // The state, then the flags: ending (PF_EXITING) or ended and not yet reaped.
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return /^[ZX]/.test(fields[0]) || (Number(fields[6]) & 0x4) !== 0 ? "dying" : "running";
}

/** Signals that end a process which has not yet been scheduled to take them: ILL, TRAP, ABRT, BUS, FPE, KILL, SEGV. */
const FATAL_SIGNALS = [4, 5, 6, 7, 8, 9, 11].reduce((mask, n) => mask | (1n << BigInt(n - 1)), 0n);

/** Whether a signal that ends the process is sent but not yet taken (a busy machine may take a while). */
function fatalSignalPending(status) {
  return ["SigPnd", "ShdPnd"].some((field) => {
    const hex = new RegExp(`^${field}:\\s*([0-9a-f]+)`, "m").exec(status)?.[1];
    return hex !== undefined && (BigInt(`0x${hex}`) & FATAL_SIGNALS) !== 0n;
  });
}

/**
 * How the window died, once it is dying or gone: waits while it writes its core and ends, however
 * long that takes, then for the launcher's record (written as soon as it has reaped the window).
 * Null while it runs, and for a window that ended cleanly.
 */
function awaitWindowEnd(exitFile, died) {
  const state = windowState(exitFile);
  if (state !== "dying" && state !== "gone") return died();
  for (let grace = patience(3000); !windowExit(exitFile) && grace > 0; ) {
    sleepSync(100);
    if (windowState(exitFile) !== "dying") grace -= 100;
  }
  return died();
}

/** How the window ended, when it has: {code, signal}; else null. */
function windowExit(file) {
  if (!existsSync(file)) return null;
  try {
    return JSON.parse(readFileSync(file, "utf8"));
  } catch {
    return null;
  }
}

/** What to say of a window that ended by a signal, or with a failure code, while nobody closed it. */
export function deathReport(ended, output, lines = 40) {
  const how = ended.signal ? `by signal ${ended.signal}` : `with exit code ${ended.code}`;
  const tail = output.split("\n").slice(-lines).join("\n");
  return `the window died (it ended ${how}); the application and the driver wrote last:\n${tail}`;
}

/** What to say of a page whose process ended while the window lived on. */
export function pageDeathReport(message, output, lines = 40) {
  const tail = output.split("\n").slice(-lines).join("\n");
  return `the window's page died (${message}); the application and the driver wrote last:\n${tail}${kernelFaults()}`;
}

/** The kernel's last lines on faulting threads (which thread, in which library), where it lets them be read. */
function kernelFaults() {
  const read = spawnSync("dmesg", [], { encoding: "utf8", timeout: 2000 });
  const faults = (read.stdout ?? "").split("\n").filter((line) => /segfault at|traps:/.test(line));
  return faults.length ? `\nthe kernel's last faults:\n${faults.slice(-3).join("\n")}` : "";
}

function sleepSync(ms) {
  Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, ms);
}

async function launch(home, env) {
  const { env: desktopEnv } = await shared();
  const port = await freePort();
  const exitFile = join(home, `window-exit-${port}.json`);
  await rm(exitFile, { force: true });
  await rm(`${exitFile}.pid`, { force: true });
  const driver = new Child("WebKitWebDriver", [`--port=${port}`], {
    TOLVO_E2E_EXIT_FILE: exitFile,
    ...desktopEnv,
    XDG_DATA_HOME: home,
    XDG_CACHE_HOME: join(home, "cache"),
    NO_COLOR: "1",
    TOLVO_ENGINE_SCENARIO: "",
    // Nothing listens there: the update check at start stays on this machine.
    TOLVO_UPDATE_HOST: "https://127.0.0.1:9",
    // A GTK or WebKit call off the main thread ends the window at once, where it is made.
    TOLVO_MAIN_THREAD_CHECK: "1",
    ...env,
  });
  let browser;
  const launcher = await writeLauncher(home);
  // Set once the test closes the window on purpose; an end before that is a death.
  const closing = { now: false };
  const died = () => {
    if (closing.now) return null;
    const ended = windowExit(exitFile);
    return ended && (ended.signal || ended.code !== 0) ? deathReport(ended, driver.output) : null;
  };
  try {
    await waitForPort(port, driver);
    browser = await remote({
      hostname: "127.0.0.1",
      port,
      path: "/",
      logLevel: "error",
      connectionRetryCount: 0,
      connectionRetryTimeout: patience(30_000),
      capabilities: {
        "wdio:enforceWebDriverClassic": true,
        "webkitgtk:browserOptions": { binary: launcher, args: [join(binDir, "tolvoclip"), "--automation"] },
      },
      // A command that fails because the window is gone fails with how it died, not with the
      // driver's "invalid session id" or a page crash.
      transformResponse(response) {
        const value = response?.body?.value;
        const failed = response.statusCode >= 400 || (value && typeof value === "object" && typeof value.error === "string");
        if (!failed || closing.now || !value || typeof value !== "object") return response;
        // The driver may notice before the launcher has written how the window ended, or while
        // the window is still writing its core.
        const report = awaitWindowEnd(exitFile, died);
        if (report) value.message = report;
        // The window lives on but its page's process ended: what that process and the window wrote
        // last is the only trace of why.
        else if (/page crash/.test(String(value.message)) || driver.output.includes("the page's process ended"))
          value.message = pageDeathReport(value.message, driver.output);
        return response;
      },
    });
    await browser.setTimeout({ script: patience(20_000) });
    const ended = () => (closing.now ? null : awaitWindowEnd(exitFile, died));
    const app = new App(driver, browser, home, env, { died, ended, closing });
    await browser.waitUntil(
      () => browser.execute(() => document.readyState === "complete" && typeof window.__TOLVO__?.emit === "function"),
      { timeout: patience(15_000), timeoutMsg: "the page did not load" },
    );
    await browser.execute(RECORD_EVENTS);
    return app;
  } catch (failure) {
    const log = driver.output;
    if (browser) await browser.deleteSession().catch(() => {});
    await driver.stop();
    throw new Error(`the app did not start: ${failure.message}\n${log}`);
  }
}

/** The fields of /proc/<pid>/stat after the command's name: state, parent id, ..., start time. */
async function statOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return { pid, state: fields[0], parent: Number(fields[1]), start: fields[19] };
}

/** A process's descendants (id and start time, so that a reused id is not taken for them). */
async function descendants(root) {
  const all = [];
  for (const entry of await readdir("/proc")) {
    if (/^\d+$/.test(entry)) all.push(await statOf(Number(entry)).catch(() => null));
  }
  const found = [];
  for (let i = -1; i < found.length; i++) {
    const parent = i < 0 ? root : found[i].pid;
    for (const p of all) if (p?.parent === parent) found.push(p);
  }
  return found;
}

/** Those of the processes that still run (a zombie counts as ended). */
async function alive(processes) {
  const running = [];
  for (const p of processes) {
    const now = await statOf(p.pid).catch(() => null);
    if (now && now.start === p.start && now.state !== "Z") running.push(p);
  }
  return running;
}

async function waitForPort(port, child, timeoutMs = patience(10_000)) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // Not listening yet.
    }
    if (child.process.exitCode !== null) throw new Error(`the driver ended: ${child.output}`);
    if (Date.now() > until) throw new Error("the driver did not start listening");
    await sleep(50);
  }
}
