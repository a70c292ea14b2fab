// The window under load: while projects run, a driver clicks through the editor's tools, opens and
// answers native dialogs, imports media and sends bursts of bridge calls, with stress-ng keeping
// four busy workers per core. Every fourth round a dialog is left open past WebKit's idle time
// while the page is quiet, then answered. Any window death fails the run with its signal and log.
//
// The window (with everything it starts) and stress-ng share a few cores of their own
// (TOLVO_SOAK_CORES, e.g. "6,7"; by default the last two, or every core of a two-core machine), so
// the rest of the machine is left alone. TOLVO_SOAK_SECONDS sets how long the load lasts (50 by
// default, the short form the suite runs; scripts/soak runs the long one).
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { availableParallelism } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { desktopEnv, makeVideo, patience, pickFiles, sleep, startApp, stopDesktop } from "./harness.mjs";
import { makeEditorProject, makeEditorRecording, openClip, prepareModels } from "./editor.mjs";
import { clickOn } from "./pointer.mjs";

const run = promisify(execFile);
const SECONDS = Number(process.env.TOLVO_SOAK_SECONDS) || 50;
// A native dialog can take long to show on cores this busy.
const DIALOG_WAIT = patience(90_000);
// How long a held dialog stays open: longer than the ten idle seconds after which WebKit lets go
// of the script context the page's messages arrive in.
const HOLD_MS = 12_000;

function soakCores() {
  if (process.env.TOLVO_SOAK_CORES) return process.env.TOLVO_SOAK_CORES.split(",").map(Number);
  const all = availableParallelism();
  return all <= 2 ? [...Array(all).keys()] : [all - 2, all - 1];
}

/** Every process below `root` (the driver, the window, its web and network processes). */
async function tree(root) {
  const { stdout } = await run("ps", ["-e", "-o", "pid=,ppid="]);
  const pairs = stdout.trim().split("\n").map((l) => l.trim().split(/\s+/).map(Number));
  const found = [root];
  for (let i = 0; i < found.length; i++) for (const [pid, ppid] of pairs) if (ppid === found[i]) found.push(pid);
  return found;
}

/** Pins every thread of the app's processes to the cores; what they start later inherits it. */
async function pin(app, cores) {
  for (const pid of await tree(app.driver.process.pid)) {
    await run("taskset", ["-a", "-p", "-c", cores.join(","), String(pid)]).catch(() => {});
  }
}

/** Waits until a window titled `title` shows (without answering it). */
async function dialogShown(title, timeoutMs) {
  const env = { ...process.env, ...(await desktopEnv()) };
  const until = Date.now() + timeoutMs;
  for (;;) {
    const shown = await run("xdotool", ["search", "--onlyvisible", "--name", `^${title}$`], { env }).then(
      ({ stdout }) => stdout.trim() !== "",
      () => false,
    );
    if (shown) return;
    if (Date.now() > until) throw new Error(`no "${title}" dialog within ${timeoutMs} ms`);
    await sleep(100);
  }
}

/** `count` bridge calls at once from the page, answered in any order: {ok, refused}. */
async function burst(app, count) {
  return app.inPage(
    (n, done) => {
      const post = (cmd, args) => window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ cmd, args })).then(JSON.parse);
      const calls = [];
      for (let i = 0; i < n; i++) {
        const pick = i % 4;
        if (pick === 0) calls.push(post("desktop_capabilities", {}));
        else if (pick === 1) calls.push(post("framework:app_version", {}));
        else if (pick === 2) calls.push(post("queued_projects", {}));
        else calls.push(post("no_such_command", {}));
      }
      Promise.all(calls).then(
        (answers) => done({ ok: answers.filter((a) => a && a.ok).length, refused: [...new Set(answers.filter((a) => !a?.ok).map((a) => a?.error))] }),
        (e) => done({ thrown: String(e) }),
      );
    },
    count,
  );
}

