// How the clip editor's preview plays a 60-second clip at "Preview: sharp when paused": the time
// from pressing Space to the playhead moving, and the recording's frames the canvas paints each
// second while playing (against the clip's frame rate), beside the page's own animation frames
// per second (what painting can reach on this machine) and the frames the video presents per second.
// A frame painted is counted once by the media time of the frame the element presented last
// (WebKitGTK moves a playing element's currentTime in steps of about 100 ms, so it cannot tell
// frames apart).
//
//   scripts/build --for-run && node bench/editor_playback.mjs [plays] [seconds played]
import { join } from "node:path";
import { startApp, stopDesktop } from "../tests/e2e/harness.mjs";
import { editorOptions, makeEditorProject, makeEditorRecording, openClip, prepareModels, RECORDING } from "../tests/e2e/editor.mjs";

const PLAYS = Number(process.argv[2] ?? 5);
const SECONDS = Number(process.argv[3] ?? 4);
const WAIT = { timeout: 120_000, interval: 50 };
const CLIP_SECONDS = 60;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

// Watches, in the page, Space going down, the playhead's text changing after it, each frame the
// decks present, and every frame of a video drawn on the preview canvas (one picture may be drawn
// more than once: each distinct frame counts once).
const WATCH = `
  const canvas = document.querySelector('[data-testid="preview-canvas"]');
  const time = document.querySelector('[data-testid="transport-time"]');
  const watch = (window.__playbackBench ??= { drawn: new Set(), down: null, moved: null, from: null, presented: 0, shown: new Map() });
  if (!watch.installed) {
    watch.installed = true;
    document.addEventListener("keydown", (e) => {
      if (e.code === "Space" && watch.down === null) { watch.down = performance.now(); watch.from = time.textContent; }
    }, true);
    new MutationObserver(() => {
      if (watch.down !== null && watch.moved === null && time.textContent !== watch.from) watch.moved = performance.now();
    }).observe(time, { subtree: true, childList: true, characterData: true });
    document.querySelectorAll('[data-testid="preview-deck"]').forEach((deck, i) => {
      const onFrame = (_now, meta) => {
        watch.shown.set(deck, i + ":" + meta.mediaTime);
        if (watch.moved !== null) watch.presented += 1;
        deck.requestVideoFrameCallback(onFrame);
      };
      deck.requestVideoFrameCallback?.(onFrame);
    });
    const ctx = canvas.getContext("2d");
    const draw = ctx.drawImage;
    ctx.drawImage = function (image, ...rest) {
      if (image instanceof HTMLVideoElement && watch.moved !== null) watch.drawn.add(watch.shown.get(image) ?? image.currentTime);
      return draw.call(this, image, ...rest);
    };
  }
  watch.drawn.clear();
  watch.down = null;
  watch.moved = null;
  watch.ticks = 0;
  watch.presented = 0;
  const tick = () => {
    if (watch.moved !== null) watch.ticks += 1;
    watch.tick = requestAnimationFrame(tick);
  };
  cancelAnimationFrame(watch.tick);
  watch.tick = requestAnimationFrame(tick);
`;

async function playOnce(app) {
  await app.browser.$('button[aria-label="Back to the start"]').click();
  await app.browser.execute(WATCH);
  await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  await app.browser.keys(" ");
  await app.browser.waitUntil(() => app.browser.execute(() => window.__playbackBench.moved !== null), {
    ...WAIT,
    timeoutMsg: "Space never moved the playhead",
  });
  await new Promise((done) => setTimeout(done, SECONDS * 1000));
  const seen = await app.browser.execute(() => {
    const w = window.__playbackBench;
    return { latency: w.moved - w.down, frames: w.drawn.size, ticks: w.ticks, presented: w.presented, ms: performance.now() - w.moved };
  });
  await app.browser.keys(" ");
  await app.browser.waitUntil(async () => (await app.browser.$('button[aria-label="Play"]').isExisting()), WAIT);
  return {
    latency: seen.latency,
    fps: (seen.frames * 1000) / seen.ms,
    ticks: (seen.ticks * 1000) / seen.ms,
    presented: (seen.presented * 1000) / seen.ms,
  };
}

const app = await startApp({ prepare: prepareModels });
try {
  const recording = await makeEditorRecording(join(app.home, "talk-60.mkv"), CLIP_SECONDS);
  const { id } = await makeEditorProject(app, recording, {
    name: "Bench playback",
    options: { ...(await editorOptions(CLIP_SECONDS)), clip_length: "full" },
  });
  await openClip(app, id);
  await app.browser.$('[data-testid="preview-canvas"]').waitForDisplayed(WAIT);
  await app.browser.waitUntil(
    () => app.browser.execute(() => (document.querySelector('[data-testid="preview-deck"]')?.readyState ?? 0) >= 3),
    { ...WAIT, timeoutMsg: "the recording never loaded" },
  );
  // The first play resumes the sound and warms the decks; it is not counted.
  await playOnce(app);
  const rows = [];
  for (let i = 0; i < PLAYS; i++) rows.push(await playOnce(app));
  const latency = median(rows.map((r) => r.latency));
  const fps = median(rows.map((r) => r.fps));
  const share = fps / RECORDING.fps;
  console.log(`\n60 s clip at ${RECORDING.fps} fps, "sharp when paused": medians over ${PLAYS} plays of ${SECONDS} s\n`);
  console.log(`Space → moving playhead  ${latency.toFixed(1).padStart(7)} ms   (target ≤ 200 ms: ${latency <= 200 ? "meets" : "misses"})`);
  console.log(
    `frames painted          ${fps.toFixed(1).padStart(7)} /s   (${(share * 100).toFixed(0)} % of the clip's rate; target ≥ 80 %: ${share >= 0.8 ? "meets" : "misses"})`,
  );
  console.log(`the page's animation frames: ${median(rows.map((r) => r.ticks)).toFixed(1)} /s`);
  console.log(`frames the decks presented: ${median(rows.map((r) => r.presented)).toFixed(1)} /s`);
  console.log(`each play: ${rows.map((r) => `${r.latency.toFixed(0)} ms / ${r.fps.toFixed(1)} fps`).join(", ")}`);
} finally {
  await app.close();
  await stopDesktop();
}
