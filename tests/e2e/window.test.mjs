// The real window: its page from the app's own scheme, the command bridge, events, local media
// through the loopback listener and the "asset" scheme, the page's security policy and navigation.
import assert from "node:assert/strict";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { once } from "node:events";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { makeVideo, pageUrl, sleep, startApp, stopDesktop, patience } from "./harness.mjs";
import { execFile, spawn } from "node:child_process";
import { promisify } from "node:util";

const run = promisify(execFile);

// The page's own rule for local file URLs: every byte but unreserved ones and "/" escaped.
function mediaUrl(base, path) {
  return base + path.split("/").map(encodeURIComponent).join("/");
}

describe("the window", () => {
  let app;
  let inside, outside, picture;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        inside = await makeVideo(join(data, "media", "talk.mp4"));
        outside = await makeVideo(join(data, "..", "elsewhere.mp4"), 1);
        picture = join(data, "media", "cover.png");
        await run("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=red:s=8x6", "-frames:v", "1", picture]);
        await writeFile(join(data, "session.json"), '{"token": "secret"}');
      },
    });
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("shows the embedded page from the app's own scheme", async () => {
    assert.equal(await app.browser.getUrl(), pageUrl);
    // The page asked the back end and the host's version through the bridge to write this line.
    await app.browser.waitUntil(async () => (await app.browser.$("body").getText()).includes("Version 1.0.4"), {
      timeout: patience(10_000),
      timeoutMsg: "the page never showed the edition and version",
    });
    assert.match(await app.browser.$("body").getText(), /Offline Edition/);
    await app.screenshot("window-main");
  });

  test("opens at 1240 by 860 and shrinks no further than 900 by 640", async () => {
    const opened = await app.browser.getWindowRect();
    assert.deepEqual([opened.width, opened.height], [1240, 860]);
    await app.browser.setWindowRect(null, null, 600, 400);
    const smallest = await app.browser.getWindowRect();
    assert.deepEqual([smallest.width, smallest.height], [900, 640]);
    await app.browser.setWindowRect(null, null, 1240, 860);
  });

  test("answers commands and framework calls through the real bridge", async () => {
    assert.equal((await app.value("desktop_capabilities")).edition, "offline");
    assert.deepEqual(await app.value("queued_projects"), []);
    assert.deepEqual(await app.call("no_such_command"), { ok: false, error: "Command no_such_command not found" });
    assert.equal(await app.value("framework:app_version"), "1.0.4");
    const refusals = [
      ["framework:save_dialog", {}, "The page may not use framework:save_dialog."],
      ["framework:spawn", { program: "sh" }, "The page may not use framework:spawn."],
      ["framework:open_url", { url: "mailto:someone@example.com" }, "Only http and https addresses can be opened."],
      ["framework:open_url", { url: "https://example.com", with: "xterm" }, "Web addresses open only in the default browser."],
      ["framework:open_path", { path: outside }, "That file is outside the folders this app may show."],
      ["framework:reveal", { path: "relative/clip.mp4" }, "The path must be absolute."],
    ];
    for (const [cmd, args, error] of refusals) assert.deepEqual(await app.call(cmd, args), { ok: false, error }, cmd);
  });

  test("delivers the back end's events to the page", async () => {
    assert.equal(await app.value("set_safe_mode", { on: true }), true);
    assert.equal(await app.waitForEvent("safe-mode:changed", (on) => on === true), true);
    await app.value("set_safe_mode", { on: false });
    assert.equal(await app.waitForEvent("safe-mode:changed", (on) => on === false), false);
  });

  test("plays a byte range of a local video in a <video> element", async () => {
    const played = await app.inPage(
      `const [url, done] = arguments;
       const v = document.createElement("video");
       v.muted = true;
       v.addEventListener("loadedmetadata", () => { v.currentTime = 2; }, { once: true });
       v.addEventListener("seeked", () => v.play(), { once: true });
       v.addEventListener("timeupdate", () => {
         if (v.currentTime > 2.2) done({ width: v.videoWidth, height: v.videoHeight, duration: v.duration, at: v.currentTime });
       });
       v.addEventListener("error", () => done({ error: v.error && v.error.code }));
       v.src = url;
       document.body.append(v);`,
      mediaUrl(await mediaBase(), inside),
    );
    assert.equal(played.error, undefined, `the video failed: ${JSON.stringify(played)}\n${app.log()}`);
    assert.deepEqual([played.width, played.height], [320, 240]);
    assert.ok(Math.abs(played.duration - 3) < 0.2, `duration ${played.duration}`);
    assert.ok(played.at > 2.2);

    // The same URL answers a byte range with exactly those bytes.
    const bytes = await readFile(inside);
    const answer = await fetch(mediaUrl(await mediaBase(), inside), { headers: { range: "bytes=100-199" } });
    assert.equal(answer.status, 206);
    assert.equal(answer.headers.get("content-range"), `bytes 100-199/${bytes.length}`);
    assert.deepEqual(Buffer.from(await answer.arrayBuffer()), bytes.subarray(100, 200));
  });

  test("serves only files inside the scope, and never the app's secrets", async () => {
    const base = await mediaBase();
    assert.equal((await fetch(mediaUrl(base, outside))).status, 403);
    assert.equal((await fetch(mediaUrl(base, join(app.dataDir, "session.json")))).status, 403);
    const refused = await app.inPage(
      `const [url, done] = arguments;
       const v = document.createElement("video");
       v.addEventListener("error", () => done("refused"));
       v.addEventListener("loadedmetadata", () => done("played"));
       v.src = url;`,
      mediaUrl(base, outside),
    );
    assert.equal(refused, "refused");

    // Images load through the "asset" scheme itself as well as through the listener.
    const loads = await app.inPage(
      `const [urls, done] = arguments;
       Promise.all(urls.map((url) => new Promise((settle) => {
         const img = new Image();
         img.onload = () => settle(img.naturalWidth + "x" + img.naturalHeight);
         img.onerror = () => settle("refused");
         img.src = url;
       }))).then(done);`,
      [
        mediaUrl("asset://localhost/", picture),
        mediaUrl(base, picture),
        mediaUrl("asset://localhost/", join(app.dataDir, "session.json")),
        mediaUrl("asset://localhost/", outside),
      ],
    );
    assert.deepEqual(loads, ["8x6", "8x6", "refused", "refused"]);
  });

  test("keeps to its security policy: no images from other web addresses", async () => {
    let asked = 0;
    const png = await readFile(picture);
    const server = createServer((_, res) => {
      asked += 1;
      res.writeHead(200, { "content-type": "image/png" }).end(png);
    });
    server.listen(0, "127.0.0.1");
    await once(server, "listening");
    try {
      const outcome = await app.inPage(
        `const [url, done] = arguments;
         document.addEventListener("securitypolicyviolation", (e) => done(e.violatedDirective), { once: true });
         const img = new Image();
         img.onload = () => done("loaded");
         img.src = url;`,
        `http://127.0.0.1:${server.address().port}/remote.png`,
      );
      assert.match(outcome, /^img-src/);
      assert.equal(asked, 0);
    } finally {
      server.close();
    }
  });

  test("never navigates away to a local file or the media listener", async () => {
    const base = await mediaBase();
    for (const target of [mediaUrl("asset://localhost/", inside), mediaUrl(base, inside), "file:///etc/hostname"]) {
      await app.browser.execute((url) => {
        window.location.href = url;
      }, target);
      await sleep(300);
      assert.equal(await app.browser.getUrl(), pageUrl, target);
    }
    await app.browser.execute(() => window.open("asset://localhost/%2Fetc%2Fhostname", "_blank"));
    await sleep(300);
    assert.equal((await app.browser.getWindowHandles()).length, 1);
  });

  async function mediaBase() {
    const base = await app.browser.execute(() => window.__TOLVO__.mediaBase);
    assert.match(base, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]+\/$/);
    return base;
  }
});