// Runs in the page for the whole soak: a burst of calls, and the next once it has been answered
// and `every` ms have passed, while the driver works (paused while a dialog is held).
const HAMMER = `
  const [every, size, done] = arguments;
  const tally = (window.__SOAK__ = { sent: 0, ok: 0, failed: [], stop: false, pause: false, inflight: 0 });
  const post = (cmd, args) => window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ cmd, args })).then(JSON.parse);
  const round = () => {
    if (tally.stop) return;
    if (tally.pause) return setTimeout(round, every);
    const calls = [];
    for (let i = 0; i < size; i++) {
      tally.sent++;
      calls.push(post(i % 2 ? "desktop_capabilities" : "queued_projects", {}).then(
        (w) => (w && w.ok ? tally.ok++ : tally.failed.push(w && w.error)),
        (e) => tally.failed.push(String(e)),
      ));
    }
    tally.inflight++;
    Promise.all(calls).then(() => {
      tally.inflight--;
      setTimeout(round, every);
    });
  };
  round();
  done(true);
`;

after(stopDesktop);

describe("the window under load", () => {
  const cores = soakCores();
  let app;
  let id;
  let files;
  let recording;
  let stress;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await prepareModels(data);
        files = join(data, "..", "soak");
        recording = await makeEditorRecording(join(files, "talk.mp4"));
        await makeVideo(join(files, "still-going.mp4"), 40);
        await makeVideo(join(files, "b-roll.mp4"), 3);
      },
    });
    await pin(app, cores);
    ({ id } = await makeEditorProject(app, recording));
    await openClip(app, id);
    await app.browser.$(".editor").waitForDisplayed({ timeout: patience(60_000) });
    // Everything is slow on purpose here: a command may take long to be answered.
    await app.browser.setTimeout({ script: patience(60_000) });
    stress = spawn("taskset", ["-c", cores.join(","), "stress-ng", "--cpu", String(4 * cores.length), "--timeout", `${SECONDS + 120}s`], {
      stdio: "ignore",
    });
  });

  after(async () => {
    stress?.kill("SIGTERM");
    await app?.close();
  });

  test(`keeps its window through ${SECONDS} s of tools, dialogs, imports and bursts of calls under stress-ng`, async () => {
    const until = Date.now() + SECONDS * 1000;
    const runs = [];
    const startRun = async () => {
      const made = await app.value("create_project", { name: `Soak ${runs.length + 1}`, sourcePath: join(files, "still-going.mp4"), options: null });
      runs.push(made.id ?? made);
    };
    await startRun();
    const tools = await app.browser.execute(() => [...document.querySelectorAll("nav[aria-label='Tools'] button")].map((b) => b.textContent));
    assert.ok(tools.length >= 4, `the rail offers ${tools.join(", ")}`);
    const done = { rounds: 0, calls: 0, dialogs: 0, imports: 0, tools: 0, finished: 0, streamed: 0, held: 0, quietHolds: 0 };

    // Counts every message the page posts (its own and the driver's), to tell whether a hold was quiet.
    await app.browser.execute(() => {
      // Kept, so that the handler's wrapper (and the counting method on it) is not collected.
      const handler = (window.__SOAK_BRIDGE__ = window.webkit.messageHandlers.bridge);
      const post = handler.postMessage.bind(handler);
      window.__SOAK_POSTS__ = 0;
      handler.postMessage = (message) => {
        window.__SOAK_POSTS__++;
        return post(message);
      };
    });
    await app.inPage(HAMMER, 100, 20);

    for (let round = 0; Date.now() < until; round++) {
      app.alive();
      // A run that has finished is followed by the next, so a project is always being processed.
      const finished = (await app.events("job:finished")).filter((e) => runs.includes(e.payload.id));
      if (finished.length > done.finished) {
        done.finished = finished.length;
        await startRun();
      }

      // Three tools of the rail a round, in turn.
      for (let i = 0; i < 3; i++) {
        const name = tools[(round * 3 + i) % tools.length];
        const button = app.browser.$(`//nav[@aria-label='Tools']//button[normalize-space()='${name}']`);
        if (!(await button.isExisting())) continue;
        await clickOn(app, await button);
        done.tools++;
      }

      const answered = await burst(app, 100);
      assert.deepEqual(answered, { ok: 75, refused: ["Command no_such_command not found"] }, "every call but the unknown ones answers ok");
      done.calls += 100;

      // A message dialog answered twice in a row (the second key finds it gone or closing).
      const message = app.call("framework:message_dialog", { message: "Keep going?", title: "Soak question", buttons: "YesNo" });
      await app.answerDialog("Soak question", "Return", DIALOG_WAIT);
      await app.answerDialog("Soak question", "Return", 300).catch(() => {});
      assert.deepEqual(await message, { ok: true, value: "Yes" });
      done.dialogs++;
      if (round % 3 === 1) {
        const opened = app.call("framework:open_dialog", { options: { title: "Soak open" } });
        await app.answerDialog("Soak open", "Escape", DIALOG_WAIT);
        assert.deepEqual(await opened, { ok: true, value: null });
        done.dialogs++;
      }

      // Media: straight through the bridge each round, and every fourth round through the Media
      // tool's own dialog.
      await app.value("import_media_file", { id, path: join(files, "b-roll.mp4") });
      done.imports++;
      if (round % 4 === 2) {
        const mediaTool = app.browser.$("//nav[@aria-label='Tools']//button[normalize-space()='Media']");
        if (await mediaTool.isExisting()) {
          if ((await mediaTool.getAttribute("aria-pressed")) !== "true") await clickOn(app, await mediaTool);
          const video = app.browser.$('[data-testid="media-panel"]').$("button=Video");
          if ((await video.isExisting()) && (await video.isEnabled())) {
            await clickOn(app, await video);
            await pickFiles(join(files, "b-roll.mp4"), "Open");
            done.imports++;
          }
        }
      }
      // A dialog held open past WebKit's idle time with the page quiet: the reply is answered after
      // WebKit has let go of the script context it arrived in (a message or an open dialog in turn).
      if (round % 4 === 1) {
        await app.inPage((settled) => {
          const tally = window.__SOAK__;
          tally.pause = true;
          const wait = () => (tally.inflight ? setTimeout(wait, 20) : settled(true));
          wait();
        });
        const open = done.held % 2 === 1;
        const before = await app.browser.execute(() => window.__SOAK_POSTS__);
        const held = open
          ? app.call("framework:open_dialog", { options: { title: "Soak held" } })
          : app.call("framework:message_dialog", { message: "Still there?", title: "Soak held", buttons: "YesNo" });
        await dialogShown("Soak held", DIALOG_WAIT);
        await sleep(HOLD_MS);
        const others = (await app.browser.execute(() => window.__SOAK_POSTS__)) - before - 1;
        await app.answerDialog("Soak held", open ? "Escape" : "Return", DIALOG_WAIT);
        assert.deepEqual(await held, { ok: true, value: open ? null : "Yes" });
        await app.browser.execute(() => {
          window.__SOAK__.pause = false;
        });
        done.held++;
        if (others === 0) done.quietHolds++;
      }
      done.rounds++;
    }
    const tally = await app.browser.execute(() => {
      window.__SOAK__.stop = true;
      return { sent: window.__SOAK__.sent, ok: window.__SOAK__.ok, failed: window.__SOAK__.failed.slice(0, 5) };
    });
    assert.deepEqual(tally.failed, [], "a call of the steady stream failed");
    done.streamed = tally.sent;
    app.alive();
    console.log(`soak on cores ${cores.join(",")} with ${4 * cores.length} stress-ng workers: ${JSON.stringify(done)}`);
    // The page still answers and shows the editor.
    assert.ok(await app.browser.$(".editor").isDisplayed());
    assert.equal(typeof (await app.value("framework:app_version")), "string");
  });
});

