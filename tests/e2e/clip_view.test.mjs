// Opening a clip in the real window: the view's rendered clip and the source's preview play in a
// <video> through the media listener, and a secret a clip document names stays unreadable.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { makeVideo, startApp, stopDesktop } from "./harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const run = promisify(execFile);
const ID = "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9";
const JOB = "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3";

async function seconds(file) {
  const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file]);
  return Number(stdout.trim());
}

// Plays a URL in a <video> until it is ready, then pauses it.
const PLAY = `const [url, done] = arguments;
  const v = document.createElement("video");
  v.muted = true;
  v.style.width = "320px";
  v.addEventListener("canplay", () => { v.pause(); done({ duration: v.duration, ready: v.readyState }); }, { once: true });
  v.addEventListener("error", () => done({ failed: v.error && v.error.code }));
  v.src = url;
  document.body.prepend(v);`;

describe("a clip opened in the editor", () => {
  let app, work, rendered, recording, secret;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        work = join(data, "jobs", JOB);
        rendered = await makeVideo(join(work, "clips", "clip-1-9x16.mp4"), 3);
        await makeVideo(join(work, "proxy.mp4"), 2);
        recording = await makeVideo(join(data, "sources", "talk.mp4"), 4);
        secret = join(data, "session.json");
        await writeFile(secret, '{"token": "secret"}');
        const spec = join(work, "clips", "clip-1-9x16.spec.json");
        await writeFile(spec, JSON.stringify({
          version: 7, revision: 1,
          source: { span: { start: 0, end: 3000 }, media: [secret], edit: { segments: [{ source: { start: 0, end: 3000 }, output: { start: 0, end: 3000 } }] } },
          captions: { enabled: true, track: { phrases: [{ range: { start: 500, end: 1500 }, words: [{ text: "Hello", range: { start: 500, end: 1500 } }] }] } },
        }));
        const project = JSON.parse(await readFile(join(root, "testdata", "project_full.json"), "utf8"));
        Object.assign(project, { id: ID, source_path: recording, source_url: null, source_site: null, source_removed_at_ms: null, poster_path: null, media: [] });
        project.job.working_directory = work;
        project.clips = [{ ...project.clips[0], path: rendered, spec_path: spec, cover_path: null, subtitle_path: null }];
        await mkdir(join(data, "library", ID), { recursive: true });
        await writeFile(join(data, "library", ID, "project.json"), JSON.stringify(project, null, 2));
      },
    });
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("plays the rendered clip and the source's preview, and keeps a named secret unreadable", async () => {
    const view = await app.value("clip_spec", { id: ID, rank: 1 });
    assert.match(view.render.url, /^http:\/\/127\.0\.0\.1:\d+\//, "the view's URLs are not the listener's");
    assert.equal(view.captions.phrases[0].words[0].text, "Hello");
    assert.equal((await fetch(view.render.url)).status, 200, view.render.url);
    const clip = await app.inPage(PLAY, view.render.url);
    assert.equal(clip.failed, undefined, `the clip failed: ${JSON.stringify(clip)}`);
    assert.ok(Math.abs(clip.duration - (await seconds(rendered))) <= 1 / 25 + 1e-3, `duration ${clip.duration}`);

    const source = await app.value("project_source", { id: ID });
    assert.equal(source.on_disk, true);
    const base = await app.browser.execute(() => window.__TOLVO__.mediaBase);
    assert.ok(view.render.url.startsWith(base), `${view.render.url} is not under ${base}`);
    const proxyUrl = base + source.proxy.split("/").map(encodeURIComponent).join("/");
    const proxy = await app.inPage(PLAY, proxyUrl);
    assert.equal(proxy.failed, undefined, `the preview failed: ${JSON.stringify(proxy)}`);
    assert.ok(Math.abs(proxy.duration - (await seconds(join(work, "proxy.mp4")))) <= 1 / 25 + 1e-3);

    // The document named the secret as a media file: still refused.
    const media = view.media.find((m) => m.path === secret);
    assert.ok(media, "the secret's media item is missing");
    assert.equal((await fetch(media.url)).status, 403);
    assert.match(app.log(), /a borrowed file could not be granted/);
    await app.screenshot("clip-view");
  });
});
