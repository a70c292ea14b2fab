// Creating projects in the real window: files through the real open dialog, several at once with
// one refused, the draft, a link through a local proxy, a
// library recording, and the new clip project screen driven with keys only.
import assert from "node:assert/strict";
import { cp, readFile, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { execFile } from "node:child_process";
import { once } from "node:events";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { binDir, makeVideo, openAdvanced, pickFiles, sleep, startApp, stopDesktop, patience } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";

const WAIT = { timeout: patience(15_000) };
const LINK = "http://videos.example.test/watch/talk";

after(stopDesktop);

async function textOf(element, text) {
  let last = "";
  try {
    await element.waitUntil(async () => (last = await element.getText().catch(() => "")) === text, WAIT);
  } catch {
    throw new Error(`"${text}" never showed; the last text was "${last}"`);
  }
}

/**
 * A plain-HTTP proxy for one made-up site: a page whose JSON-LD describes the video, the video
 * itself (HEAD and byte ranges) and its poster. Every request is kept.
 */
async function fakeSite(video, posterFile) {
  const bytes = await readFile(video);
  const poster = await readFile(posterFile);
  const seen = [];
  const page = `<!doctype html><html><head><title>A talk about clips</title>
<script type="application/ld+json">${JSON.stringify({
    "@context": "https://schema.org",
    "@type": "VideoObject",
    name: "A talk about clips",
    description: "A test talk.",
    duration: "PT60S",
    uploadDate: "2026-01-01",
    contentUrl: "http://videos.example.test/media/talk.mp4",
    thumbnailUrl: "http://videos.example.test/media/talk.jpg",
  })}</script></head><body><h1>A talk about clips</h1></body></html>`;
  const server = createServer((req, res) => {
    const url = new URL(req.url, "http://videos.example.test");
    seen.push(`${req.method} ${url.host}${url.pathname}`);
    if (url.host !== "videos.example.test") {
      res.writeHead(502).end();
    } else if (url.pathname === "/watch/talk") {
      res.writeHead(200, { "content-type": "text/html; charset=utf-8" }).end(req.method === "HEAD" ? undefined : page);
    } else if (url.pathname === "/media/talk.mp4") {
      const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? "");
      const start = range ? Number(range[1]) : 0;
      const end = range && range[2] ? Math.min(Number(range[2]), bytes.length - 1) : bytes.length - 1;
      const headers = { "content-type": "video/mp4", "accept-ranges": "bytes", "content-length": end - start + 1 };
      if (range) headers["content-range"] = `bytes ${start}-${end}/${bytes.length}`;
      res.writeHead(range ? 206 : 200, headers);
      res.end(req.method === "HEAD" ? undefined : bytes.subarray(start, end + 1));
    } else if (url.pathname === "/media/talk.jpg") {
      res.writeHead(200, { "content-type": "image/jpeg", "content-length": poster.length });
      res.end(req.method === "HEAD" ? undefined : poster);
    } else {
      res.writeHead(404).end();
    }
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return { server, seen, proxy: `http://127.0.0.1:${server.address().port}` };
}

describe("creating projects", () => {
  let app;
  let site;
  let media;

  const shell = () => app.byTestId("main-shell");
  const route = async (name) =>
    shell().waitUntil(async () => (await shell().getAttribute("data-route")) === name, {
      ...WAIT,
      timeoutMsg: `the route never became ${name}`,
    });
  const openMenu = async (item) => {
    await app.byTestId("new-project-button").click();
    const entry = app.browser.$(`.menu-item=${item}`);
    await entry.waitForDisplayed(WAIT);
    await entry.click();
  };
  const recent = async (name) => {
    const found = (await app.value("library_digest", { recent: 5 })).recent.find((row) => row.name === name);
    assert.ok(found, `no project named ${name}`);
    return app.value("get_project", { id: found.id });
  };
  /** Takes the screen's picture at the window's size and at 900 by 640, where nothing may scroll sideways. */
  const pictures = async (name, shown = null) => {
    const place = () =>
      app.browser.execute((id) => {
        const target = id && document.querySelector(`[data-testid="${id}"]`);
        if (target) target.scrollIntoView({ block: "center" });
        else document.querySelector(".frame-content")?.scrollTo(0, 0);
      }, shown);
    await place();
    await app.screenshot(name);
    await app.browser.setWindowRect(null, null, 900, 640);
    await sleep(300);
    const sideways = await app.browser.execute(() => {
      const wide = (el) => el && el.scrollWidth > el.clientWidth + 1;
      const found = [];
      if (wide(document.scrollingElement)) found.push("page");
      if (wide(document.querySelector(".frame-content"))) found.push("frame-content");
      return found;
    });
    assert.deepEqual(sideways, [], `${name} scrolls sideways at 900×640`);
    await place();
    await app.screenshot(`${name}-900x640`);
    await app.browser.setWindowRect(null, null, 1240, 860);
    await sleep(300);
  };
  const tabTo = (testid) => app.tabTo(`[data-testid="${testid}"]`);

  before(async () => {
    media = join(tmpdir(), `tolvo-e2e-media-${process.pid}`);
    await makeVideo(join(media, "talk.mp4"), 60);
    await makeVideo(join(media, "several", "a-keynote.mp4"), 20);
    await makeVideo(join(media, "several", "b-panel.mp4"), 20);
    await makeVideo(join(media, "several", "c-short.mp4"), 2);
    await makeVideo(join(media, "library", "library-talk.mp4"), 20);
    const poster = join(media, "talk.jpg");
    await promisify(execFile)("ffmpeg", ["-v", "error", "-y", "-i", join(media, "talk.mp4"), "-frames:v", "1", poster]);
    site = await fakeSite(join(media, "talk.mp4"), poster);
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
      },
      env: { http_proxy: site.proxy, HTTP_PROXY: site.proxy, no_proxy: "127.0.0.1,localhost", NO_PROXY: "127.0.0.1,localhost" },
    });
    await shell().waitForDisplayed(WAIT);
  });

  after(async () => {
    await app?.close();
    site?.server.close();
    if (media) await rm(media, { recursive: true, force: true });
  });

  test("a file picked in the real dialog, two shapes and two clip times", async () => {
    await openMenu("Clip Generator");
    await route("new");
    await app.byTestId("choose-file").click();
    await pickFiles(join(media, "talk.mp4"));
    const name = app.byTestId("project-name");
    await name.waitUntil(async () => (await name.getValue()) === "talk", { ...WAIT, timeoutMsg: "the name never filled in" });
    await textOf(app.byTestId("submit-project"), "Start processing");
    await pictures("new-project");

    await openAdvanced(app);
    await app.byTestId("options-shape-1:1").click();
    await app.byTestId("options-manual-times").click();
    for (const [n, start, end] of [
      [1, "00:00:05", "00:00:20"],
      [2, "00:00:30", "00:00:50"],
    ]) {
      await app.byTestId("clip-times-add").click();
      await app.byTestId(`clip-time-start-${n}`).setValue(start);
      await app.byTestId(`clip-time-end-${n}`).setValue(end);
    }
    await app.browser.keys(Key.Tab);
    await pictures("new-project-advanced", "clip-times");

    await app.byTestId("submit-project").click();
    await route("project");
    const project = await recent("talk");
    assert.deepEqual(project.options.aspect_ratios, ["9:16", "1:1"]);
    assert.deepEqual(project.options.clip_ranges, [
      { start_ms: 5000, end_ms: 20_000 },
      { start_ms: 30_000, end_ms: 50_000 },
    ]);
    assert.equal(project.options.clip_count, 2);
    // Nothing more needs to run: careful mode keeps the queue still for the next tests.
    await app.value("set_safe_mode", { on: true });
  });

  test("several files at once: one refused, the others queued under numbered names", async () => {
    await openMenu("Clip Generator");
    await route("new");
    await app.byTestId("choose-file").click();
    await pickFiles([
      join(media, "several", "a-keynote.mp4"),
      join(media, "several", "b-panel.mp4"),
      join(media, "several", "c-short.mp4"),
    ]);
    const refusals = app.byTestId("refusals");
    await refusals.waitForDisplayed(WAIT);
    assert.match(await refusals.getText(), /^Couldn't add c-short\. \S/);
    // Read from the DOM: the driver takes text in an element that clips its overflow for hidden.
    const picked = await app.browser.execute(() => [...document.querySelectorAll(".picked-name")].map((e) => e.textContent));
    assert.deepEqual(picked, ["a-keynote.mp4", "b-panel.mp4"]);
    await app.byTestId("project-name").setValue("Talk");
    await textOf(app.byTestId("submit-project"), "Queue 2 recordings");
    await app.byTestId("submit-project").click();
    await route("projects");
    const a = await recent("Talk (1 of 2)");
    const b = await recent("Talk (2 of 2)");
    assert.match(a.source_path, /a-keynote\.mp4$/);
    assert.match(b.source_path, /b-panel\.mp4$/);
  });

  test("the draft is picked up again, and Start over empties the form", async () => {
    await openMenu("Clip Generator");
    await route("new");
    await app.byTestId("project-name").setValue("Half-made talk");
    await app.byTestId("nav-home").click();
    await route("home");
    await openMenu("Clip Generator");
    await route("new");
    const banner = app.byTestId("draft-banner");
    await banner.waitForDisplayed(WAIT);
    assert.match(await banner.getText(), /^Picked up where you left off — saved .+\./);
    assert.equal(await app.byTestId("project-name").getValue(), "Half-made talk");
    await app.browser.$("button=Start over").click();
    await banner.waitForExist({ ...WAIT, reverse: true });
    assert.equal(await app.byTestId("project-name").getValue(), "");
    assert.equal(await app.browser.execute(() => localStorage.getItem("tolvo.project-draft.v1.offline")), null);
  });

  test("a link through the local proxy is checked and fetched", async () => {
    await openMenu("Clip Generator");
    await route("new");
    await app.byTestId("source-link").click();
    // A link whose page is not there: nothing to fetch, so the button waits, and a press says nothing twice.
    await app.byTestId("link-input").setValue("http://videos.example.test/watch/missing");
    await app.byTestId("link-reason").waitForDisplayed(WAIT);
    const submit = app.byTestId("submit-project");
    await textOf(submit, "Fetch and process");
    assert.equal(await submit.isEnabled(), false, "Fetch and process was enabled with an unusable link");
    await clickOn(app, '[data-testid="submit-project"]');
    assert.deepEqual(
      await app.browser.execute(() => [...document.querySelectorAll('[data-testid^="toast-"], [data-testid="new-project-error"]')].map((e) => e.textContent)),
      [],
    );
    await app.screenshot("new-project-unusable-link");
    await app.byTestId("link-input").clearValue();
    await app.byTestId("link-input").setValue(LINK);
    await textOf(app.byTestId("link-found"), "Video found · Direct link · 1:00");
    const name = app.byTestId("project-name");
    await name.waitUntil(async () => (await name.getValue()) !== "", WAIT);
    const title = await name.getValue();
    await textOf(app.byTestId("submit-project"), "Fetch and process");
    // Every title the status box shows while the link is fetched and processed.
    await app.browser.execute(() => {
      const seen = (window.__E2E_TITLES__ = []);
      new MutationObserver(() => {
        const title = document.querySelector('[data-testid="status-box"] h2, [data-testid="status-box"] h3')?.textContent;
        if (title && !seen.includes(title)) seen.push(title);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await app.value("set_safe_mode", { on: false });
    await app.byTestId("submit-project").click();
    await route("project");
    const project = await recent(title);
    assert.equal(project.source_url, LINK);
    try {
      await app.browser.waitUntil(async () => site.seen.some((r) => r.startsWith("GET videos.example.test/media/talk.mp4")), {
        timeout: patience(60_000),
        timeoutMsg: `the site never saw the fetch: ${site.seen.join(", ")}`,
      });
      await app.eventAfterWork("job:finished", (p) => p.id === project.id, "job:progress");
      await app.byTestId("clip-review").waitForDisplayed(WAIT);
      assert.ok((await app.browser.$$('[data-testid="clip-card"]')).length > 0, "no clip cards after the link's run");
      const titles = await app.browser.execute(() => window.__E2E_TITLES__);
      assert.ok(titles.some((t) => t.startsWith("Fetching from ")), `never showed the fetch: ${JSON.stringify(titles)}`);
    } finally {
      await app.value("set_safe_mode", { on: true });
    }
  });

  test("a library recording is listed, plays in the preview and becomes the source", async () => {
    const imported = await app.value("offline_import_library", { path: join(media, "library", "library-talk.mp4") });
    await openMenu("Clip Generator");
    await route("new");
    await app.byTestId("source-library").click();
    const item = app.byTestId("library-recording");
    await item.waitForDisplayed(WAIT);
    assert.equal(await item.$(".picker-name").getProperty("textContent"), "library-talk.mp4");
    await item.click();
    await app.browser.$('button[aria-label="Preview library-talk.mp4"]').click();
    const video = app.byTestId("library-preview-video");
    await video.waitForExist(WAIT);
    await app.browser.waitUntil(
      () => app.browser.execute(() => {
        const v = document.querySelector('[data-testid="library-preview-video"]');
        return v !== null && v.readyState >= 2 && (v.currentTime > 0 || !v.paused);
      }),
      { ...WAIT, timeoutMsg: "the preview never played" },
    );
    assert.equal(await app.byTestId("project-name").getValue(), "library-talk");
    await app.byTestId("submit-project").click();
    await route("project");
    const project = await recent("library-talk");
    assert.equal(project.source_path, await app.value("fetch_account_media", { asset: imported.id, name: imported.name }));
    assert.ok((await stat(project.source_path)).isFile());
  });

  test("a new clip project, driven with keys only: one file, square, no transcription", async () => {
    await openMenu("Clip Editor");
    await route("edit-recording");
    await app.byTestId("clip-caption-style").selectByAttribute("value", "karaoke");
    await pictures("new-clip-project");
    assert.equal(await app.byTestId("submit-project").isEnabled(), false, "Open the editor is offered before a file is picked");

    // A recording too short for a run is refused where it was chosen, and no project is made of it.
    await tabTo("choose-file");
    await app.browser.keys(Key.Enter);
    await pickFiles(join(media, "several", "c-short.mp4"));
    const refusals = app.byTestId("refusals");
    await refusals.waitForDisplayed(WAIT);
    assert.equal(
      await refusals.getText(),
      "Couldn't add c-short. This recording is shorter than 10 seconds, the least a run can work with.",
    );
    assert.equal(await app.byTestId("picked-files").isExisting(), false);

    await tabTo("choose-file");
    await app.browser.keys(Key.Enter);
    await pickFiles(join(media, "talk.mp4"));
    const name = app.byTestId("project-name");
    await name.waitUntil(async () => (await name.getValue()) === "talk", { ...WAIT, timeoutMsg: "the name never filled in" });
    assert.equal(await app.byTestId("submit-project").isEnabled(), true, "a picked file did not offer Open the editor");
    assert.equal(await refusals.isExisting(), false);
    await tabTo("project-name");
    await app.browser.action("key").down(Key.Ctrl).down("a").up("a").up(Key.Ctrl).perform();
    await app.browser.keys("Square talk");
    await tabTo("clip-shape-9:16");
    await app.browser.keys(Key.ArrowRight);
    await app.browser.keys(Key.ArrowRight);
    assert.equal(await app.byTestId("clip-shape-1:1").isSelected(), true);
    await tabTo("clip-transcribe");
    await app.browser.keys(Key.Space);
    assert.equal(await app.byTestId("clip-transcribe").getAttribute("aria-checked"), "false");
    await tabTo("submit-project");
    await app.browser.keys(Key.Enter);
    await route("project");

    const project = await recent("Square talk");
    const expected = {
      preset: "podcast",
      layout: null,
      caption_style: "karaoke",
      pace: "natural",
      model: "large-v3",
      aspect_ratios: ["1:1"],
      subject_tracking: true,
      captions: false,
      transcribe: false,
      language: null,
      translate: [],
      clip_length: "full",
      prompt: null,
      clip_count: 1,
      clip_ranges: [],
      combine_clip_ranges: false,
      describe_clips: false,
      preview: false,
      brand_kit_id: null,
    };
    for (const [key, value] of Object.entries(expected)) assert.deepEqual(project.options[key], value, key);
    for (const key of Object.keys(project.options).filter((k) => k.startsWith("brand_"))) {
      assert.equal(project.options[key], null, key);
    }
  });
});
