// The preview on a long recording with many hard cuts: a 4-minute 1080p recording whose moving
// picture jumps to a new size, place and colour every 20 s, its project made with the default
// options, five of its clips opened in turn (one rendered, one left and opened again). Every press
// on the ruler must bring the frame at the new playhead to the screen, judged by the frames the
// decks present and the frame the canvas was painted with, and every Play must move the picture.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { after, afterEach, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { patience, startApp, stopDesktop } from "./harness.mjs";
import { WAIT, prepareModels } from "./editor.mjs";
import { clickOn } from "./pointer.mjs";

const run = promisify(execFile);
const SECONDS = 240;
const SHOT_SECONDS = 20;
const FPS = 25;
// How soon the frame at the new playhead must be on screen after the press on the ruler.
const SHOWN_WITHIN_MS = patience(500);
// How far a presented frame may be from the playhead's source time and still be its frame.
const FRAME_SLACK_MS = 2 * (1000 / FPS) + 5;
const SEEKS_PER_CLIP = 21;
const PLAYS_PER_CLIP = 2;
// How far a play must move the picture.
const PLAY_MOVES_MS = 400;

/**
 * A 1080p recording: a small moving test picture over a soft, coloured backdrop; every 20 s a hard
 * cut puts it at a new place, shows another part of it and turns the colours. A tone, loud for the
 * last 12 s of each shot.
 */
async function makeCutRecording(path) {
  await mkdir(dirname(path), { recursive: true });
  const shot = `floor(t/${SHOT_SECONDS})`;
  await run("ffmpeg", [
    "-nostdin", "-v", "error", "-y",
    "-f", "lavfi", "-i", `testsrc2=size=480x270:rate=${FPS}:duration=${SECONDS}`,
    "-f", "lavfi", "-i", `testsrc2=size=960x540:rate=${FPS}:duration=${SECONDS}`,
    "-f", "lavfi", "-i", `sine=frequency=330:sample_rate=44100:duration=${SECONDS}`,
    "-filter_complex",
    `[0:v]hue=H='${shot}*1.9',scale=1920:1080:flags=bilinear[bg];` +
      `[1:v]crop=640:360:x='mod(${shot}*173,320)+4*(t-${shot}*${SHOT_SECONDS})':y='mod(${shot}*89,180)'[fg];` +
      `[bg][fg]overlay=x='mod(${shot}*331,1280)':y='mod(${shot}*157,720)'[v];` +
      `[2:a]volume='0.2+0.8*gt(mod(t,${SHOT_SECONDS}),8)':eval=frame[a]`,
    "-map", "[v]", "-map", "[a]",
    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-movflags", "+faststart",
    "-t", String(SECONDS), path,
  ]);
  return path;
}

// Runs in the page from before an editor opens: each frame a preview deck presents (its media
// time, ms) and each frame the canvas is painted with, with when (performance.now()), and when the
// pointer last went down; and a way to sample the canvas's picture.
const RECORD = `const [done] = arguments;
  const log = (window.__seen = { frames: [], painted: [], downAt: null, told: [] });
  // What the preview tells of its decks (how it brought a seek back), kept with when.
  if (!window.__toldWarn) {
    const warn = console.warn.bind(console);
    window.__toldWarn = true;
    console.warn = (...parts) => {
      window.__seen?.told.push({ at: performance.now(), text: parts.map(String).join(" ") });
      warn(...parts);
    };
  }
  const watched = new WeakSet();
  const watch = (deck) => {
    if (watched.has(deck) || typeof deck.requestVideoFrameCallback !== "function") return;
    watched.add(deck);
    const seen = (_now, metadata) => {
      log.frames.push({ at: performance.now(), ms: metadata.mediaTime * 1000 });
      if (deck.isConnected) deck.requestVideoFrameCallback(seen);
    };
    deck.requestVideoFrameCallback(seen);
  };
  const look = () => {
    for (const deck of document.querySelectorAll('[data-testid="preview-deck"]')) watch(deck);
  };
  new MutationObserver((changes) => {
    look();
    for (const change of changes) {
      if (change.type !== "attributes" || change.attributeName !== "data-shown-ms") continue;
      const value = change.target.getAttribute("data-shown-ms");
      log.painted.push({ at: performance.now(), ms: value === null || value === "" ? null : Number(value) });
    }
  }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-shown-ms"] });
  document.addEventListener("pointerdown", () => (log.downAt = performance.now()), true);
  // A sample of the canvas's pixels, to tell one picture from another.
  window.__picture = () => {
    const canvas = document.querySelector('[data-testid="preview-canvas"]');
    const ctx = canvas?.getContext("2d");
    if (!ctx || !canvas.width) return "";
    const values = [];
    try {
      for (let y = 1; y < 8; y++)
        for (let x = 1; x < 8; x++) values.push(...ctx.getImageData(Math.floor((canvas.width * x) / 8), Math.floor((canvas.height * y) / 8), 1, 1).data.slice(0, 3));
    } catch (error) {
      return "unreadable: " + String(error);
    }
    return values.join(",");
  };
  look();
  done(true);`;

