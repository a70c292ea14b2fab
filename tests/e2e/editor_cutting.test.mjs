// Cutting and correcting the shared editor project as a user would: words ticked in the transcript
// and cut, words selected and removed, undone and redone, the preview played across a cut, a word
// retyped and seen on the canvas, the timeline zoomed with Ctrl+wheel, the pauses tidied away, a
// piece split off and another deleted before a render, the words kept after a restart and the
// words cut first put back, and a range exported.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir, stat } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { Key } from "webdriverio";
import { stopDesktop, patience } from "./harness.mjs";
import { clickOn, doubleClickOn, wheelOn } from "./pointer.mjs";
import { openClip, startEditor, WAIT } from "./editor.mjs";

const RUN_WAIT = { timeout: patience(180_000), interval: 250 };
const FRAME_MS = 1000 / 25;

/** A media file's picture length in ms, as ffprobe reads it. */
async function probedMs(path) {
  const { stdout } = await promisify(execFile)("ffprobe", ["-v", "error", "-select_streams", "v:0", "-show_entries", "stream=duration", "-of", "csv=p=0", path]);
  return Number(stdout.trim()) * 1000;
}

/** The timeline's length: the laid-out pieces' end, else the kept segments, else the whole span. */
function timelineMs(view) {
  if (view.sequence?.length) return view.sequence[view.sequence.length - 1].timelineEndMs;
  if (view.edit.segments.length) return view.edit.segments.reduce((sum, s) => sum + (s.source.end - s.source.start), 0);
  return view.source.spanEndMs - view.source.spanStartMs;
}