describe("the window's answers and its end", () => {
  let app;

  before(async () => {
    app = await startApp();
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("hands the page every event of a burst in order, and answers a dialog pressed twice once", async () => {
    // Two hundred events in a few milliseconds reach the page in batches: none lost, none reordered.
    const flips = await app.inPage((done) => {
      const post = (on) =>
        window.webkit.messageHandlers.bridge.postMessage(JSON.stringify({ cmd: "set_safe_mode", args: { on } })).then(JSON.parse);
      Promise.all(Array.from({ length: 200 }, (_, i) => post(i % 2 === 0))).then((a) => done(a.filter((w) => w.ok).length));
    });
    assert.equal(flips, 200);
    await app.browser.waitUntil(async () => (await app.events("safe-mode:changed")).length >= 200, {
      timeout: patience(10_000),
      timeoutMsg: "not every event reached the page",
    });
    const seen = (await app.events("safe-mode:changed")).map((e) => e.payload);
    assert.equal(seen.length, 200);
    assert.deepEqual(seen, Array.from({ length: 200 }, (_, i) => i % 2 === 0));

    const asked = app.call("framework:message_dialog", { message: "Twice?", title: "Pressed twice", buttons: "YesNo" });
    await app.answerDialog("Pressed twice", "Return");
    await app.answerDialog("Pressed twice", "Return", 500).catch(() => {});
    assert.deepEqual(await asked, { ok: true, value: "Yes" });
    assert.equal(await app.value("framework:app_version"), "1.0.4");
  });

  test("keeps the script context its messages arrive in through a quiet spell", async () => {
    // WebKit lets an idle script context go after ten seconds and tears down its whole JavaScript
    // machine on the main thread; the window keeps its one for as long as it runs.
    assert.equal(await app.value("framework:app_version"), "1.0.4");
    await sleep(12_000);
    assert.equal(await app.value("framework:app_version"), "1.0.4");
    assert.doesNotMatch(app.log(), /arrive in a new script context/);
  });

  test("a page whose process ends fails the next step with what the window wrote, and the window loads it again", async () => {
    const { window } = await windowProcess(app);
    const loads = () => app.log().split("the page loaded").length - 1;
    const before = loads();
    process.kill(await pageProcess(window), "SIGKILL");
    await assert.rejects(app.value("desktop_capabilities"), (failure) => {
      assert.match(failure.message, /the window's page died/);
      assert.match(failure.message, /automation session started|the page loaded/);
      return true;
    });
    for (const until = Date.now() + patience(20_000); loads() === before; await sleep(100))
      assert.ok(Date.now() < until, `the page was not loaded again:\n${app.log().slice(-2000)}`);
    assert.match(app.log(), /the page's process ended; the page is loaded again.*it crashed/);
  });

  test("a window that dies fails the next step with its signal and the last lines of its log", async () => {
    const { window } = await windowProcess(app);
    // Held while the signal is sent, as a busy machine may leave it unscheduled: the driver answers
    // first (its session went with the page before) while the window has not yet taken the signal.
    process.kill(window, "SIGSTOP");
    while (!/^State:\s*T/m.test(await readFile(`/proc/${window}/status`, "utf8"))) await sleep(10);
    process.kill(window, "SIGABRT");
    spawn("/bin/sh", ["-c", `sleep 1; kill -CONT ${window}`], { stdio: "ignore" }).unref();
    await assert.rejects(app.value("desktop_capabilities"), (failure) => {
      assert.match(failure.message, /the window died \(it ended by signal SIGABRT\)/);
      assert.match(failure.message, /automation session started|the page loaded/);
      return true;
    });
    await assert.rejects(app.browser.getTitle(), /the window died \(it ended by signal SIGABRT\)/);
  });

  test("a window that writes a core and is ended late still fails the next step with its signal", async () => {
    // Core dumps on for this window, in a folder of its own; the system must write them to a file.
    const pattern = (await readFile("/proc/sys/kernel/core_pattern", "utf8").catch(() => "|")).trim();
    const cores = await mkdtemp(join(tmpdir(), "tolvo-e2e-cores-"));
    const dying = await startApp({ env: { TOLVO_E2E_CORE_DIR: cores } });
    try {
      const { window, launcher } = await windowProcess(dying);
      // Its launcher, which records how it ended, is held for a while: the window is a process that
      // has not ended yet (writing its core, then a zombie) when the step fails. A process of its own
      // lets it go again, since the harness waits without returning to this one's event loop.
      process.kill(launcher, "SIGSTOP");
      spawn("/bin/sh", ["-c", `sleep 5; kill -CONT ${launcher}`], { stdio: "ignore" }).unref();
      process.kill(window, "SIGABRT");
      await assert.rejects(dying.value("desktop_capabilities"), /the window died \(it ended by signal SIGABRT\)/);
      if (!pattern.startsWith("|")) assert.ok((await readdir(cores)).some((f) => f.startsWith("core")), "no core was written");
    } finally {
      await dying.close();
      await rm(cores, { recursive: true, force: true });
    }
  });
});

/** The processes below `root` (itself among them), each as [pid, ppid, name]. */
async function processesBelow(root) {
  const { stdout } = await run("ps", ["-e", "-o", "pid=,ppid=,comm="]);
  const rows = stdout.trim().split("\n").map((l) => l.trim().split(/\s+/));
  const below = new Set([String(root)]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, ppid] of rows) if (below.has(ppid) && !below.has(pid)) below.add(pid) && (grew = true);
  }
  return rows.filter(([pid]) => below.has(pid));
}

/** The window's page process: WebKit's web process below the window. */
async function pageProcess(window) {
  const found = (await processesBelow(window)).find(([, , name]) => name.startsWith("WebKitWebProces"));
  assert.ok(found, "the window's page process was not found");
  return Number(found[0]);
}

/** The window's process and its launcher's, below the app's driver. */
async function windowProcess(app) {
  const found = (await processesBelow(app.driver.process.pid)).find(([, , name]) => name === "tolvoclip");
  assert.ok(found, "the window's process was not found");
  return { window: Number(found[0]), launcher: Number(found[1]) };
}
