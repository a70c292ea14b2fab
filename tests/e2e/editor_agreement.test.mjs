// The rendered file agrees with the editor's preview. One clip document holds one of each: the text
// presets (Quote, Lower third, Call to action, Title card), a plain and a heavy line, a 4:1 watermark in each corner, captions with letter spacing
// that wrap and pop in, a picture-in-picture b-roll and a hand zoom; each shows alone at its own
// moment over a still picture. At each moment the canvas (in both themes) and the render's frame
// are compared element by element: the element's box is found by difference from the moment
// without it, and must sit within 1 % of the frame, be within 3 % of the size and hold as many
// lines. The side-by-side pictures go to build/e2e-screenshots/agreement/.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { patience, screenshotDir, startApp, stopDesktop } from "./harness.mjs";
import { editorOptions, makeEditorProject, openClip, prepareModels, WAIT } from "./editor.mjs";

const run = promisify(execFile);
const SECONDS = 12;
const SOURCE = { width: 1280, height: 720 };
const CUE = [6000, 7900, "Remarkably wonderful letters"];
const shots = join(screenshotDir, "agreement");

/** A still picture (a dark red square on blue-grey), a quiet tone and one subtitle cue for the captions. */
async function makeRecording(path) {
  const srt = path.replace(/\.mkv$/, ".srt");
  await writeFile(srt, `1\n00:00:06,000 --> 00:00:07,900\n${CUE[2]}\n`);
  await run("ffmpeg", [
    "-nostdin", "-v", "error", "-y",
    "-f", "lavfi", "-i", `color=c=0x305070:s=${SOURCE.width}x${SOURCE.height}:r=25:d=${SECONDS}`,
    "-f", "lavfi", "-i", `sine=frequency=330:sample_rate=44100:duration=${SECONDS}`,
    "-i", srt,
    "-filter_complex", "[0:v]drawbox=x=580:y=300:w=120:h=120:color=0xa02020:t=fill[v];[1:a]volume=0.3[a]",
    "-map", "[v]", "-map", "[a]", "-map", "2:s",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "flac", "-c:s", "webvtt",
    "-metadata:s:s:0", "language=eng", path,
  ]);
  return path;
}

const text = (startMs, body, size, colour, area, look) => ({
  kind: "text", path: "", text: body, size, color: colour, area, from_ms: 0, start_ms: startMs, end_ms: startMs + 1000,
  placement: "rect", corner: null, scale: null, opacity: 1,
  look: { bold: false, uppercase: false, background: null, outline: null, shadow: false, typeface: "inter", align: "center", tracking: 0, ...look },
});
const picture = (kind, path, startMs, more) => ({
  kind, path, text: null, size: null, color: null, area: null, from_ms: 0, start_ms: startMs, end_ms: startMs + 1000,
  placement: "fill", corner: null, scale: null, opacity: 1, look: null, ...more,
});

// The page's presets (frontend/src/editor/overlays/lines.ts), its plain line and a heavy one.
const LINES = [
  ["quote", text(0, "“A line worth repeating”", 0.05, "#ffffff", { x: 0.1, y: 0.16, width: 0.8, height: 0.12 }, { shadow: true })],
  ["lower third", text(1000, "Name Surname · What they do", 0.034, "#ffffff", { x: 0.06, y: 0.7, width: 0.62, height: 0.07 }, { bold: true, background: "#000000b3", outline: "none" })],
  ["call to action", text(2000, "Follow for part two", 0.042, "#000000", { x: 0.15, y: 0.78, width: 0.7, height: 0.07 }, { bold: true, background: "#ffd60aff", outline: "none" })],
  ["plain", text(3000, "Say something", 0.06, "#ffffff", { x: 0.1, y: 0.35, width: 0.8, height: 0.14 }, {})],
  ["heavy", text(4000, "Say something", 0.06, "#ffffff", { x: 0.1, y: 0.35, width: 0.8, height: 0.14 }, { bold: true })],
  ["title card", text(9000, "The title", 0.07, "#ffffff", { x: 0.08, y: 0.4, width: 0.84, height: 0.14 }, { bold: true, uppercase: true, shadow: true })],
];
const CORNERS = ["top_left", "top_right", "bottom_left", "bottom_right"];
// Where each element is looked for, as fractions of the frame.
const WHOLE = { x: 0, y: 0, width: 1, height: 1 };
const QUARTER = {
  top_left: { x: 0, y: 0, width: 0.5, height: 0.5 },
  top_right: { x: 0.5, y: 0, width: 0.5, height: 0.5 },
  bottom_left: { x: 0, y: 0.5, width: 0.5, height: 0.5 },
  bottom_right: { x: 0.5, y: 0.5, width: 0.5, height: 0.5 },
};

