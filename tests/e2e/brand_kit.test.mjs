// A brand kit's files in the real window: the saved kit's logo and the prepared logo show at their
// natural size in <img> elements and the prepared music plays in an <audio> element, every one
// through the page's file URL.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { patience, startApp, stopDesktop } from "./harness.mjs";

const run = promisify(execFile);

// The page's local_file_url: the media base, then the path's UTF-8 bytes with all but
// A-Z a-z 0-9 - . _ ~ / written as %XX.
function fileUrl(base, path) {
  let out = "";
  for (const byte of new TextEncoder().encode(path)) {
    const char = String.fromCharCode(byte);
    out += byte < 0x80 && /^[A-Za-z0-9\-._~/]$/.test(char) ? char : "%" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  return base + out;
}

async function ffmpeg(...args) {
  await run("ffmpeg", ["-nostdin", "-v", "error", "-y", ...args]);
}

// A panel over the page with the two logos at natural size and the music in a player; answers
// each picture's natural size and the player's state once its time has moved. The whole file is
// served at once; past that, how far playback gets on a starved machine with no sound device is
// up to the web view's player (it has been seen to halt a few tenths of a second in).
const SHOW = `
  const [saved, prepared, music, done] = arguments;
  const panel = document.createElement("section");
  panel.id = "e2e-brand-kit";
  panel.style.cssText = "position:fixed;inset:24px;z-index:99999;background:#fff;color:#111;padding:24px;" +
    "font:16px sans-serif;display:flex;flex-direction:column;gap:16px;align-items:flex-start";
  panel.innerHTML = "<h2 style='margin:0'>Brand kit files</h2>";
  const row = document.createElement("div");
  row.style.cssText = "display:flex;gap:24px;align-items:flex-end";
  panel.append(row);
  document.body.append(panel);
  const result = {};
  let waiting = 3;
  const finish = () => { if (--waiting === 0) done(result); };
  for (const [label, url] of [["saved", saved], ["prepared", prepared]]) {
    const figure = document.createElement("figure");
    figure.style.margin = "0";
    const img = document.createElement("img");
    img.alt = label + " logo";
    img.onload = () => { result[label] = { width: img.naturalWidth, height: img.naturalHeight, shown: img.width }; finish(); };
    img.onerror = () => { result[label] = { error: true }; finish(); };
    img.src = url;
    const caption = document.createElement("figcaption");
    caption.textContent = label === "saved" ? "Saved kit logo" : "Prepared logo";
    figure.append(img, caption);
    row.append(figure);
  }
  const audio = document.createElement("audio");
  audio.controls = true;
  audio.muted = true;
  audio.addEventListener("timeupdate", () => {
    if (audio.currentTime > 0 && !result.music) {
      audio.pause();
      result.music = { duration: audio.duration, at: audio.currentTime };
      finish();
    }
  });
  audio.addEventListener("error", () => { result.music = { error: audio.error && audio.error.code }; finish(); });
  audio.src = music;
  const label = document.createElement("p");
  label.style.margin = "0";
  label.textContent = "Prepared music";
  panel.append(label, audio);
  const state = () => ({ readyState: audio.readyState, networkState: audio.networkState, paused: audio.paused,
    at: audio.currentTime, duration: audio.duration });
  let refused = null;
  const play = () => audio.play().catch((e) => { refused = String(e); });
  play();
  // A player that has not moved after a few seconds is asked once more; one still stuck after
  // that answers its state instead of running the script into its time limit.
  setTimeout(() => { if (!result.music) play(); }, ${patience(6000)});
  setTimeout(() => {
    if (!result.music) { result.music = { stuck: { ...state(), refused } }; finish(); }
  }, ${patience(15000)});
`;

describe("a brand kit's files in the window", () => {
  let app, logo, music;

  before(async () => {
    app = await startApp({
      prepare: async (data) => {
        const inputs = join(data, "..", "inputs");
        await mkdir(inputs, { recursive: true });
        logo = join(inputs, "studio logo.png");
        music = join(inputs, "theme.m4a");
        await ffmpeg("-f", "lavfi", "-i", "testsrc=size=200x120:rate=1", "-frames:v", "1", logo);
        await ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:a", "aac", music);
      },
    });
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the saved and prepared logo show and the prepared music plays", async () => {
    const kit = await app.value("save_brand_kit", { kit: null, fields: { name: "Studio" }, logo, music });
    assert.equal(kit.has_music, true);
    const files = [
      { collection: "logo", uuid: kit.logo_uuid, name: kit.logo_name },
      ["music", kit.music_uuid, kit.music_name],
    ];
    const prepared = await app.value("prepare_brand_kit", { kit: kit.id, files });
    assert.equal(prepared.logo, join(app.dataDir, "brand", String(kit.id), kit.logo_uuid, "studio logo.png"));
    assert.deepEqual(await readFile(prepared.music), await readFile(music));
    assert.deepEqual(await app.value("prepare_brand_kit", { kit: kit.id, files }), prepared);

    const base = await app.browser.execute(() => window.__TOLVO__.mediaBase);
    const shown = await app.inPage(SHOW, fileUrl(base, kit.logo_url), fileUrl(base, prepared.logo), fileUrl(base, prepared.music));
    const log = app.log();
    assert.deepEqual(shown.saved, { width: 200, height: 120, shown: 200 }, `the saved logo: ${JSON.stringify(shown)}\n${log}`);
    assert.deepEqual(shown.prepared, { width: 200, height: 120, shown: 200 }, `the prepared logo: ${JSON.stringify(shown)}`);
    assert.equal(shown.music.error, undefined, `the music did not play: ${JSON.stringify(shown)}\n${log}`);
    assert.equal(shown.music.stuck, undefined, `the music never got going: ${JSON.stringify(shown)}\n${app.log()}`);
    assert.ok(Math.abs(shown.music.duration - 3) < 0.1, `music of ${shown.music.duration} s`);
    await app.screenshot("brand-kit-files");
  });
});