const seen = (app) => app.browser.execute(() => window.__seen);
// What each deck says of itself, for a failure's message.
const decks = (app) =>
  app.browser.execute(() =>
    [...document.querySelectorAll('[data-testid="preview-deck"]')].map((d) => ({
      t: d.currentTime, paused: d.paused, seeking: d.seeking, ready: d.readyState, src: d.getAttribute("src")?.split("/").pop(),
    })),
  );
const playheadMs = (app) =>
  app.browser.execute(() => Number(document.querySelector('[aria-label="Drag the playhead"]')?.getAttribute("aria-valuenow")));

/** The source time (ms) the clip's view plays at a clip time: its sequence, else its segments, else its span. */
function sourceAt(view, clipMs) {
  const sequence = (view.sequence ?? []).filter((p) => !p.media);
  if (sequence.length > 0) {
    const piece = sequence.find((p) => clipMs >= p.timelineStartMs && clipMs < p.timelineEndMs) ?? sequence.at(-1);
    return piece.sourceStartMs + (clipMs - piece.timelineStartMs) * (piece.speed || 1);
  }
  let at = 0;
  for (const segment of view.edit?.segments ?? []) {
    const length = segment.end - segment.start;
    if (clipMs < at + length) return segment.start + (clipMs - at);
    at += length;
  }
  return view.source.spanStartMs + clipMs;
}

const near = (ms, wanted) => ms !== null && Math.abs(ms - wanted) <= FRAME_SLACK_MS;

async function routeIs(app, name) {
  const shell = app.byTestId("main-shell");
  await shell.waitUntil(async () => (await shell.getAttribute("data-route")) === name, { ...WAIT, timeoutMsg: `never reached ${name}` });
}

/** From the projects list to the project, then the clip at `index` with "Edit this clip", the recorder on. */
async function openClipAt(app, id, index) {
  if ((await app.byTestId("main-shell").getAttribute("data-route")) === "editor") {
    // Back from the editor to its project.
    await clickOn(app, app.browser.$("//header[contains(@class, 'editor-header')]/button[contains(., 'Back')]"));
  } else {
    await clickOn(app, app.byTestId("nav-projects"));
    await clickOn(app, app.browser.$(`[data-testid="project-row"][data-id="${id}"] button`));
  }
  await routeIs(app, "project");
  const edits = await app.browser.$$('button[aria-label="Edit this clip"]');
  assert.ok(edits.length > index, `the project shows ${edits.length} clips`);
  await app.inPage(RECORD);
  await edits[index].scrollIntoView({ block: "center" });
  await clickOn(app, edits[index]);
  await routeIs(app, "editor");
  await app.browser.$(".editor").waitForDisplayed(WAIT);
}

/** The first frame painted since the editor opened is the one at its playhead. */
async function firstPictureIsItsOwn(app, view, label) {
  await app.browser.waitUntil(async () => (await seen(app)).painted.some((p) => p.ms !== null), {
    ...WAIT,
    timeoutMsg: `${label}: the canvas was never painted with a frame`,
  });
  const wanted = sourceAt(view, await playheadMs(app));
  const first = (await seen(app)).painted.find((p) => p.ms !== null);
  assert.ok(near(first.ms, wanted), `${label}: the first picture was the frame at ${first.ms} ms, not at ${wanted} ms`);
}

