// Media in the real window: a video imported into a project plays from its original and from its
// playback copy, its frame sheet shows, and a library item plays through its preview path.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { cp, mkdir } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { binDir, startApp, stopDesktop } from "./harness.mjs";

const run = promisify(execFile);

// The page's own rule for local file URLs: every byte but unreserved ones and "/" escaped.
function mediaUrl(base, path) {
  return base + path.split("/").map(encodeURIComponent).join("/");
}

async function videoWithSound(path, seconds) {
  await mkdir(join(path, ".."), { recursive: true });
  await run("ffmpeg", [
    "-v", "error", "-y",
    "-f", "lavfi", "-i", `testsrc=duration=${seconds}:size=640x360:rate=25`,
    "-f", "lavfi", "-i", `sine=frequency=440:duration=${seconds}`,
    "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", path,
  ]);
  return path;
}

// Plays `url` in a <video> shown in the page's media strip until it passes 0.5 s.
const PLAY = `
  const [url, label, done] = arguments;
  let strip = document.getElementById("e2e-media");
  if (!strip) {
    strip = document.createElement("div");
    strip.id = "e2e-media";
    strip.style.cssText = "position:fixed;inset:auto 0 0 0;display:flex;gap:8px;padding:8px;background:#111;z-index:99999";
    document.body.append(strip);
  }
  const v = document.createElement("video");
  v.muted = true;
  v.title = label;
  v.style.width = "240px";
  v.addEventListener("timeupdate", () => {
    if (v.currentTime > 0.5) { v.pause(); done({ width: v.videoWidth, duration: v.duration }); }
  });
  v.addEventListener("error", () => done({ error: v.error && v.error.code }));
  v.src = url;
  strip.append(v);
  v.play().catch(() => {});
`;

const SHOW_PICTURE = `
  const [url, done] = arguments;
  const img = document.createElement("img");
  img.style.height = "135px";
  img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight });
  img.onerror = () => done({ error: true });
  img.src = url;
  document.getElementById("e2e-media").append(img);
`;

describe("media in the window", () => {
  let app;
  let source;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
        source = await videoWithSound(join(data, "..", "recordings", "talk.mp4"), 20);
      },
    });
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  async function mediaBase() {
    return app.browser.execute(() => window.__TOLVO__.mediaBase);
  }

  async function play(path, label) {
    const played = await app.inPage(PLAY, mediaUrl(await mediaBase(), path), label);
    assert.equal(played.error, undefined, `${label} did not play: ${JSON.stringify(played)}\n${app.log()}`);
    return played;
  }

  test("an imported video plays from original and playback copy, and its sheet shows", async () => {
    await app.value("set_safe_mode", { on: true });
    const project = await app.value("create_project", { name: "Media", sourcePath: source });
    const id = project.id ?? project;
    await app.value("import_media_file", { id, path: source });
    const [item] = await app.value("list_project_media", { id });
    assert.equal(item.kind, "video");
    assert.ok(item.proxy_path && item.thumbnails_path, JSON.stringify(item));

    const original = await play(item.path, "original");
    assert.equal(original.width, 640);
    const proxy = await play(item.proxy_path, "playback copy");
    assert.equal(proxy.width, 640);
    assert.ok(Math.abs(proxy.duration - original.duration) < 0.2, `${proxy.duration} against ${original.duration}`);

    const sheet = await app.inPage(SHOW_PICTURE, mediaUrl(await mediaBase(), item.thumbnails_path));
    assert.equal(sheet.error, undefined, `the sheet did not show\n${app.log()}`);
    assert.equal(sheet.width, 160 * item.thumbnail_columns);
  });

  test("a library item plays through its preview path", async () => {
    const added = await app.value("offline_import_library", { path: source });
    const asset = added.id ?? added.asset?.id;
    assert.ok(asset, JSON.stringify(added));
    const path = await app.value("preview_account_media", { asset, name: "talk.mp4" });
    await play(path, "library preview");
    await app.screenshot("project-media");
  });
});