/** Raw RGB of a picture file's region (pixels), through ImageMagick. */
async function pixelsOf(file, crop) {
  const args = [file];
  if (crop) args.push("-crop", `${crop.width}x${crop.height}+${crop.x}+${crop.y}`, "+repage");
  const { stdout } = await run("convert", [...args, "-depth", "8", "rgb:-"], { encoding: "buffer", maxBuffer: 64 << 20 });
  return { width: crop.width, height: crop.height, rgb: stdout };
}

/** Whether two pictures of one size differ in fewer than one pixel in a thousand. */
function alike(a, b) {
  let differing = 0;
  for (let i = 0; i < a.rgb.length; i += 3)
    if (Math.max(Math.abs(a.rgb[i] - b.rgb[i]), Math.abs(a.rgb[i + 1] - b.rgb[i + 1]), Math.abs(a.rgb[i + 2] - b.rgb[i + 2])) > 60) differing++;
  return a.rgb.length === b.rgb.length && differing * 1000 < a.rgb.length / 3;
}

/** The render's frame at `ms`, as RGB, saved beside for the side-by-side picture. */
async function renderFrame(video, ms, size, png) {
  await run("ffmpeg", ["-nostdin", "-v", "error", "-y", "-ss", (ms / 1000).toFixed(3), "-i", video, "-frames:v", "1", png]);
  return pixelsOf(png, { x: 0, y: 0, ...size });
}

/**
 * The box (fractions of the frame) of the pixels that differ from `bare` inside `region`, and how many
 * bands of rows they fill; null when nothing differs. `keep` picks pixels by colour instead.
 */
function boxOf(shot, bare, region, keep) {
  const { width, height } = shot;
  const x0 = Math.floor(region.x * width), x1 = Math.ceil((region.x + region.width) * width);
  const y0 = Math.floor(region.y * height), y1 = Math.ceil((region.y + region.height) * height);
  let box = null;
  const rows = [];
  for (let y = y0; y < y1; y++) {
    let any = false;
    for (let x = x0; x < x1; x++) {
      const i = (y * width + x) * 3;
      const pixel = [shot.rgb[i], shot.rgb[i + 1], shot.rgb[i + 2]];
      const differs = keep ? keep(pixel) : Math.max(...pixel.map((v, c) => Math.abs(v - bare.rgb[i + c]))) > 60;
      if (!differs) continue;
      any = true;
      box = box ? { x0: Math.min(box.x0, x), x1: Math.max(box.x1, x), y0: Math.min(box.y0, y), y1: Math.max(box.y1, y) } : { x0: x, x1: x, y0: y, y1: y };
    }
    if (any) rows.push(y);
  }
  if (!box) return null;
  // Rows more than a tenth of the font's usual gap apart start a new band (a new line of text).
  const gap = Math.max(2, Math.round(height * 0.004));
  const bands = rows.filter((y, i) => i === 0 || y - rows[i - 1] > gap).length;
  return { x: box.x0 / width, y: box.y0 / height, width: (box.x1 - box.x0 + 1) / width, height: (box.y1 - box.y0 + 1) / height, bands };
}