describe("cutting in the clip editor", () => {
  let app, id, rank;
  let ticked = []; // the two words cut first, as clip_spec gave them

  const spec = () => app.value("clip_spec", { id, rank });
  const saveText = () => app.browser.execute(() => document.querySelector(".editor-save")?.textContent ?? null);
  const waitSaved = () =>
    app.browser.waitUntil(async () => (await saveText()) === "Saved", { ...WAIT, timeoutMsg: "never Saved" });
  const button = (name) => app.browser.$(`button=${name}`);
  const words = () =>
    app.browser.execute(() => [...document.querySelectorAll(".transcript-word")].map((w) => w.textContent));
  const word = async (n) => (await app.browser.$$(".transcript-word"))[n];
  const clickWord = async (n) => clickOn(app, await word(n));
  const removals = async () => (await spec()).edit.removals.map((r) => r.range);
  /** Presses keys with the focus on the editor itself, not on a control. */
  const pressOnEditor = async (keys) => {
    await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await app.browser.keys(keys);
  };
  /** Whether the ranges, joined where they touch, cover start to end. */
  const holds = (ranges, start, end) => {
    let reached = start;
    for (const r of [...ranges].sort((a, b) => a.start - b.start)) if (r.start <= reached && r.end > reached) reached = r.end;
    return reached >= end;
  };

  before(async () => {
    ({ app, id, rank } = await startEditor({ ready: ".transcript-words" }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("shows the words, and cuts two ticked words out of the video", async () => {
    assert.ok((await words()).length >= 10, "the transcript shows too few words");
    await app.screenshot("editor-transcript");
    const before = await spec();
    const [first, second] = before.captions.phrases[0].words;
    ticked = [first, second];
    await button("Select to cut").click();
    await clickWord(0);
    await clickWord(1);
    await button("Cut 2 selected").click();
    await waitSaved();
    const cut = await removals();
    assert.ok(
      cut.some((r) => r.start <= first.sourceRange.start && r.end >= second.sourceRange.end),
      `no removal holds the two words: ${JSON.stringify(cut)}`,
    );
    // The Video row draws the cut between the pieces that are left.
    await app.browser.$(".edtl-segment-cut").waitForExist(WAIT);
    await button("Select to cut").click();
  });

  test("removes two selected words from the video, and Ctrl+Z and Ctrl+Shift+Z undo and redo it", async () => {
    // Two words of one caption, clear of the ticked ones.
    const phrase = (await spec()).captions.phrases.find((p) => p.words.length >= 2 && p.words[0].sourceRange.start >= 4000);
    const [first, second] = phrase.words;
    const at = await app.browser.execute(
      (a, b) => {
        const texts = [...document.querySelectorAll(".transcript-word")].map((w) => w.textContent);
        return texts.findIndex((t, k) => t === a && texts[k + 1] === b);
      },
      first.text,
      second.text,
    );
    assert.ok(at >= 0, `"${first.text} ${second.text}" is not in the transcript`);
    // A press on one word, then a Shift+click on the next, as a user selects.
    await clickOn(app, await word(at));
    await clickOn(app, await word(at + 1), { keys: [Key.Shift] });
    const remove = button("Remove 2 words from the video");
    await remove.waitForEnabled(WAIT);
    const cutsBefore = (await app.browser.$$(".edtl-segment-cut")).length;
    await remove.click();
    await waitSaved();
    const [start, end] = [first.sourceRange.start, second.sourceRange.end];
    assert.ok(holds(await removals(), start, end), `no removal holds ${start}-${end}: ${JSON.stringify(await removals())}`);
    await app.browser.waitUntil(async () => (await app.browser.$$(".edtl-segment-cut")).length > cutsBefore, {
      ...WAIT,
      timeoutMsg: "the Video row does not show the cut",
    });

    await pressOnEditor([Key.Ctrl, "z"]);
    await app.browser.waitUntil(async () => !holds(await removals(), start, end), { ...WAIT, timeoutMsg: "Ctrl+Z left the cut" });
    await pressOnEditor([Key.Ctrl, Key.Shift, "z"]);
    await app.browser.waitUntil(async () => holds(await removals(), start, end), { ...WAIT, timeoutMsg: "Ctrl+Shift+Z did not cut again" });
    await waitSaved();
  });

  test("plays across a cut: the playhead goes on, and the deck's picture jumps over the removed range", async () => {
    const view = await spec();
    // A cut at least 1.5 s into the clip: the kept stretch ending where it starts, and the one after.
    const at = view.edit.segments.findIndex((g, k) => {
      const previous = view.edit.segments[k - 1];
      return k > 0 && previous.output.end >= 1500 && g.source.start - previous.source.end >= 400;
    });
    assert.ok(at > 0, `no cut between the kept stretches ${JSON.stringify(view.edit.segments)}`);
    const [before, after] = [view.edit.segments[at - 1], view.edit.segments[at]];
    // Some two seconds before the cut, in whole-second steps.
    await pressOnEditor(Key.Home);
    for (let n = 0; n < Math.max(0, Math.floor(before.output.end / 1000) - 2); n += 1) await pressOnEditor([Key.Shift, Key.ArrowRight]);
    await app.browser.$('[data-testid="transport-play"]').waitForClickable(WAIT);
    // Play, then every frame for four seconds: the transport's time and, in the recording, the frame
    // the playing deck shows (its own currentTime runs ahead of its picture in the audio graph).
    await app.browser.execute(() => {
      window.__e2eSamples = null;
      const seen = [];
      const frames = new Map();
      for (const deck of document.querySelectorAll('[data-testid="preview-deck"]')) {
        const presented = (_now, metadata) => {
          frames.set(deck, metadata.mediaTime * 1000);
          deck.requestVideoFrameCallback(presented);
        };
        deck.requestVideoFrameCallback(presented);
      }
      let start = null;
      const take = (now) => {
        start ??= now;
        const deck = [...document.querySelectorAll('[data-testid="preview-deck"]')].find((d) => !d.paused && frames.has(d));
        const [mm, ss] = (document.querySelector('[data-testid="transport-time"]')?.textContent ?? "0:0").split(" / ")[0].split(":");
        seen.push({ clip: (Number(mm) * 60 + Number(ss)) * 1000, deck: deck ? frames.get(deck) : null });
        if (now - start < 4500) requestAnimationFrame(take);
        else window.__e2eSamples = seen;
      };
      requestAnimationFrame(take);
    });
    await clickOn(app, '[data-testid="transport-play"]');
    await app.browser.waitUntil(() => app.browser.execute(() => window.__e2eSamples !== null), { ...WAIT, timeoutMsg: "the frames were never sampled" });
    const samples = await app.browser.execute(() => window.__e2eSamples);
    await app.browser.$('button[aria-label="Pause"]').click();
    const decks = samples.map((x) => x.deck).filter((t) => t !== null);
    const shown = JSON.stringify(samples.map((x) => [x.clip, x.deck && Math.round(x.deck)]));
    assert.ok(decks.some((t) => t < before.source.end - 100), `the deck never played before the cut: ${shown}`);
    assert.ok(decks.some((t) => t > after.source.start + 100), `the deck never played after the cut: ${shown}`);
    // The hand-over happens at a frame, so each edge gets one frame's slack: the page's own frame
    // step while it played (a busy machine draws fewer frames a second), never less than FRAME_MS.
    const steps = decks.slice(1).map((t, k) => t - decks[k]).filter((d) => d > 0 && d < 400);
    // Capped so that the middle half of the removed range is always checked.
    const slack = Math.min(Math.max(FRAME_MS, ...steps), (after.source.start - before.source.end) / 4);
    const inside = decks.filter((t) => t > before.source.end + slack && t < after.source.start - slack);
    assert.deepEqual(inside, [], `the deck played the removed ${before.source.end}-${after.source.start} ms: ${shown}`);
    // Nor does it leave the stretch before the cut early: its last frames are shown.
    const last = decks.filter((t) => t < before.source.end + slack).at(-1);
    assert.ok(last >= before.source.end - FRAME_MS - slack, `the picture left at ${last} ms, before the stretch ends at ${before.source.end} ms: ${shown}`);
    // The playhead itself runs on across the cut, in clip time.
    const clips = samples.map((x) => x.clip);
    assert.ok(clips.at(-1) > before.output.end, `the playhead stopped at the cut: ${shown}`);
  });

  test("offers to correct the other times a retyped word is said", async () => {
    const texts = await words();
    const n = texts.findIndex((t) => t.toLowerCase().startsWith("flowers"));
    assert.ok(n >= 0, `no "flowers" in ${texts.join(" ")}`);
    await doubleClickOn(app, await word(n));
    const field = app.browser.$('input[aria-label="What the word should say"]');
    await field.waitForDisplayed(WAIT);
    await app.browser.execute(() => document.activeElement?.select?.());
    await app.browser.keys("petals");
    await app.browser.keys("Enter");
    const offer = app.browser.$(".transcript-offer");
    await offer.waitForDisplayed(WAIT);
    assert.match(await offer.getText(), /“flowers.?” is said 1 more time\. Correct it to “petals” too\?/);
    await button("Correct all 2").click();
    await waitSaved();
    const said = (await spec()).captions.phrases.flatMap((p) => p.words.map((w) => w.text));
    assert.equal(said.filter((t) => /^flowers/i.test(t)).length, 0, said.join(" "));
    assert.equal(said.filter((t) => /^petals/i.test(t)).length, 2, said.join(" "));
  });

  test("shows the corrected word in the caption over the canvas", async () => {
    const at = await app.browser.execute(() =>
      [...document.querySelectorAll(".transcript-word")].findIndex((w) => /^petals/i.test(w.textContent)),
    );
    assert.ok(at >= 0, "no corrected word in the transcript");
    await clickWord(at);
    const line = app.browser.$('[data-testid="preview-caption-line"]');
    await app.browser.waitUntil(async () => (await line.isExisting()) && /petals/i.test(await line.getText()), {
      ...WAIT,
      timeoutMsg: "the canvas caption does not show the corrected word",
    });
    assert.doesNotMatch(await line.getText(), /flowers/i);
  });

  test("zooms with Ctrl+wheel around the pointer, and draws only what is near the view", async () => {
    const area = app.browser.$(".edtl-area");
    await area.waitForDisplayed(WAIT);
    const zoom = () => app.browser.execute(() => Number(document.querySelector('input[aria-label="Timeline zoom"]').value));
    const scrollLeft = () => app.browser.execute(() => document.querySelector(".edtl-area").scrollLeft);
    const pps = (z) => {
      const levels = [0.2, 0.5, 1, 2, 4, 8, 16, 32, 64, 128];
      const i = Math.min(8, Math.floor(z));
      const w = z - i;
      return 12 * Math.exp((1 - w) * Math.log(levels[i]) + w * Math.log(levels[i + 1]));
    };
    const pointer = 300;
    const z0 = await zoom();
    const at0 = ((await scrollLeft()) + pointer) / pps(z0);
    const trackTop = await app.browser.execute(() => {
      const area = document.querySelector(".edtl-area").getBoundingClientRect();
      const track = document.querySelector('[data-row="audio"] .edtl-track').getBoundingClientRect();
      return { x: area.left + 144 - track.left, y: 5 };
    });
    await wheelOn(app, '[data-row="audio"] .edtl-track', { ctrl: true, notches: -1, offset: { x: trackTop.x + pointer, y: trackTop.y } });
    await app.browser.waitUntil(async () => (await zoom()) > z0, { ...WAIT, timeoutMsg: "Ctrl+wheel did not zoom in" });
    const z1 = await zoom();
    const at1 = ((await scrollLeft()) + pointer) / pps(z1);
    assert.ok(Math.abs(at1 - at0) < 0.05, `the time under the pointer moved from ${at0}s to ${at1}s`);
    await app.screenshot("editor-timeline");

    await app.browser.execute(() => {
      const slider = document.querySelector('input[aria-label="Timeline zoom"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(slider, "9");
      slider.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await app.browser.waitUntil(async () => (await zoom()) === 9, { ...WAIT, timeoutMsg: "never zoomed all the way in" });
    const far = await app.browser.execute(() => {
      const area = document.querySelector(".edtl-area");
      return [...document.querySelectorAll("[data-timeline-item]")]
        .map((el) => ({ left: parseFloat(el.style.left), width: parseFloat(el.style.width) }))
        .filter(({ left, width }) => left + width < area.scrollLeft - 600 || left > area.scrollLeft + area.clientWidth + 600);
    });
    assert.deepEqual(far, []);
  });

  test("lists the pauses between the cues in Tidy, and removes them all as cuts", async () => {
    await app.browser.$('nav[aria-label="Tools"]').$("button=Tidy").click();
    const heading = app.browser.$("h3*=Pauses");
    await heading.waitForDisplayed(WAIT);
    const count = Number((await heading.getText()).match(/\((\d+)\)/)[1]);
    assert.ok(count >= 4, `only ${count} pauses listed`);
    await app.screenshot("editor-tidy");
    const before = (await removals()).length;
    const all = app.browser.$("button*=Remove all");
    await all.click();
    await waitSaved();
    assert.ok((await removals()).length >= before + 1, "the pauses were not saved as cuts");
    await app.browser.waitUntil(async () => /Pauses \(0\)/.test(await heading.getText()), { ...WAIT, timeoutMsg: "pauses still listed" });
  });

  test("S splits at the playhead, Delete removes the piece, and Render makes a file as long as the timeline", async () => {
    const pieces = async () => {
      const view = await spec();
      return view.edit.segments.length + (view.sequence?.length ?? 0);
    };
    // Three seconds in, so that the first sentence's piece is split.
    await pressOnEditor(Key.Home);
    for (let n = 0; n < 3; n += 1) await pressOnEditor([Key.Shift, Key.ArrowRight]);
    const before = await pieces();
    await pressOnEditor("s");
    await app.browser.waitUntil(async () => (await pieces()) > before, { ...WAIT, timeoutMsg: "S did not split" });
    await waitSaved();
    const lengthSplit = timelineMs(await spec());
    // The last piece of the timeline, brought into view with the whole timeline: the zoomed-in row
    // holds only the pieces near what it shows.
    const last = `clip-${(await pieces()) - 1}`;
    await pressOnEditor([Key.Shift, "z"]);
    const lastPiece = app.browser.$(`[data-row="video"] [data-target="${last}"] .edtl-label`);
    await lastPiece.waitForClickable(WAIT);
    await lastPiece.click();
    const deleteButton = app.browser.$(".edtl-toolbar").$("button=Delete");
    await deleteButton.waitForEnabled({ ...WAIT, timeoutMsg: "the piece was not selected" });
    await pressOnEditor(Key.Delete);
    await app.browser.waitUntil(async () => (await pieces()) === before, { ...WAIT, timeoutMsg: "Delete left the piece" });
    await waitSaved();
    assert.ok(timelineMs(await spec()) < lengthSplit - 1000, "the timeline did not get shorter");

    const render = app.browser.$('[data-command="project.render"]');
    await render.waitForEnabled(WAIT);
    await render.click();
    await app.browser.waitUntil(async () => (await render.getText()) === "Rendered", { ...RUN_WAIT, timeoutMsg: "the render never finished" });
    const view = await spec();
    const project = await app.value("get_project", { id });
    const clip = project.clips.find((c) => c.rank === rank);
    const [made, wanted] = [await probedMs(clip.path), timelineMs(view)];
    assert.ok(Math.abs(made - wanted) <= FRAME_MS, `the render lasts ${made} ms, the timeline ${wanted} ms`);
  });

  test("keeps the corrected words, and the words of the pieces kept, after a restart", async () => {
    app = await app.restart();
    await app.byTestId("nav-projects").waitForClickable(WAIT);
    await openClip(app, id);
    await app.browser.$(".transcript-words").waitForDisplayed(WAIT);
    const texts = await words();
    assert.equal(texts.filter((t) => /^petals/i.test(t)).length, 2, texts.join(" "));
    assert.equal(texts.filter((t) => /^flowers/i.test(t)).length, 0, texts.join(" "));
    // The first sentence's piece was kept: its words not cut by hand are still there.
    assert.match(texts.join(" "), /petals in the garden\./);
  });

  test("still lists the words cut first after the restart, marked, and puts them back", async () => {
    const marks = () =>
      app.browser.execute(
        (said) =>
          said.map((s) =>
            [...document.querySelectorAll(".transcript-word")]
              .filter((w) => w.textContent === s.text)
              .map((w) => w.classList.contains("removed")),
          ),
        ticked,
      );
    const cut = await marks();
    assert.ok(cut.every((m) => m.includes(true)), `the words cut first are not listed as cut: ${JSON.stringify(cut)}`);
    await button("Put back everything taken out by hand").click();
    await app.browser.waitUntil(async () => (await removals()).length === 0, { ...WAIT, timeoutMsg: "the cuts were not put back" });
    await waitSaved();
    await app.browser.waitUntil(async () => (await marks()).every((m) => m.length > 0 && !m.includes(true)), {
      ...WAIT,
      timeoutMsg: "the words put back are still marked as cut",
    });
    const [first, second] = ticked;
    const words = (await spec()).captions.phrases.flatMap((p) => p.words);
    const playing = words.filter((w) => [first.sourceRange.start, second.sourceRange.start].includes(w.sourceRange.start));
    assert.ok(playing.length === 2 && playing.every((w) => w.range.end > w.range.start), `not back in the clip: ${JSON.stringify(playing)}`);
  });
  test("I and O set a range, and Export Selected Clip from the selection lane's right-click menu writes a file of that length", async () => {
    await pressOnEditor(Key.Home);
    await pressOnEditor([Key.Shift, Key.ArrowRight]);
    await pressOnEditor("i");
    for (let n = 0; n < 2; n += 1) await pressOnEditor([Key.Shift, Key.ArrowRight]);
    await pressOnEditor("o");
    const exportsDir = join(app.dataDir, "exports", String(id));
    const files = async () => {
      const found = [];
      for (const run of await readdir(exportsDir).catch(() => []))
        for (const name of await readdir(join(exportsDir, run))) if (name.endsWith(".mp4")) found.push(join(exportsDir, run, name));
      return found;
    };
    const earlier = new Set(await files());
    const exportButton = app.browser.$('.editor-header [data-command="project.exportSelection"]');
    await exportButton.waitForEnabled(WAIT);
    await clickOn(app, ".edtl-selection .edtl-range", { button: "right" });
    const entry = app.browser.$('[data-testid="command-menu"] [data-command="project.exportSelection"]');
    await entry.waitForDisplayed(WAIT);
    assert.notEqual(await entry.getAttribute("aria-disabled"), "true", `the lane's menu offers the export greyed: ${await entry.getText()}`);
    await app.screenshot("editor-selection-lane-menu");
    await clickOn(app, entry);
    await app.browser.waitUntil(async () => (await files()).some((f) => !earlier.has(f)), { ...RUN_WAIT, timeoutMsg: "nothing was exported" });
    await app.browser.waitUntil(async () => (await exportButton.getText()) === "Export Selected Clip", { ...RUN_WAIT, timeoutMsg: "the export never ended" });
    const [made] = (await files()).filter((f) => !earlier.has(f));
    assert.ok((await stat(made)).size > 0);
    assert.ok(Math.abs((await probedMs(made)) - 2000) <= FRAME_MS, `the export lasts ${await probedMs(made)} ms, not 2000 ms`);
  });

});
