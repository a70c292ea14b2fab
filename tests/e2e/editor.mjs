// What every editor test file shares: a short recording with a moving square, a tone and spoken
// words as subtitle cues; one project made from it through the back end; and opening its clip from
// the project screen as a user would.
import { execFile } from "node:child_process";
import { cp, mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { binDir, startApp, patience } from "./harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const run = promisify(execFile);
export const WAIT = { timeout: patience(30_000), interval: 100 };

export const RECORDING = { width: 640, height: 360, fps: 25, seconds: 20, square: 80 };

/** Where the square's left edge is at t seconds: the same expression that drew it. */
export const squareX = (t) => 40 + 20 * t;
export const SQUARE_Y = 140;

/** The spoken cues: a sentence every 3.5 s with a pause after it, so there are pauses to tidy. */
export const CUES = [
  [500, 2600, "We planted flowers in the garden."],
  [4000, 6100, "The garden grows near the old castle."],
  [7500, 9400, "Um, flowers need water every day."],
  [11000, 13100, "So we carry it from the river."],
  [14500, 16600, "Like, the castle has a fountain."],
  [17600, 19500, "That is all for today."],
];

const srtTime = (ms) => {
  const pad = (n, w = 2) => String(n).padStart(w, "0");
  return `${pad(Math.floor(ms / 3_600_000))}:${pad(Math.floor(ms / 60_000) % 60)}:${pad(Math.floor(ms / 1000) % 60)},${pad(ms % 1000, 3)}`;
};

/**
 * Makes the recording: a white square moving right over a dark picture with a frame counter, and a
 * tone that is loud while a cue is spoken. Matroska with H.264, FLAC and a WebVTT subtitle stream:
 * WebKitGTK refuses an MP4 carrying mov_text (media error 4), and FLAC has no priming delay, so the
 * cues keep their exact times. The file takes the extension .mkv; answers its path.
 */
export async function makeEditorRecording(wanted, seconds = RECORDING.seconds) {
  const path = wanted.replace(/\.[^./]*$/, "") + ".mkv";
  await mkdir(dirname(path), { recursive: true });
  const cues = CUES.filter(([start]) => start < seconds * 1000);
  const srt = path.replace(/\.mkv$/, "") + ".srt";
  await writeFile(srt, cues.map(([s, e, text], i) => `${i + 1}\n${srtTime(s)} --> ${srtTime(Math.min(e, seconds * 1000))}\n${text}\n`).join("\n"));
  const loud = cues.map(([s, e]) => `between(t,${s / 1000},${e / 1000})`).join("+");
  const { width, height, fps, square } = RECORDING;
  await run("ffmpeg", [
    "-nostdin", "-v", "error", "-y",
    "-f", "lavfi", "-i", `color=c=0x203040:s=${width}x${height}:r=${fps}:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=330:sample_rate=44100:duration=${seconds}`,
    "-i", srt,
    "-filter_complex",
    `color=c=white:s=${square}x${square}:r=${fps}[sq];[0:v][sq]overlay=x='40+20*t':y=${SQUARE_Y}:shortest=1,` +
      `drawtext=text='%{n}':x=8:y=8:fontsize=24:fontcolor=yellow[v];` +
      `[1:a]volume='if(${loud},1,0.03)':eval=frame[a]`,
    "-map", "[v]", "-map", "[a]", "-map", "2:s",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "flac", "-c:s", "webvtt",
    "-metadata:s:s:0", "language=eng", "-t", String(seconds), path,
  ]);
  return path;
}

/** Copies the engine's models into a fresh data folder (call from startApp's prepare). */
export async function prepareModels(data) {
  await cp(join(binDir, "tolvo-models"), join(data, "models"), { recursive: true });
}

/** The options of the shared project: one 9:16 clip over the whole recording, words on. */
export async function editorOptions(seconds = RECORDING.seconds) {
  const { options } = JSON.parse(await readFile(join(root, "testdata/project_full.json"), "utf8"));
  return {
    ...options,
    aspect_ratios: ["9:16"], clip_count: 1, clip_ranges: [{ start_ms: 0, end_ms: seconds * 1000 }],
    transcribe: true, captions: true, describe_clips: false, translate: [], preview: false,
    brand_kit_id: null, brand_highlight: null, brand_uppercase: null, brand_scale: null, brand_logo_opacity: null,
    allowed_layouts: [], subject_tracking: false, layout: "auto",
  };
}

/** Makes the project through the back end and waits for its run; answers {id, rank, project}. */
export async function makeEditorProject(app, recording, { name = "Garden talk", options } = {}) {
  const created = await app.value("create_project", { name, sourcePath: recording, options: options ?? (await editorOptions()) });
  const id = created.id ?? created;
  const project = await app.eventAfterWork("job:finished", (p) => p.id === id, "job:progress");
  if (project.job?.state !== "completed") throw new Error(`the project ended ${project.job?.state}: ${JSON.stringify(project.job)}`);
  return { id, rank: project.clips[0].rank, project };
}

/** Opens the project from the projects list, then its clip from the project screen. */
export async function openClip(app, id) {
  const shell = app.byTestId("main-shell");
  const routeIs = (name) =>
    shell.waitUntil(async () => (await shell.getAttribute("data-route")) === name, { ...WAIT, timeoutMsg: `never reached ${name}` });
  const projects = app.byTestId("nav-projects");
  await projects.waitForClickable(WAIT);
  await projects.click();
  const open = app.browser.$(`[data-testid="project-row"][data-id="${id}"] button`);
  await open.waitForClickable(WAIT);
  await open.click();
  await routeIs("project");
  const edit = app.browser.$('button[aria-label="Edit this clip"]');
  await edit.waitForClickable(WAIT);
  await edit.click();
  await routeIs("editor");
}

/** A marker and a line of text along the bottom of the clip, away from the middle of the canvas. */
export async function addLineAndMarker(app, { id, rank }) {
  const { revision } = await app.value("clip_spec", { id, rank });
  const line = {
    kind: "text", path: "", text: "Along the bottom", size: 0.04, color: "#ffffff", area: { x: 0.1, y: 0.86, width: 0.8, height: 0.08 },
    from_ms: 0, start_ms: 0, end_ms: 20_000, placement: "rect", corner: null, scale: null, opacity: 1, look: null,
  };
  const marker = { at_ms: 1_000, duration_ms: 0, name: "Look here", description: "", category: "review" };
  await app.value("edit_clip", { id, rank, change: { overlays: [line], markers: [marker], edited_at_ms: Date.now(), base_revision: revision } });
}

/**
 * Starts the application on a fresh data folder (with `env` added to its environment), makes the
 * shared project and opens its clip (after `beforeOpen(app, {id, rank})`, if given), waiting until
 * `ready` shows.
 */
export async function startEditor({ beforeOpen, open = true, ready = ".editor", env } = {}) {
  let recording;
  const app = await startApp({
    env,
    prepare: async (data) => {
      await prepareModels(data);
      recording = await makeEditorRecording(join(data, "..", "talk.mp4"));
    },
  });
  const { id, rank } = await makeEditorProject(app, recording);
  await beforeOpen?.(app, { id, rank });
  if (open) {
    await openClip(app, id);
    await app.browser.$(ready).waitForDisplayed(WAIT);
  }
  return { app, id, rank, recording };
}

const TALK = ["we", "walked", "along", "the", "river", "past", "an", "old", "mill", "and", "talked", "about",
  "gardens", "castles", "water", "flowers", "every", "day", "near", "town"];

/**
 * Makes a long, small recording with a cue of five words every `every` ms (a sine tone and a plain
 * picture at a low frame rate, so that ffmpeg makes even half an hour quickly).
 */
export async function makeTalkRecording(path, seconds, { width = 320, height = 180, fps = 10, every = 1800 } = {}) {
  await mkdir(dirname(path), { recursive: true });
  const lines = [];
  for (let start = 200, n = 0; start + 1500 <= seconds * 1000; start += every, n++) {
    const words = Array.from({ length: 5 }, (_, i) => TALK[(n * 7 + i * 3) % TALK.length]).join(" ");
    lines.push(`${n + 1}\n${srtTime(start)} --> ${srtTime(start + 1500)}\n${words}.\n`);
  }
  const srt = path.replace(/\.mp4$/, "") + ".srt";
  await writeFile(srt, lines.join("\n"));
  await run("ffmpeg", [
    "-nostdin", "-v", "error", "-y",
    "-f", "lavfi", "-i", `color=c=0x203040:s=${width}x${height}:r=${fps}:d=${seconds}`,
    "-f", "lavfi", "-i", `sine=frequency=330:sample_rate=22050:duration=${seconds}`,
    "-i", srt,
    "-map", "0:v", "-map", "1:a", "-map", "2:s",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "flac", "-c:s", "webvtt",
    "-metadata:s:s:0", "language=eng", "-t", String(seconds), path,
  ]);
  return { path, cues: lines.length };
}

/** Selects the Video row's first piece and gives it a layout of its own through the cut bar. */
export async function layOutFirstCut(app, layout) {
  await app.browser.$('[data-row="video"] [data-timeline-item] .edtl-label').click();
  const framing = app.browser.$("//span[@aria-label='How this clip is framed']//button[normalize-space()='Layout']");
  await framing.waitForClickable(WAIT);
  await framing.click();
  const select = app.browser.$('select[aria-label="Layout for this clip"]');
  await select.waitForEnabled(WAIT);
  await select.selectByAttribute("value", layout);
}

/**
 * What sticks out sideways of the open tool's panel (a sheet in a narrow window): its scroll and
 * client widths, up to six elements past its right edge, and whether the page itself scrolls
 * sideways. Null when no panel is open.
 */
export function panelSideways(app) {
  return app.browser.execute(() => {
    const panel = document.querySelector(".editor-sheet, .editor-tool-panel");
    if (!panel) return null;
    const edge = panel.getBoundingClientRect().right;
    const out = [...panel.querySelectorAll("*")]
      .filter((e) => e.getBoundingClientRect().right > edge + 1)
      .slice(0, 6)
      .map((e) => `${e.tagName.toLowerCase()}.${String(e.className).split(" ").join(".")} "${(e.textContent ?? "").slice(0, 30)}" ${Math.round(e.getBoundingClientRect().right - edge)}px`);
    const page = document.scrollingElement;
    return { scrollWidth: panel.scrollWidth, clientWidth: panel.clientWidth, out, page: page.scrollWidth > page.clientWidth + 1 };
  });
}
