// How fast the clip editor opens and answers on a short and a long clip: from the page's own User
// Timing marks, reading the clip, document to first painted frame, the last edit to "Saved" and
// each keystroke in the command palette to its filtered rows in the page; measured in the page
// here, a word corrected in the transcript (Enter) to the painted frame that shows the new word,
// and the frames painted per second while the clip's end is trimmed by a scripted drag.
//
//   scripts/build --for-run && node bench/editor_view.mjs [opens] [edits per open] [--only short|long]
// (--only makes and measures one of the two clips; the comparisons with the short clip need both).
// The machine's load (1-minute average over its cores) is stated before and after the runs, since the
// figures are only as good as the machine was quiet.
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { startApp, stopDesktop } from "../tests/e2e/harness.mjs";
import { editorOptions, makeEditorProject, makeTalkRecording, openClip, prepareModels } from "../tests/e2e/editor.mjs";

const flag = process.argv.indexOf("--only");
const ONLY = flag >= 0 ? process.argv[flag + 1] : null;
const numbers = process.argv.slice(2).filter((a, i, all) => a !== "--only" && all[i - 1] !== "--only");
const OPENS = Number(numbers[0] ?? 3);
const EDITS = Number(numbers[1] ?? 3);
const WAIT = { timeout: 120_000, interval: 50 };
const CLIPS = [
  { name: "60 s", seconds: 60, only: "short" },
  { name: "30 min", seconds: 1800, only: "long" },
].filter((c) => ONLY === null || c.only === ONLY);
if (!CLIPS.length) throw new Error(`--only takes "short" or "long", not ${ONLY}`);
const MEASURES = {
  spec: "tolvo.editor.clip_spec",
  firstPaint: "tolvo.editor.first-paint",
  editSaved: "tolvo.editor.edit-saved",
  paletteKey: "tolvo.editor.palette-key",
};
const PALETTE_QUERY = "split at playhead";

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

async function measuresOf(app, name) {
  return app.browser.execute((n) => performance.getEntriesByName(n, "measure").map((m) => m.duration), name);
}

async function waitMeasures(app, name, count) {
  try {
    await app.browser.waitUntil(async () => (await measuresOf(app, name)).length >= count, WAIT);
  } catch {
    const save = await app.browser.execute(() => {
      const shown = document.querySelector(".editor-save");
      return `${shown?.textContent ?? "no save indicator"} ${shown?.getAttribute("title") ?? ""}`;
    });
    await app.screenshot("bench-editor-view");
    throw new Error(`never measured ${name} ${count} times (save state: ${save})`);
  }
  return measuresOf(app, name);
}

// Corrects the transcript's first word to `text`; answers the time from Enter to the paint after
// the word shows the new text, taken in the page.
async function correctWord(app, text) {
  const key = await app.browser.execute(() => {
    const word = document.querySelector(".transcript-word");
    word?.dispatchEvent(new MouseEvent("dblclick", { bubbles: true }));
    return word?.getAttribute("data-word") ?? null;
  });
  if (key === null) throw new Error("the transcript shows no word to correct");
  const field = app.browser.$('input[aria-label="What the word should say"]');
  await field.waitForDisplayed(WAIT);
  await app.browser.execute(
    (key, text) => {
      const timing = (window.__benchWord = { start: null, ms: null, shown: null, frame: null });
      document.activeElement?.select?.();
      document.activeElement?.addEventListener("keydown", (e) => e.key === "Enter" && (timing.start = performance.now()));
      const shown = () => document.querySelector(`.transcript-word[data-word="${key}"]`)?.textContent === text;
      const observer = new MutationObserver(() => {
        if (timing.start === null || !shown()) return;
        observer.disconnect();
        // The new text is in the page (the script's work is done); the animation frame runs before
        // the page's style, layout and paint; the task queued from it runs after them.
        timing.shown = performance.now() - timing.start;
        requestAnimationFrame(() => {
          timing.frame = performance.now() - timing.start;
          setTimeout(() => (timing.ms = performance.now() - timing.start), 0);
        });
      });
      observer.observe(document.querySelector(".transcript-words") ?? document.body, { subtree: true, childList: true, characterData: true });
    },
    key,
    text,
  );
  await app.browser.keys(text);
  await app.browser.keys("Enter");
  let timing = null;
  await app.browser.waitUntil(async () => (timing = await app.browser.execute(() => (window.__benchWord?.ms == null ? null : window.__benchWord))) !== null, {
    ...WAIT,
    timeoutMsg: `the corrected word "${text}" never showed`,
  });
  return timing;
}

// Drags the end of the Video row's first piece leftwards for two seconds, one pointer move per
// animation frame, and answers the frames painted per second; Escape drops the drag at the end.
const TRIM_DRAG = `const [done] = arguments;
  const grip = document.querySelector('[data-row="video"] [data-timeline-item] .edtl-grip.end');
  if (!grip) return done(null);
  const box = grip.getBoundingClientRect();
  const x0 = box.left + box.width / 2;
  const at = (x) => ({ bubbles: true, cancelable: true, pointerId: 1, pointerType: "mouse", isPrimary: true, button: 0, buttons: 1, clientX: x, clientY: box.top + box.height / 2 });
  grip.dispatchEvent(new PointerEvent("pointerdown", at(x0)));
  const span = 2000;
  let frames = 0;
  let start = null;
  const step = (now) => {
    start ??= now;
    const t = now - start;
    if (t >= span) {
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
      grip.dispatchEvent(new PointerEvent("pointerup", at(x0)));
      return done(frames / (t / 1000));
    }
    frames += 1;
    grip.dispatchEvent(new PointerEvent("pointermove", at(x0 - 300 * (t / span))));
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);`;