describe("the preview of a long recording with many cuts", () => {
  let app;
  let id;
  let clips;

  before(async () => {
    let recording;
    app = await startApp({
      prepare: async (data) => {
        await prepareModels(data);
        recording = await makeCutRecording(join(data, "..", "cuts.mp4"));
      },
    });
    const created = await app.value("create_project", { name: "Twelve shots", sourcePath: recording, options: null });
    id = created.id ?? created;
    const project = await app.eventAfterWork("job:finished", (p) => p.id === id, "job:progress");
    assert.equal(project.job?.state, "completed", JSON.stringify(project.job));
    clips = project.clips;
    assert.ok(clips.length >= 5, `the project made ${clips.length} clips`);
  });

  after(async () => {
    await app?.quit();
    await stopDesktop();
  });

  /** A press on the ruler at `fraction` of its width; answers how soon the frame there was shown and the playhead (ms). */
  /** Opens the clip at `index`; its first picture must be its own. */
  async function open(index, label) {
    await openClipAt(app, id, index);
    await firstPictureIsItsOwn(app, await app.value("clip_spec", { id, rank: clips[index].rank }), label);
    // The 1080p recording plays from its 360-line playback copy, whose seeks are the quick ones.
    const played = (await decks(app)).map((deck) => deck.src).filter(Boolean);
    assert.ok(played.length > 0 && played.every((name) => name === "proxy.mp4"), `${label}: the preview plays ${JSON.stringify(played)}, not the playback copy`);
  }

  async function seekOnRuler(view, fraction, label) {
    const before = await seen(app);
    const mark = { frames: before.frames.length, painted: before.painted.length };
    const picture = () => app.browser.execute(() => window.__picture());
    const was = await picture();
    await clickOn(app, app.browser.$('[aria-label="Ruler"] .edtl-track'), { at: { x: fraction, y: 0.5 } });
    const wanted = sourceAt(view, await playheadMs(app));
    let shown = null;
    await app.browser.waitUntil(
      async () => {
        const now = await seen(app);
        // The canvas painted with the frame at the playhead: a deck presented it, or its picture
        // is no longer the one from before the press (a paused deck need not tell each frame).
        const painted = now.painted.slice(mark.painted).find((p) => near(p.ms, wanted));
        if (!painted) return false;
        const frame = now.frames.slice(mark.frames).find((f) => near(f.ms, wanted));
        if (frame) shown = Math.max(frame.at, painted.at) - now.downAt;
        else if (!was.startsWith("unreadable") && (await picture()) !== was) shown = painted.at - now.downAt;
        return shown !== null;
      },
      { timeout: patience(15_000), interval: 50, timeoutMsg: `${label}: the frame at ${wanted} ms never came to the screen` },
    ).catch(async (failure) => {
      const now = await seen(app);
      const changed = (await picture()) !== was;
      throw new Error(
        `${failure.message}; painted since ${JSON.stringify(now.painted.slice(mark.painted).slice(-3))}, picture changed ${changed}, ` +
          `frames since ${JSON.stringify(now.frames.slice(mark.frames).slice(-5))}, decks ${JSON.stringify(await decks(app))}`,
      );
    });
    const { told, downAt } = await seen(app);
    return { shown, at: await playheadMs(app), told: told.filter((t) => t.at >= downAt).map((t) => `${Math.round(t.at - downAt)} ms: ${t.text}`) };
  }

  /** Play for a moment: the frames painted must move on from the first one painted after the press. */
  async function playMoves(label) {
    const mark = (await seen(app)).painted.length;
    const moved = (painted) => {
      const shown = painted.slice(mark).filter((p) => p.ms !== null);
      return shown.length > 1 && shown.at(-1).ms - shown[0].ms >= PLAY_MOVES_MS;
    };
    await clickOn(app, app.browser.$('[data-testid="transport"] button[aria-label="Play"]'));
    await app.browser
      .waitUntil(async () => moved((await seen(app)).painted), {
        timeout: patience(10_000),
        interval: 50,
        timeoutMsg: `${label}: Play did not move the picture`,
      })
      .catch(async (failure) => {
        const now = await seen(app);
        throw new Error(
          `${failure.message}; painted ${JSON.stringify(now.painted.slice(mark).slice(-4))}, frames ${JSON.stringify(now.frames.slice(-4))}, decks ${JSON.stringify(await decks(app))}`,
        );
      });
    await clickOn(app, app.browser.$('[data-testid="transport"] button[aria-label="Pause"]'));
  }

  /** The seeks and plays of one opening: spread over the ruler, far apart, Play twice between. */
  async function seeksAndPlays(index, label) {
    const view = await app.value("clip_spec", { id, rank: clips[index].rank });
    // Where on the ruler the clip's times lie, from two presses near its start; then presses all over it.
    const first = await seekOnRuler(view, 0.02, `${label}, seek 1`);
    const second = await seekOnRuler(view, 0.12, `${label}, seek 2`);
    const msPerFraction = (second.at - first.at) / 0.1;
    assert.ok(msPerFraction > 0, `${label}: the ruler's presses at 2% and 12% went to ${first.at} and ${second.at} ms`);
    const length = await app.browser.execute(() => Number(document.querySelector('[aria-label="Drag the playhead"]')?.getAttribute("aria-valuemax")));
    const times = [first.shown, second.shown];
    const told = [first.told, second.told];
    for (let n = 2; n < SEEKS_PER_CLIP; n++) {
      const wanted = length * (0.03 + (((n * 8 + index * 5) % SEEKS_PER_CLIP) / SEEKS_PER_CLIP) * 0.92);
      const fraction = 0.02 + (wanted - first.at) / msPerFraction;
      const seek = await seekOnRuler(view, fraction, `${label}, seek ${n + 1}`);
      times.push(seek.shown);
      told.push(seek.told);
      if (n % 10 === 5) await playMoves(`${label}, after seek ${n + 1}`);
    }
    // Each seek's time to its frame, for a reader comparing runs.
    console.log(`${label}: the frame came after (ms, seek by seek) ${JSON.stringify(times.map(Math.round))}`);
    const broughtBack = told.map((lines, n) => [n + 1, ...lines]).filter((entry) => entry.length > 1);
    if (broughtBack.length > 0) console.log(`${label}: seeks the preview brought back ${JSON.stringify(broughtBack)}`);
    const slow = times.map((ms, n) => [n + 1, Math.round(ms), ...told[n]]).filter(([, ms]) => ms > SHOWN_WITHIN_MS);
    assert.deepEqual(slow, [], `${label}: seeks whose frame came later than ${SHOWN_WITHIN_MS} ms (seek, ms, what the preview did)`);
  }

  // A failure keeps the window's picture and the last of what it wrote.
  afterEach(async () => {
    if (!failed) return;
    await app?.screenshot("long-seeks-failed").catch(() => undefined);
    console.log(String(app?.log() ?? "").split("\n").filter((l) => /preview|asset|media/i.test(l)).slice(-30).join("\n"));
  });
  let failed = false;

  test("every press on the ruler shows the frame at the new playhead at once, every Play moves, each clip opens on its own frame", async () => {
    failed = true;
    // The first clip, as opened.
    await open(0, "clip 1");
    await seeksAndPlays(0, "clip 1");

    // The second, after a render.
    await open(1, "clip 2");
    // A cut in the middle asks for a render; Render from the header.
    await seekOnRuler(await app.value("clip_spec", { id, rank: clips[1].rank }), 0.3, "clip 2 before its render");
    await clickOn(app, app.browser.$("//button[normalize-space()='Split at the playhead']"));
    const render = app.browser.$('.editor-header [data-command="project.render"]');
    // Render is offered at once, and stays unavailable ("Wait for your changes to finish saving.")
    // until the cut is saved; one press once it is available starts the render.
    await render.waitUntil(async () => (await render.getText()) === "Render", { ...WAIT, timeoutMsg: "Render was never asked for" });
    await render.waitUntil(async () => await render.isEnabled(), { ...WAIT, timeoutMsg: "Render never became available" });
    await clickOn(app, render);
    await render.waitUntil(async () => (await render.getText()) !== "Render", { ...WAIT, timeoutMsg: "a press on Render did not start it" });
    await render.waitUntil(async () => (await render.getText()) === "Rendered", {
      timeout: patience(600_000),
      interval: 250,
      timeoutMsg: "the render never ended",
    });
    await app.inPage(RECORD);
    await seeksAndPlays(1, "clip 2 after its render");

    // The third.
    await open(2, "clip 3");
    await seeksAndPlays(2, "clip 3");

    // The fourth, left for the project screen and opened again.
    await open(3, "clip 4");
    await seekOnRuler(await app.value("clip_spec", { id, rank: clips[3].rank }), 0.1, "clip 4 before leaving");
    await open(3, "clip 4 opened again");
    await seeksAndPlays(3, "clip 4 opened again");

    // The fifth.
    await open(4, "clip 5");
    await seeksAndPlays(4, "clip 5");
    failed = false;
  });
});
