// Following and reviewing projects as a new user does, in the real window: a project made from a
// file picked in the native dialog, followed while it runs, its clips reviewed; the Dashboard, the
// project list and the search palette finding it; stopping, running again and deleting; exports.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cp, mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { binDir, makeVideo, openAdvanced, pickFiles, sleep, startApp, stopDesktop, patience } from "./harness.mjs";

const run = promisify(execFile);
const WAIT = { timeout: patience(15_000) };
const SHAPES = ["9:16", "1:1"];
const DIALOG_TITLE = "Choose a recording";

after(stopDesktop);

/** A 640x360 recording whose tone is loud for 8 s of every 20 s, so the engine finds moments. */
async function makeTalk(path, seconds = 60) {
  await mkdir(dirname(path), { recursive: true });
  await run("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", `testsrc2=size=640x360:rate=25:duration=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    "-af", "volume='0.2+0.8*gt(mod(t,20),12)':eval=frame",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest",
    "-movflags", "+faststart", path,
  ]);
  return path;
}

// Kept in the page: every stage sentence and elapsed time the project screen showed, and whether
// the status box, the ring and the steps were there while it ran.
const WATCH_RUN = `
  const seen = (window.__E2E_RUN__ = { sentences: [], elapsed: [], box: false, ring: false, steps: 0 });
  const keep = (list, value) => value && !list.includes(value) && list.push(value);
  new MutationObserver(() => {
    keep(seen.sentences, document.querySelector('[data-testid="stage-sentence"]')?.textContent);
    keep(seen.elapsed, document.querySelector('[data-testid="figure-time-elapsed"]')?.textContent);
    seen.box ||= !!document.querySelector('[data-testid="status-box"]');
    seen.ring ||= !!document.querySelector('[role="progressbar"][aria-label="How far the run has got"]');
    seen.steps = Math.max(seen.steps, document.querySelectorAll('.steps [aria-label]').length);
  }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
`;

async function route(app, name) {
  const shell = app.byTestId("main-shell");
  await shell.waitUntil(async () => (await shell.getAttribute("data-route")) === name, WAIT);
}

/** Saves the window as it is, then at 900x640, where nothing may scroll sideways. */
async function shots(app, name) {
  await app.screenshot(name);
  const before = await app.browser.getWindowSize();
  await app.browser.setWindowSize(900, 640);
  await app.browser.waitUntil(async () => (await app.browser.execute(() => window.innerWidth)) <= 900, WAIT);
  await sleep(300);
  const wide = await app.browser.execute(() =>
    [document.scrollingElement, ...document.querySelectorAll(".frame-content, .page-body")]
      .filter((e) => e && e.scrollWidth > e.clientWidth + 1)
      .map((e) => `${e.className || e.tagName}: ${e.scrollWidth} > ${e.clientWidth}`),
  );
  assert.deepEqual(wide, [], `${name} scrolls sideways at 900x640`);
  await app.screenshot(`${name}-900x640`);
  await app.browser.setWindowSize(before.width, before.height);
}

async function pressCtrl(app, key) {
  await app.browser.action("key").down(Key.Ctrl).down(key).up(key).up(Key.Ctrl).perform();
}

describe("following and reviewing projects", () => {
  let app;
  let first, second;
  let talk, other, keysOnly;

  before(async () => {
    app = await startApp({
      // Each stage lingers a little, so that a loaded machine still shows the run as it goes.
      env: { TOLVO_ENGINE_SCENARIO: "pace:1200@pipeline" },
      prepare: async (data) => {
        talk = await makeTalk(join(data, "..", "videos", "Team talk.mp4"));
        other = await makeTalk(join(data, "..", "videos", "Second take.mp4"), 20);
        keysOnly = await makeTalk(join(data, "..", "videos", "Keys only.mp4"), 20);
      },
    });
    await app.byTestId("setup-screen").waitForDisplayed(WAIT);
    await app.gone("#startup");
    const install = app.byTestId("setup-install");
    const says = (text, timeout) =>
      install.waitUntil(async () => (await install.getText().catch(() => "")) === text, { timeout });
    await says("Install components", WAIT.timeout);
    await install.click();
    await says("Components verified", patience(120_000));
    await app.byTestId("setup-browse").click();
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
  });

  test("a new project from a file picked in the native dialog, in two shapes, and a second queued behind it", async () => {
    await app.browser.execute(WATCH_RUN);
    await app.byTestId("new-project-button").click();
    await app.browser.$('[role="menuitem"]*=Clip Generator').click();
    await route(app, "new");
    await app.byTestId("choose-file").click();
    await pickFiles([talk], DIALOG_TITLE);
    await app.byTestId("picked-files").waitForDisplayed(WAIT);

    await openAdvanced(app);
    await app.browser.$('//input[@data-testid="options-shape-1:1"]/..').click();
    assert.equal(await app.byTestId("options-shape-1:1").isSelected(), true);
    assert.equal(await app.byTestId("options-shape-9:16").isSelected(), true);
    await app.byTestId("submit-project").waitForEnabled(WAIT);
    await app.byTestId("submit-project").click();
    await route(app, "project");
    await app.browser.$("h1=Team talk").waitForDisplayed(WAIT);
    first = (await app.value("list_projects_page", { asked: {} })).projects[0];
    assert.equal(first.name, "Team talk");
    assert.deepEqual((await app.value("get_project", { id: first.id })).options.aspect_ratios, SHAPES);

    // The second waits in the queue (careful mode starts nothing new) until the Stop test has used
    // it, however long the steps between take on a busy machine.
    await app.value("set_safe_mode", { on: true });
    second = await app.value("create_project", { name: "Second take", sourcePath: other, options: null });
  });

  test("the project screen follows the run, and the list's queue card shows the second project", async () => {
    await app.byTestId("status-box").waitForDisplayed(WAIT);
    await app.byTestId("processing-panel").waitForDisplayed(WAIT);
    await app.screenshot("project-processing");

    await app.byTestId("nav-projects").click();
    const queue = app.byTestId("queue-card");
    await queue.waitForDisplayed(WAIT);
    await queue.waitUntil(async () => /Second take/.test(await queue.getProperty("textContent")), WAIT);
    await app.browser.$(`[data-testid="project-row"][data-id="${first.id}"] button`).click();
    await route(app, "project");

    await app.eventAfterWork("job:finished", (p) => p.id === first.id, "job:progress");
    const seen = await app.browser.execute(() => window.__E2E_RUN__);
    assert.equal(seen.box, true, "no status box");
    assert.equal(seen.ring, true, "no progress ring");
    assert.equal(seen.steps, 4);
    assert.ok(seen.sentences.length >= 2, `the stage sentence never changed: ${JSON.stringify(seen.sentences)}`);
    assert.ok(seen.elapsed.filter((t) => /^\d\d:\d\d:\d\d$/.test(t)).length >= 2, `no ticking time: ${seen.elapsed}`);
  });

  test("one card per rank: flipping shows the other shape, a clip plays, and the verdict covers every shape", async () => {
    await app.byTestId("clip-review").waitForDisplayed(WAIT);
    const project = await app.value("get_project", { id: first.id });
    const ranks = [...new Set(project.clips.map((c) => c.rank))];
    assert.ok(ranks.length > 0);
    assert.deepEqual([...new Set(project.clips.map((c) => c.aspect_ratio))].sort(), [...SHAPES].sort());
    const cards = await app.browser.$$('[data-testid="clip-card"]');
    assert.equal(cards.length, ranks.length);
    assert.match(await app.byTestId("clip-review-title").getText(), / · 2 shapes each$/);

    const card = app.browser.$(`[data-testid="clip-card"][data-rank="${ranks[0]}"]`);
    assert.equal(await card.getAttribute("data-shape"), "9:16");
    await card.$$('button[aria-label="Show the 1:1 version"]')[1].click();
    assert.equal(await card.getAttribute("data-shape"), "1:1");
    await app.screenshot("project-clips");
    await shots(app, "project-clips");

    await card.scrollIntoView();
    const video = card.$("video");
    await video.waitForExist(WAIT);
    const played = await app.inPage((rank, limit, done) => {
      const v = document.querySelector(`[data-testid="clip-card"][data-rank="${rank}"] video`);
      v.muted = true;
      const until = Date.now() + limit;
      v.play().catch(() => {});
      const check = () => {
        if (v.error) return done({ error: v.error.code });
        if (v.currentTime > 0) return done({ time: v.currentTime });
        if (Date.now() > until) return done({ stuck: v.readyState });
        setTimeout(check, 100);
      };
      check();
    }, ranks[0], patience(20_000));
    assert.ok(played.time > 0, JSON.stringify(played));

    const verdicts = async () =>
      (await app.value("get_project", { id: first.id })).clips.filter((c) => c.rank === ranks[0]).map((c) => c.verdict);
    const post = card.$("button*=Would post");
    await post.click();
    await post.waitUntil(async () => (await post.getAttribute("aria-pressed")) === "true", WAIT);
    assert.deepEqual(await verdicts(), SHAPES.map(() => "approved"));
    await post.click();
    await post.waitUntil(async () => (await post.getAttribute("aria-pressed")) === "false", WAIT);
    assert.deepEqual(await verdicts(), SHAPES.map(() => null));
  });

  test("Enter in the rename field saves a new title for every shape of the rank", async () => {
    const project = await app.value("get_project", { id: first.id });
    const rank = project.clips[0].rank;
    const card = app.browser.$(`[data-testid="clip-card"][data-rank="${rank}"]`);
    await card.scrollIntoView();
    await card.$('button[aria-label^="Rename "]').click();
    const field = card.$('input[aria-label="Clip name"]');
    await field.waitForDisplayed(WAIT);
    // The field opens with its text selected, so typing replaces it.
    await app.browser.waitUntil(async () => app.browser.execute(() => document.activeElement?.getAttribute("aria-label") === "Clip name"), WAIT);
    await app.browser.keys("Opening line".split(""));
    await app.browser.keys(Key.Enter);
    await card.$("h3=Opening line").waitForDisplayed(WAIT);
    const titles = (await app.value("get_project", { id: first.id })).clips.filter((c) => c.rank === rank).map((c) => c.title);
    assert.deepEqual(titles, SHAPES.map(() => "Opening line"));
    // The focus goes back to the rename button, ready for the next key.
    assert.equal(await app.browser.execute(() => document.activeElement?.getAttribute("aria-label")), "Rename Opening line");
  });

  test("the Dashboard, All projects and the search palette find the project", async () => {
    const { clips_made } = await app.value("library_digest", { recent: 5 });
    assert.ok(clips_made > 0);
    await app.byTestId("nav-home").click();
    const home = app.byTestId("home-screen");
    await home.waitForDisplayed(WAIT);
    await home.$(`[data-testid="project-row"][data-id="${first.id}"]`).waitForDisplayed(WAIT);
    assert.match(await home.getProperty("textContent"), new RegExp(`Clips created\\s*${clips_made.toLocaleString("en-US")}`));
    await shots(app, "home");

    await app.byTestId("nav-projects").click();
    const list = app.byTestId("projects-screen");
    await list.waitForDisplayed(WAIT);
    await list.$('[role="tab"]*=Completed').click();
    await list.$(`[data-testid="project-row"][data-id="${first.id}"]`).waitForDisplayed(WAIT);
    await list.$('input[aria-label="Search projects"]').setValue("team");
    await list.$(`[data-testid="project-row"][data-id="${first.id}"]`).waitForDisplayed(WAIT);
    await app.browser.waitUntil(async () => (await list.$$('[data-testid="project-row"]')).length === 1, WAIT);
    await shots(app, "projects");

    // The palette finds the project by its name and its clips by their titles.
    const clipTitle = (await app.value("get_project", { id: first.id })).clips[0].title;
    const results = async (query) => {
      await pressCtrl(app, "k");
      await app.byTestId("search-input").waitForDisplayed(WAIT);
      await app.byTestId("search-input").addValue(query);
      await app.byTestId("search-result").waitForDisplayed(WAIT);
      await sleep(400);
      const found = await app.browser.execute(() =>
        [...document.querySelectorAll('[data-testid="search-result"]')].map((r) => r.textContent),
      );
      await app.browser.keys("Escape");
      await app.gone('[data-testid="search-palette"]');
      return found;
    };
    const byName = await results("Team");
    assert.ok(byName.some((t) => t.includes("Team talk")), JSON.stringify(byName));
    const byClip = await results(clipTitle);
    assert.ok(byClip.some((t) => t.includes(clipTitle) && t.includes("Team talk")), JSON.stringify(byClip));
  });

  test("Stop shows the Stopped box, Run again queues it again, and Delete asks in the native dialog", async () => {
    // A fresh list: the last one was left filtered.
    await app.byTestId("nav-home").click();
    await route(app, "home");
    await app.byTestId("nav-projects").click();
    const row = app.browser.$(`[data-testid="project-row"][data-id="${second.id}"] button`);
    await row.waitForDisplayed(WAIT);
    await row.click();
    await route(app, "project");
    const stop = app.browser.$("button=Stop");
    await stop.waitForDisplayed(WAIT);
    await stop.click();
    const box = app.byTestId("failure-box");
    await box.waitForDisplayed({ timeout: patience(60_000) });
    assert.match(await box.getText(), /^Stopped/);

    await app.browser.$("button=Run again").click();
    await app.byTestId("status-box").waitForDisplayed(WAIT);
    assert.notEqual((await app.value("get_project", { id: second.id })).job.state, "cancelled");
    await app.browser.$("button=Stop").click();
    await box.waitForDisplayed({ timeout: patience(60_000) });

    await app.browser.$("button=Delete").click();
    await app.answerDialog("Delete this project", "Return");
    await route(app, "projects");
    const gone = await app.call("get_project", { id: second.id });
    assert.equal(gone.ok, false);
    await app.value("set_safe_mode", { on: false });
  });

  test("exports: Master and Web, then the same export again is already made", async () => {
    await app.byTestId("nav-exports").click();
    const screen = app.byTestId("exports-screen");
    await screen.waitForDisplayed(WAIT);
    await app.byTestId("export-project-picker").waitUntil(async function () {
      return /Team talk/.test(await this.getText());
    }, WAIT);

    const exported = async (name) => {
      await app.browser.$(`label*=${name}`).click();
      await app.browser.$(`button=Export as ${name}`).click();
      const result = app.byTestId("export-result");
      await app.whileMoving(() => result.isDisplayed(), "export:progress");
      return result;
    };
    const files = async (result) => {
      const names = await result.$$("li .row-name").map((e) => e.getProperty("textContent"));
      assert.ok(names.length > 0, "the result lists no file");
      return names;
    };

    const master = await exported("Master");
    const events = await app.events("export:progress");
    assert.ok(events.some((e) => e.payload.project === first.id), "no export progress");
    const masterFiles = await files(master);
    assert.ok(masterFiles.every((f) => f.endsWith(".mp4")), JSON.stringify(masterFiles));
    await shots(app, "exports");

    const web = await exported("Web");
    assert.match(await screen.getProperty("textContent"), /WebM is not accepted by every platform/);
    const webFiles = await files(web);
    assert.ok(webFiles.every((f) => f.endsWith(".webm")), JSON.stringify(webFiles));

    const answer = await app.value("export_clips", {
      id: first.id,
      settings: { container: "webm", video_codec: "vp9", height: 1080, quality: 38, captions: true, watermark: false },
    });
    for (const clip of answer.clips) {
      assert.equal(clip.encoded, false);
      const { stdout } = await run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name:format=format_name", "-of", "csv=p=0", clip.path]);
      assert.match(stdout, /vp9[\s\S]*webm/);
    }
    await app.browser.$("button=Export as Web").click();
    await app.browser.waitUntil(async () => /already made/.test(await app.byTestId("export-result").getProperty("textContent")), { timeout: patience(60_000) });
    await app.browser.$("label*=Master").click();
    const again = await app.value("export_clips", {
      id: first.id,
      settings: { container: "mp4", video_codec: "h264", copy_audio: true, captions: true, watermark: false },
    });
    for (const clip of again.clips) {
      const { stdout } = await run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=codec_name:format=format_name", "-of", "csv=p=0", clip.path]);
      assert.match(stdout, /h264[\s\S]*mp4/);
    }
  });

  test("the same road with keys only: a new project in two shapes, followed, flipped, played and judged", async () => {
    const press = (...keys) => app.browser.keys(keys);
    await app.byTestId("nav-home").click();
    await route(app, "home");
    await app.tabTo('[data-testid="new-project-button"]');
    await press(Key.Enter);
    await app.browser.waitUntil(() => app.browser.execute(() => document.activeElement?.textContent?.includes("Clip Generator") ?? false), {
      ...WAIT,
      timeoutMsg: "the menu never focused its first entry",
    });
    await press(Key.Enter);
    await route(app, "new");
    await app.tabTo('[data-testid="choose-file"]');
    await press(Key.Enter);
    await pickFiles([keysOnly], DIALOG_TITLE);
    await app.byTestId("picked-files").waitForDisplayed(WAIT);
    await app.tabTo(".advanced-toggle");
    await press(Key.Enter);
    await app.byTestId("options-shape-1:1").waitForExist(WAIT);
    await app.tabTo('[data-testid="options-shape-1:1"]');
    await press(Key.Space);
    assert.equal(await app.byTestId("options-shape-1:1").isSelected(), true);
    await app.tabTo('[data-testid="submit-project"]');
    await press(Key.Enter);
    await route(app, "project");
    await app.browser.$("h1=Keys only").waitForDisplayed(WAIT);
    const project = (await app.value("library_digest", { recent: 5 })).recent.find((p) => p.name === "Keys only");
    assert.deepEqual((await app.value("get_project", { id: project.id })).options.aspect_ratios, SHAPES);

    await app.byTestId("status-box").waitForDisplayed(WAIT);
    await app.eventAfterWork("job:finished", (p) => p.id === project.id, "job:progress");
    await app.byTestId("clip-review").waitForDisplayed(WAIT);
    const rank = (await app.value("get_project", { id: project.id })).clips[0].rank;
    const card = `[data-testid="clip-card"][data-rank="${rank}"]`;
    await app.tabTo(`${card} button[aria-label="Show the 1:1 version"]`);
    await press(Key.Enter);
    assert.equal(await app.browser.$(card).getAttribute("data-shape"), "1:1");

    // The player takes the focus and Space starts it.
    await app.browser.$(`${card} video`).waitForExist(WAIT);
    await app.tabTo(`${card} video`);
    await app.browser.execute((s) => (document.querySelector(s).muted = true), `${card} video`);
    await press(Key.Space);
    await app.browser.waitUntil(
      () => app.browser.execute((s) => { const v = document.querySelector(s); return !v.error && v.currentTime > 0; }, `${card} video`),
      { timeout: patience(20_000), timeoutMsg: "Space never played the clip" },
    );

    await app.tabTo(`${card} button[title^="Would post"]`);
    await press(Key.Space);
    const post = app.browser.$(`${card} button[title^="Would post"]`);
    await post.waitUntil(async () => (await post.getAttribute("aria-pressed")) === "true", WAIT);
    const verdicts = (await app.value("get_project", { id: project.id })).clips.filter((c) => c.rank === rank).map((c) => c.verdict);
    assert.deepEqual(verdicts, SHAPES.map(() => "approved"));
  });
});

describe("thirty projects waiting in careful mode", () => {
  let app;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        await makeVideo(join(data, "media", "short.mp4"), 12);
      },
    });
    await app.value("set_safe_mode", { on: true });
    for (let n = 1; n <= 30; n++) {
      await app.value("create_project", { name: `Take ${n}`, sourcePath: join(app.dataDir, "media", "short.mp4") });
    }
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
  });

  test("page as 12, 12 and 6, and the queue card grows as it scrolls", async () => {
    await app.byTestId("nav-projects").click();
    const list = app.byTestId("projects-screen");
    await list.waitForDisplayed(WAIT);
    const queue = app.byTestId("queue-card");
    await queue.waitForDisplayed(WAIT);
    assert.match(await queue.$("h2").getText(), /^30 projects waiting · one runs at a time$/);
    // A screenful or so at first; more as its end scrolls into view.
    const queued = () => queue.$$("li").length;
    await sleep(500);
    const first = await queued();
    assert.ok(first >= 12 && first < 30, `${first} waiting projects drawn at first`);
    await queue.$(".sentinel").scrollIntoView();
    await app.browser.waitUntil(async () => (await queued()) > first, WAIT);

    const rows = () => list.$$('[data-testid="project-row"]').length;
    const pager = app.byTestId("pager-text");
    await pager.waitForDisplayed(WAIT);
    assert.equal(await pager.getText(), "Showing 1 to 12 of 30 projects");
    assert.equal(await rows(), 12);
    await list.$("button=Older").click();
    await app.browser.waitUntil(async () => (await pager.getText()) === "Showing 13 to 24 of 30 projects", WAIT);
    await list.$("button=Older").click();
    await app.browser.waitUntil(async () => (await pager.getText()) === "Showing 25 to 30 of 30 projects", WAIT);
    assert.equal(await rows(), 6);
    assert.equal(await list.$("button=Older").isEnabled(), false);
  });
});