async function trimDragFps(app) {
  await app.browser.$('[data-row="video"] [data-timeline-item]').waitForExist(WAIT);
  const fps = await app.inPage(TRIM_DRAG);
  if (typeof fps !== "number") throw new Error("the Video row has no piece to trim");
  return fps;
}

// Types the query into the palette one key at a time, each waited for until its rows are in the page.
async function typeInPalette(app) {
  await app.browser.$("button=Commands").click();
  await app.browser.$('input[aria-label="Search commands"]').waitForDisplayed(WAIT);
  const before = (await measuresOf(app, MEASURES.paletteKey)).length;
  for (let i = 0; i < PALETTE_QUERY.length; i++) {
    await app.browser.keys(PALETTE_QUERY[i]);
    await waitMeasures(app, MEASURES.paletteKey, before + i + 1);
  }
  await app.browser.keys("Escape");
  await app.gone('[data-testid="command-palette"]');
}

async function leave(app) {
  await app.browser.$("button=Back").click();
  await app.byTestId("main-shell").waitUntil(async function () {
    return (await this.getAttribute("data-route")) === "project";
  }, WAIT);
}

async function measureClip(app, id, words) {
  const seen = { spec: [], firstPaint: [], wordPaint: [], wordScript: [], wordWait: [], wordDraw: [], editSaved: [], trimFps: [], paletteKey: [] };
  for (let open = 0; open < OPENS; open++) {
    await app.browser.execute(() => {
      window.__tolvoMarks = true;
      performance.clearMarks();
      performance.clearMeasures();
    });
    await openClip(app, id);
    seen.spec.push(...(await waitMeasures(app, MEASURES.spec, 1)));
    seen.firstPaint.push(...(await waitMeasures(app, MEASURES.firstPaint, 1)));
    for (let edit = 1; edit <= EDITS; edit++) {
      // No letter twice in a row: the driver drops the second of two identical keys.
      const word = await correctWord(app, `Bench${open}x${edit}`);
      seen.wordPaint.push(word.ms);
      seen.wordScript.push(word.shown);
      seen.wordWait.push(word.frame - word.shown);
      seen.wordDraw.push(word.ms - word.frame);
      await waitMeasures(app, MEASURES.editSaved, edit);
    }
    seen.editSaved.push(...(await measuresOf(app, MEASURES.editSaved)));
    seen.trimFps.push(await trimDragFps(app));
    await typeInPalette(app);
    seen.paletteKey.push(...(await measuresOf(app, MEASURES.paletteKey)));
    await leave(app);
  }
  const result = { words };
  for (const [key, values] of Object.entries(seen)) result[key] = median(values);
  return result;
}

const load = () => `load ${loadavg()[0].toFixed(2)} on ${cpus().length} cores`;
const loadBefore = load();
const app = await startApp({ prepare: prepareModels });
try {
  const rows = [];
  for (const clip of CLIPS) {
    const made = await makeTalkRecording(join(app.home, `talk-${clip.seconds}.mkv`), clip.seconds);
    const { id, project } = await makeEditorProject(app, made.path, {
      name: `Bench ${clip.name}`,
      options: { ...(await editorOptions(clip.seconds)), clip_length: "full" },
    });
    const spec = await app.value("clip_spec", { id, rank: project.clips[0].rank });
    const phrases = spec.captions?.phrases ?? [];
    const words = phrases.reduce((n, p) => n + p.words.length, 0);
    rows.push({ clip: clip.name, captions: phrases.length, ...(await measureClip(app, id, words)) });
  }
  const ms = (v) => `${v.toFixed(1)} ms`.padStart(11);
  console.log(`\nMedians over ${OPENS} opens × ${EDITS} word corrections; ${loadBefore} before, ${load()} after\n`);
  console.log("clip     words captions  clip_spec  first paint  word→paint  edit→Saved  trim fps  palette key");
  for (const r of rows) {
    console.log(
      `${r.clip.padEnd(7)}${String(r.words).padStart(6)}${String(r.captions).padStart(9)}${ms(r.spec)}${ms(r.firstPaint)}` +
        `${ms(r.wordPaint)}${ms(r.editSaved)}${r.trimFps.toFixed(1).padStart(10)}${ms(r.paletteKey)}`,
    );
  }
  // Where a correction's time goes: the page's script until the new word is in it, then until the
  // next animation frame, then the style, layout and paint of that frame.
  console.log("\nword correction: Enter → word in the page → next frame → painted (medians)");
  for (const r of rows)
    console.log(`${r.clip.padEnd(7)}${ms(r.wordScript)}${ms(r.wordWait)}${ms(r.wordDraw)}`);
  const short = rows.find((r) => r.clip === "60 s");
  const long = rows.find((r) => r.clip === "30 min");
  const verdict = (ok) => (ok ? "meets" : "misses");
  // Alone, the long clip is judged against the absolute targets only.
  const ratio = (key, most) => (short ? ` and ≤ ${most}× (${(long[key] / short[key]).toFixed(2)}×)` : "");
  const within = (key, most) => !short || long[key] <= most * short[key];
  if (long)
    console.log(
      `\nlong clip: first paint ${verdict(long.firstPaint <= 800 && within("firstPaint", 3))} ` +
        `≤ 800 ms${ratio("firstPaint", 3)}; ` +
        `word correction painted ${verdict(long.wordPaint <= 50 && within("wordPaint", 2))} ` +
        `≤ 50 ms${ratio("wordPaint", 2)}; ` +
        `trim drag ${verdict(long.trimFps >= 30)} ≥ 30 fps; ` +
        `palette keystroke ${verdict(long.paletteKey <= 16)} ≤ 16 ms`,
    );
} finally {
  await app.close();
  await stopDesktop();
}