describe("the rendered file agrees with the preview", () => {
  let app, id, rank, rendered, frame;
  const moments = [];

  before(async () => {
    let recording;
    app = await startApp({
      prepare: async (data) => {
        await prepareModels(data);
        recording = await makeRecording(join(data, "..", "still.mkv"));
      },
    });
    ({ id, rank } = await makeEditorProject(app, recording, { name: "Agreement", options: await editorOptions(SECONDS) }));

    const logo = join(app.dataDir, "..", "logo.png");
    await run("convert", ["-size", "400x100", "xc:#ff8000", logo]);
    const broll = join(app.dataDir, "..", "b-roll.mp4");
    await run("ffmpeg", [
      "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=0x20c040:s=640x360:r=25:d=2", "-f", "lavfi", "-i", "sine=frequency=1000:duration=2",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", broll,
    ]);
    await app.value("import_media_file", { id, path: logo });
    await app.value("import_media_file", { id, path: broll });
    const media = await app.value("list_project_media", { id });
    const pathOf = (name) => media.find((m) => m.path.endsWith(name)).path;

    const spec = await app.value("clip_spec", { id, rank });
    const words = spec.captions.phrases.flatMap((p) => p.words).filter((w) => w.text);
    assert.ok(words.length >= 3, `the cue's words were not heard: ${JSON.stringify(words)}`);
    const spoken = Math.min(...words.map((w) => w.range.start));
    // Moments on the 25 fps grid, so that the render's frame is the same instant.
    const grid = (ms) => Math.round(ms / 40) * 40;
    const popping = grid(spoken + 120);
    const overlays = [
      ...LINES.map(([, line]) => line),
      ...CORNERS.map((corner) => picture("image", pathOf("logo.png"), 5000, { placement: "corner", corner, scale: 0.3 })),
      picture("video", pathOf("b-roll.mp4"), 8000, { keep_audio: true, framing: { kind: "picture_in_picture", speaker: { x: 0.04, y: 0.04, width: 0.36, height: 0.36 } } }),
    ];
    moments.push(
      ...LINES.map(([name, line]) => ({ name, at: line.start_ms + 480, elements: [{ name, region: WHOLE }] })),
      { name: "watermarks", at: 5480, elements: CORNERS.map((corner) => ({ name: `watermark ${corner}`, region: QUARTER[corner] })) },
      { name: "caption arriving", at: popping, elements: [{ name: "caption popping in", region: WHOLE }] },
      { name: "caption", at: grid(spoken + 800), elements: [{ name: "caption, spaced and wrapped", region: WHOLE }] },
      // The speaker's window: what is not the b-roll's green.
      { name: "picture in picture", at: 8480, elements: [{ name: "speaker's window", region: WHOLE, keep: ([r, g, b]) => !(g > 150 && r < 90 && b < 110) }] },
      // The hand zoom: the square, against the flat blue-grey.
      { name: "zoomed framing", at: 10480, elements: [{ name: "square under the hand zoom", region: WHOLE, keep: ([r, g, b]) => r > 120 && g < 80 && b < 80 }] },
    );
    const { revision } = spec;
    await app.value("edit_clip", {
      id, rank,
      change: {
        overlays,
        caption_look: { tracking: 0.06, animation: "pop_in", words_per_caption: 8 },
        framing: { zoom: 1.5, keyframes: [{ source_ms: 0, x: 0.5, y: 0.5 }] },
        // A marker at each moment: pressing one puts the playhead exactly there.
        markers: [...moments, { name: "bare", at: 11480 }].map((m) => ({ at_ms: m.at, duration_ms: 0, name: m.name, description: "", category: "review" })),
        edited_at_ms: Date.now(), base_revision: revision,
      },
    });
    rendered = await app.value("render_clip", { id, rank, preview: false });
    const { stdout } = await run("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "json", rendered]);
    frame = JSON.parse(stdout).streams[0];
    // The largest canvas the screen holds, the timeline at its least with the markers' lane in sight.
    await app.browser.setWindowSize(1440, 960);
    await app.browser.execute(() => localStorage.setItem("tolvo.editor.size.tracks", "160"));
    await openClip(app, id);
    await app.browser.$('[data-testid="preview-canvas"]').waitForDisplayed(WAIT);
    // The canvas's own editing marks are not part of the picture.
    await app.browser.execute(() => {
      const style = document.createElement("style");
      style.textContent = ".preview-caption-handle, .overlays-handle { visibility: hidden !important; }";
      document.head.appendChild(style);
    });
    await mkdir(shots, { recursive: true });
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  /** Puts the playhead on the marker named `name` and waits until the canvas holds that moment. */
  async function goTo(name, at) {
    const marker = app.browser.$(`//button[contains(@class, "edtl-marker") and normalize-space()="${name}"]`);
    await marker.waitForClickable(WAIT);
    await marker.click();
    await app.browser.waitUntil(
      () =>
        app.browser.execute((ms) => {
          if (Number(document.querySelector('[aria-label="Drag the playhead"]')?.getAttribute("aria-valuenow")) !== ms) return false;
          const videos = [...document.querySelectorAll('[data-testid="preview-deck"], [data-testid="overlay-video"]')].filter((v) => v.src);
          const images = [...document.querySelectorAll('[data-testid="overlay-layer"] img')];
          return videos.every((v) => v.readyState >= 2 && !v.seeking) && images.every((i) => i.complete && i.naturalWidth > 0) && document.fonts.status === "loaded";
        }, at),
      { ...WAIT, timeoutMsg: `the canvas never showed ${name}` },
    );
  }

  /** The canvas's picture now, as RGB, with the screenshot it came from. */
  async function canvasShot(file) {
    const rect = await app.browser.execute(() => {
      const r = document.querySelector('[data-testid="preview-box"]').getBoundingClientRect();
      return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };
    });
    // Taken once two shots in a row agree with the picture on show (a busy machine may paint the
    // moment a frame or two late, and a deck still loading its picture says so over a black canvas).
    const loading = () => app.browser.execute(() => document.querySelector('[data-testid="preview-loading"]') !== null);
    let pixels = null;
    for (const until = Date.now() + patience(20_000); ; ) {
      const before = await loading();
      const shot = await app.screenshot(`agreement/${file}`);
      const again = await pixelsOf(shot, rect);
      const shown = !before && !(await loading());
      if (shown && pixels && alike(pixels, again)) return { pixels: again, shot, rect };
      assert.ok(Date.now() < until, `the canvas never stood still with its picture on show for ${file}`);
      pixels = shown ? again : null;
    }
  }

  test("the render is the asked size whatever the hand zoom", () => {
    assert.deepEqual({ width: frame.width, height: frame.height }, { width: 404, height: 720 });
  });

  test("every element sits in the file where each theme's preview draws it, at its size, in as many lines", async () => {
    const renderBare = await renderFrame(rendered, 11480, frame, join(shots, "render-bare.png"));
    const faults = [];
    const figures = [];
    for (const theme of ["dark", "light"]) {
      await app.browser.execute((v) => {
        localStorage.setItem("appearance", v);
        document.documentElement.classList.toggle("dark", v === "dark");
      }, theme);
      await goTo("bare", 11480);
      const canvasBare = (await canvasShot(`canvas-bare-${theme}`)).pixels;
      for (const moment of moments) {
        await goTo(moment.name, moment.at);
        const slug = moment.name.replace(/[^a-z]+/g, "-");
        const canvas = await canvasShot(`canvas-${slug}-${theme}`);
        const renderPng = join(shots, `render-${slug}.png`);
        const file = await renderFrame(rendered, moment.at, frame, renderPng);
        // Side by side: the canvas, then the file at the canvas's height.
        await run("convert", [canvas.shot, "-crop", `${canvas.rect.width}x${canvas.rect.height}+${canvas.rect.x}+${canvas.rect.y}`, "+repage",
          "(", renderPng, "-resize", `x${canvas.rect.height}`, ")", "+append", join(shots, `${slug}-${theme}.png`)]);
        for (const element of moment.elements) {
          const seen = boxOf(canvas.pixels, canvasBare, element.region, element.keep);
          const drawn = boxOf(file, renderBare, element.region, element.keep);
          if (!seen || !drawn) {
            faults.push(`${element.name} (${theme}): ${seen ? "" : "not on the canvas "}${drawn ? "" : "not in the file"}`);
            continue;
          }
          const shown = (b) => `${["x", "y", "width", "height"].map((k) => `${k} ${b[k].toFixed(3)}`).join(", ")}`;
          const off = Math.max(Math.abs(seen.x - drawn.x), Math.abs(seen.y - drawn.y));
          const size = Math.max(Math.abs(drawn.width / seen.width - 1), Math.abs(drawn.height / seen.height - 1));
          figures.push(`${element.name} (${theme}): off ${(off * 100).toFixed(2)} %, size ${(size * 100).toFixed(2)} %, lines ${seen.bands}/${drawn.bands}`);
          if (off > 0.01) faults.push(`${element.name} (${theme}) sits ${(off * 100).toFixed(2)} % of the frame away: canvas ${shown(seen)}, file ${shown(drawn)}`);
          // Within 3 %, or within 2 of the file's pixels, where 3 % of a small element is less than
          // the boxes' own rounding.
          const apart = (k, pixels) => Math.abs(drawn[k] / seen[k] - 1) > 0.03 && Math.abs(drawn[k] - seen[k]) * pixels > 2;
          if (apart("width", frame.width) || apart("height", frame.height)) faults.push(`${element.name} (${theme}) is ${(size * 100).toFixed(2)} % off in size: canvas ${shown(seen)}, file ${shown(drawn)}`);
          if (seen.bands !== drawn.bands) faults.push(`${element.name} (${theme}) has ${seen.bands} lines on the canvas and ${drawn.bands} in the file`);
        }
      }
    }
    await writeFile(join(shots, "figures.txt"), figures.join("\n") + "\n");
    assert.deepEqual(faults, []);
  });
});
