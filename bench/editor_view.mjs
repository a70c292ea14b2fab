// How fast the clip editor opens and answers on a short and a long clip, from the page's own User
// Timing marks: reading the clip, document to first painted frame, one edit (a title rename) to the
// frame that shows it, the last edit to "Saved", and each keystroke in the command palette to its
// filtered rows in the page.
//
//   scripts/build --for-run && node bench/editor_view.mjs [opens] [edits per open]
import { join } from "node:path";
import { startApp, stopDesktop } from "../tests/e2e/harness.mjs";
import { editorOptions, makeEditorProject, makeTalkRecording, openClip, prepareModels } from "../tests/e2e/editor.mjs";

const OPENS = Number(process.argv[2] ?? 3);
const EDITS = Number(process.argv[3] ?? 3);
const WAIT = { timeout: 120_000, interval: 50 };
const CLIPS = [
  { name: "60 s", seconds: 60 },
  { name: "30 min", seconds: 1800 },
];
const MEASURES = {
  spec: "tolvo.editor.clip_spec",
  firstPaint: "tolvo.editor.first-paint",
  editPaint: "tolvo.editor.edit-paint",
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

async function rename(app, text) {
  await app.browser.$(".editor-title").click();
  const field = app.browser.$('input[aria-label="Clip title"]');
  await field.waitForDisplayed(WAIT);
  await app.browser.execute(() => document.activeElement?.select?.());
  await app.browser.keys(text);
  await app.browser.keys("Enter");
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
  const seen = { spec: [], firstPaint: [], editPaint: [], editSaved: [], paletteKey: [] };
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
      await rename(app, `Bench ${open}.${edit}`);
      await waitMeasures(app, MEASURES.editPaint, edit);
      await waitMeasures(app, MEASURES.editSaved, edit);
    }
    seen.editPaint.push(...(await measuresOf(app, MEASURES.editPaint)));
    seen.editSaved.push(...(await measuresOf(app, MEASURES.editSaved)));
    await typeInPalette(app);
    seen.paletteKey.push(...(await measuresOf(app, MEASURES.paletteKey)));
    await leave(app);
  }
  const result = { words };
  for (const [key, values] of Object.entries(seen)) result[key] = median(values);
  return result;
}

const app = await startApp({ prepare: prepareModels });
try {
  const rows = [];
  for (const clip of CLIPS) {
    const made = await makeTalkRecording(join(app.home, `talk-${clip.seconds}.mp4`), clip.seconds);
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
  console.log(`\nMedians over ${OPENS} opens × ${EDITS} edits\n`);
  console.log("clip     words captions  clip_spec  first paint  edit→paint  edit→Saved  palette key");
  for (const r of rows) {
    console.log(
      `${r.clip.padEnd(7)}${String(r.words).padStart(6)}${String(r.captions).padStart(9)}${ms(r.spec)}${ms(r.firstPaint)}` +
        `${ms(r.editPaint)}${ms(r.editSaved)}${ms(r.paletteKey)}`,
    );
  }
  const [short, long] = rows;
  console.log(
    `\nlong clip: first paint ${long.firstPaint <= 800 && long.firstPaint <= 3 * short.firstPaint ? "meets" : "misses"} ` +
      `≤ 800 ms and ≤ 3× (${(long.firstPaint / short.firstPaint).toFixed(2)}×); ` +
      `edit painted ${long.editPaint <= 50 && long.editPaint <= 2 * short.editPaint ? "meets" : "misses"} ` +
      `≤ 50 ms and ≤ 2× (${(long.editPaint / short.editPaint).toFixed(2)}×); ` +
      `palette keystroke ${long.paletteKey <= 16 ? "meets" : "misses"} ≤ 16 ms`,
  );
} finally {
  await app.close();
  await stopDesktop();
}
