// The editor's preview in the real window: playing moves the playhead, the canvas shows the
// recording's own pixels (read back, so the decks load with cross-origin), a blurred-background
// layout fills the frame around the fitted picture, captions draw in the shipped Inter served
// from /fonts/editor/, a piece with the Mono look shows grey on the screen, and "Preview exactly"
// plays the engine's half-size render.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";
import { join } from "node:path";
import { Key } from "webdriverio";
import { makeVideo, stopDesktop, patience } from "./harness.mjs";
import { clickOn, dragOn } from "./pointer.mjs";
import { openClip, RECORDING, startEditor, WAIT } from "./editor.mjs";

const run = promisify(execFile);

// The recording's background, 0x203040.
const BACKGROUND = [0x20, 0x30, 0x40];

const timeText = (app) => app.browser.execute(() => document.querySelector('[data-testid="transport-time"]')?.textContent ?? "");
const playheadMs = async (app) => {
  const [mm, rest] = (await timeText(app)).split(" / ")[0].split(":");
  return (Number(mm) * 60 + Number(rest)) * 1000;
};

// A pixel of the canvas at fractions of its size, read back; or the failure's text.
const PIXEL = `const [fx, fy, done] = arguments;
  const canvas = document.querySelector('[data-testid="preview-canvas"]');
  try {
    const ctx = canvas.getContext("2d");
    const data = ctx.getImageData(Math.floor(canvas.width * fx), Math.floor(canvas.height * fy), 1, 1).data;
    done([data[0], data[1], data[2]]);
  } catch (error) {
    done(String(error));
  }`;

// The family is read on a painted frame: a line just put in by React may not have its style yet.
const FONT = `const [done] = arguments;
  document.fonts.load('700 32px "Tolvo Inter"').then(() => {
    const faces = [...document.fonts].filter((f) => f.family.replace(/"/g, "") === "Tolvo Inter").map((f) => f.status);
    let frames = 0;
    const read = () => {
      const line = document.querySelector('[data-testid="preview-caption-line"]');
      const family = line ? getComputedStyle(line).fontFamily : null;
      if (family === "" && (frames += 1) < 30) return requestAnimationFrame(read);
      done({ faces, check: document.fonts.check('700 32px "Tolvo Inter"'), family });
    };
    requestAnimationFrame(read);
  }, (error) => done({ error: String(error) }));`;

// Where Play is pressed from, with what is heard there: the cues are loud from 0.5 to 2.6 s and from
// 11 to 13.1 s, quiet between.
const PLAY_FROM = [["Two", 2_000], ["Ten", 10_000]];
const AFTER_PRESS_MS = 300;
const REAL_TIME_MS = 3_000;

// Runs in the page: from the press on Play until `span` ms after it, every animation frame, each
// deck's time, the frame it presented last, whether it is paused, the playhead shown and the meter.
const RECORD_PLAY = `const [span, done] = arguments;
  const decks = [...document.querySelectorAll('[data-testid="preview-deck"]')];
  // Until a deck presents a frame, it shows the one it was seeked to.
  const frames = new Map(decks.map((d) => [d, d.currentTime]));
  for (const deck of decks) {
    const seen = (_now, metadata) => {
      frames.set(deck, metadata.mediaTime);
      deck.requestVideoFrameCallback(seen);
    };
    deck.requestVideoFrameCallback(seen);
  }
  const record = (window.__PLAY_RECORD__ = { pressed: null, rows: [], done: false });
  const onPress = (event) => {
    if (record.pressed === null && event.target.closest?.('[data-testid="transport-play"]')) record.pressed = performance.now();
  };
  document.addEventListener("pointerdown", onPress, true);
  const step = () => {
    if (record.pressed !== null) {
      const at = performance.now() - record.pressed;
      const [mm, ss] = (document.querySelector('[data-testid="transport-time"]')?.textContent ?? "").split(" / ")[0].split(":");
      const meter = document.querySelector('[role="meter"][aria-label="How loud the preview is"]');
      record.rows.push({
        at,
        playhead: Number(mm) * 60 + Number(ss),
        meter: meter ? Number(meter.getAttribute("aria-valuenow")) : null,
        decks: decks.map((d) => ({ src: !!d.getAttribute("src"), time: d.currentTime, frame: frames.get(d), paused: d.paused })),
      });
      if (at >= span) {
        record.done = true;
        document.removeEventListener("pointerdown", onPress, true);
        return;
      }
    }
    requestAnimationFrame(step);
  };
  requestAnimationFrame(step);
  done(true);`;

/** The row recorded nearest `ms` after the press. */
const rowAt = (rows, ms) => rows.reduce((best, row) => (Math.abs(row.at - ms) < Math.abs(best.at - ms) ? row : best));

// Runs in the page: counts the frames each deck presents from now on, and keeps when the first
// came after the last press on Play.
const COUNT_FRAMES = `const [done] = arguments;
  const counts = (window.__DECK_FRAMES__ = window.__DECK_FRAMES__ ?? new Map());
  const press = (window.__PLAY_PRESS__ = window.__PLAY_PRESS__ ?? { at: null, frame: null });
  if (!window.__PLAY_PRESS_LISTENS__) {
    window.__PLAY_PRESS_LISTENS__ = true;
    document.addEventListener("pointerdown", (event) => {
      if (!event.target.closest?.('[data-testid="transport-play"]')) return;
      press.at = performance.now();
      press.frame = null;
    }, true);
  }
  for (const deck of document.querySelectorAll('[data-testid="preview-deck"]')) {
    if (counts.has(deck)) continue;
    counts.set(deck, 0);
    const seen = () => {
      counts.set(deck, counts.get(deck) + 1);
      if (press.at !== null && press.frame === null && !deck.paused) press.frame = performance.now() - press.at;
      deck.requestVideoFrameCallback(seen);
    };
    deck.requestVideoFrameCallback(seen);
  }
  done(true);`;
const framesPresented = (app) => app.browser.execute(() => [...(window.__DECK_FRAMES__ ?? new Map()).values()].reduce((a, b) => a + b, 0));

describe("the editor's preview", () => {
  let app, id, rank;

  before(async () => {
    ({ app, id, rank } = await startEditor({
      ready: '[data-testid="preview-canvas"]',
      // The recording fitted over a blurred copy of itself.
      beforeOpen: async (app, { id, rank }) => {
        const { revision } = await app.value("clip_spec", { id, rank });
        // Markers put the playhead exactly where Play is pressed.
        const markers = PLAY_FROM.map(([name, at]) => ({ at_ms: at, duration_ms: 0, name, description: "", category: "review" }));
        await app.value("edit_clip", { id, rank, change: { layout: "blurred_background", markers, edited_at_ms: Date.now(), base_revision: revision } });
      },
    }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("playing moves the playhead, and the canvas shows the recording's pixels", async () => {
    // The recording itself plays, not its proxy.
    const deck = () => app.browser.execute(() => document.querySelector('[data-testid="preview-deck"]')?.getAttribute("src") ?? "");
    await app.browser.waitUntil(async () => (await deck()) !== "", { ...WAIT, timeoutMsg: "no deck was loaded" });
    assert.match(decodeURIComponent(await deck()), /talk\.mkv$/);
    const play = app.browser.$('[data-testid="transport-play"]');
    await play.waitForClickable(WAIT);
    await play.click();
    await app.browser.waitUntil(async () => (await playheadMs(app)) >= 1_500, { ...WAIT, timeoutMsg: `the playhead stayed at ${await timeText(app)}` });
    await app.browser.$('button[aria-label="Pause"]').click();
    // The top quarter holds no square and no counter: the background, read back untainted.
    const pixel = await app.inPage(PIXEL, 0.5, 0.2);
    assert.ok(Array.isArray(pixel), `reading the canvas failed: ${pixel}`);
    pixel.forEach((value, i) => assert.ok(Math.abs(value - BACKGROUND[i]) <= 24, `pixel ${pixel} is not the background ${BACKGROUND}`));
    await app.screenshot("editor-preview");
  });

  test("Play starts where the playhead is, picture and sound, and keeps real time", async () => {
    // The meter of the Audio panel tells what the preview's sound graph hears.
    const audio = app.browser.$("//nav[@aria-label='Tools']//button[normalize-space()='Audio']");
    if ((await audio.getAttribute("aria-pressed")) !== "true") await clickOn(app, audio);
    await app.browser.$('[role="meter"][aria-label="How loud the preview is"]').waitForDisplayed(WAIT);
    const findings = [];
    for (const [name, from] of PLAY_FROM) {
      await clickOn(app, app.browser.$(`//button[contains(@class, "edtl-marker") and normalize-space()="${name}"]`));
      await app.browser.waitUntil(
        () => app.browser.execute((ms) => {
          if (Number(document.querySelector('[aria-label="Drag the playhead"]')?.getAttribute("aria-valuenow")) !== ms) return false;
          return [...document.querySelectorAll('[data-testid="preview-deck"]')].filter((v) => v.src).every((v) => v.readyState >= 2 && !v.seeking);
        }, from),
        { ...WAIT, timeoutMsg: `the playhead never stood on ${name}` },
      );
      // Quiet before the press, so that what the meter shows comes from this play.
      const meter = app.browser.$('[role="meter"][aria-label="How loud the preview is"]');
      await app.browser.waitUntil(async () => Number(await meter.getAttribute("aria-valuenow")) === 0, { ...WAIT, timeoutMsg: "the meter never fell silent" });
      await app.inPage(RECORD_PLAY, AFTER_PRESS_MS + REAL_TIME_MS + 200);
      await clickOn(app, '[data-testid="transport-play"]');
      await app.browser.waitUntil(() => app.browser.execute(() => window.__PLAY_RECORD__.done), { ...WAIT, timeoutMsg: "the play was never recorded" });
      await clickOn(app, 'button[aria-label="Pause"]');
      const { rows } = await app.browser.execute(() => window.__PLAY_RECORD__);
      const live = rows.at(-1).decks.findIndex((d) => d.src && !d.paused);
      assert.ok(live >= 0, `no deck played after the press: ${JSON.stringify(rows.at(-1))}`);
      const shown = (row) => row.decks[live].frame;
      const early = rowAt(rows, AFTER_PRESS_MS);
      const late = rowAt(rows, AFTER_PRESS_MS + REAL_TIME_MS);
      const seen = `from ${from / 1000} s: at ${Math.round(early.at)} ms the frame ${shown(early)}, the playhead ${early.playhead}, the element's time ${early.decks[live].time.toFixed(3)}; at ${Math.round(late.at)} ms the frame ${shown(late)}, the playhead ${late.playhead}`;
      findings.push(seen);
      // A busy page looks seldom: each look in the first second has the picture and the playhead no
      // further than where real time from the press puts them (a frame's slack), and those about
      // 300 ms after the press within 0.35 s of where Play was pressed (and as much more as they
      // came later).
      const ahead = (value, row) => value - from / 1000 - row.at / 1000;
      for (const row of rows.filter((r) => r.at <= 1_000)) {
        const at = `at ${Math.round(row.at)} ms the frame ${shown(row)}, the playhead ${row.playhead}`;
        assert.ok(ahead(shown(row), row) <= 0.1, `the picture ran ahead: ${at}; ${seen}`);
        assert.ok(ahead(row.playhead, row) <= 0.1, `the playhead ran ahead: ${at}; ${seen}`);
        const off = Math.abs(row.at - AFTER_PRESS_MS);
        if (off > 150) continue;
        const near = (value) => Math.abs(value - from / 1000) <= 0.35 + off / 1000;
        assert.ok(near(shown(row)) && near(row.playhead), `Play did not start where it was pressed: ${at}; ${seen}`);
      }
      const moved = (shown(late) - shown(early)) * 1000;
      assert.ok(Math.abs(moved / (late.at - early.at) - 1) <= 0.1, `the picture moved ${Math.round(moved)} ms in ${Math.round(late.at - early.at)} ms: ${seen}`);
      // What is heard goes with the picture: the meter rises at once (it falls slowly), so from 2 s
      // it is loud while the end of the first cue plays, and from 10 s it stays quiet until the cue
      // at 11 s, then rises. The meter is drawn with the playhead (a busy page draws both late), so
      // it is read beside the playhead drawn since the press.
      const heard = (low, high) => rows.filter((r) => r.playhead > from / 1000 && r.playhead >= low && r.playhead <= high).map((r) => r.meter);
      const loud = from === 2_000 ? heard(from / 1000, 2.5) : heard(11.15, 12.9);
      const quiet = from === 2_000 ? [] : heard(from / 1000, 10.85);
      assert.ok(loud.length > 0, `the playhead never showed the moment listened for: ${seen}`);
      assert.ok(Math.max(...loud) > 28 && quiet.every((m) => m < 28), `the sound is not the picture's: loud ${loud.join(",")}; quiet ${quiet.join(",")}; ${seen}`);
    }
    console.log(findings.join("\n"));
  });

  test("a blurred-background layout fills the bands around the fitted picture with the picture, not black", async () => {
    // The 16:9 picture fitted into 9:16 leaves bands above and below it.
    for (const y of [0.05, 0.95]) {
      const pixel = await app.inPage(PIXEL, 0.5, y);
      assert.ok(Array.isArray(pixel), `reading the canvas failed: ${pixel}`);
      pixel.forEach((value, i) => assert.ok(Math.abs(value - BACKGROUND[i]) <= 24, `the band at ${y} is ${pixel}, not the blurred picture`));
    }
    const filter = await app.browser.execute(() => ("filter" in CanvasRenderingContext2D.prototype ? "context" : "scratch"));
    assert.equal(filter, "scratch");
  });

  test("captions draw in the shipped Inter, served from /fonts/editor/", async () => {
    const answer = await app.inPage(
      (url, done) => fetch(url).then((r) => done([r.status, r.headers.get("content-type")]), (e) => done([0, String(e)])),
      "/fonts/editor/Inter.ttf",
    );
    assert.deepEqual(answer, [200, "font/ttf"]);
    assert.equal(await app.browser.execute(() => document.querySelectorAll("style[data-tolvo-typefaces]").length), 1);
    // Into the first spoken cue.
    await app.browser.$('button[aria-label="Back to the start"]').click();
    await clickOn(app, '[data-testid="transport-play"]');
    await app.browser.$('[data-testid="preview-caption-line"]').waitForExist(WAIT);
    await app.browser.$('button[aria-label="Pause"]').click();
    const font = await app.inPage(FONT);
    assert.ok(font.faces?.includes("loaded"), `Tolvo Inter never loaded: ${JSON.stringify(font)}`);
    assert.equal(font.check, true);
    assert.match(font.family ?? "", /^"?Tolvo Inter"?,/);
  });

  test("a piece with the Mono look shows grey on the screen", async () => {
    const { revision } = await app.value("clip_spec", { id, rank });
    await app.value("edit_clip", {
      id, rank,
      change: { sequence: [{ media: null, source_start_ms: 0, source_end_ms: 20_000, colour: { look: "mono" } }], edited_at_ms: Date.now(), base_revision: revision },
    });
    await app.browser.$("button=Back").click();
    await openClip(app, id);
    // Inside the fitted picture, right of the counter and above the square: the background.
    const [fx, fy] = [0.9, 0.4];
    let last = null;
    const decks = () => app.browser.execute(() =>
      [...document.querySelectorAll('[data-testid="preview-deck"]')].map((v) => ({
        src: v.getAttribute("src"), crossorigin: v.getAttribute("crossorigin"), ready: v.readyState, width: v.videoWidth, time: v.currentTime, error: v.error?.code ?? null,
      })));
    await app.browser.waitUntil(async () => {
      last = await app.inPage(PIXEL, fx, fy);
      return Array.isArray(last) && last.every((value, i) => Math.abs(value - BACKGROUND[i]) <= 24);
    }, { ...WAIT, timeoutMsg: "the recording's picture was never painted" }).catch(async (error) => {
      throw new Error(`${error.message}: the canvas read ${JSON.stringify(last)}, the decks ${JSON.stringify(await decks())}`);
    });
    // The grade is the element's filter: what is read back stays ungraded, the screen shows it.
    const filter = await app.browser.execute(() => document.querySelector('[data-testid="preview-canvas"]').style.filter);
    assert.match(filter, /tolvo-grade-.*-mono/);
    const box = await app.browser.execute(() => {
      const r = document.querySelector('[data-testid="preview-canvas"]').getBoundingClientRect();
      return [r.x, r.y, r.width, r.height];
    });
    const shot = await app.screenshot("editor-preview-mono");
    const at = `8x8+${Math.round(box[0] + box[2] * fx) - 4}+${Math.round(box[1] + box[3] * fy) - 4}`;
    const { stdout } = await run("convert", [shot, "-crop", at, "+repage", "-format", "%[fx:round(255*mean.r)] %[fx:round(255*mean.g)] %[fx:round(255*mean.b)]", "info:"]);
    const [r, g, b] = stdout.trim().split(" ").map(Number);
    assert.ok(Math.max(r, g, b) - Math.min(r, g, b) <= 6, `the screen shows ${r},${g},${b}, not grey`);
    // Grey at the background's brightness, not black.
    assert.ok(g >= 30 && g <= 64, `the screen shows ${r},${g},${b}`);
  });

  test("Preview exactly plays the engine's half-size render", async () => {
    // The clip's frame, as the engine renders it.
    const { width, height } = (await app.value("clip_spec", { id, rank })).frame;
    await app.browser.$("button=Preview exactly").click();
    await app.byTestId("exact-preview").waitForDisplayed(WAIT);
    const video = app.byTestId("exact-preview-video");
    await video.waitForExist({ ...WAIT, timeout: patience(120_000), timeoutMsg: "the preview was never made" });
    const seen = () => app.browser.execute(() => {
      const v = document.querySelector('[data-testid="exact-preview-video"]');
      return { src: v.currentSrc || v.src, width: v.videoWidth, height: v.videoHeight, time: v.currentTime, ready: v.readyState };
    });
    await app.browser.waitUntil(async () => (await seen()).ready >= 2, { ...WAIT, timeoutMsg: `the preview never loaded: ${JSON.stringify(await seen())}` });
    const shown = await seen();
    assert.match(decodeURIComponent(shown.src), /\.preview\.mp4[?&]made=\d+$/);
    assert.equal(shown.height, Math.floor(height / 4) * 2);
    assert.ok(Math.abs(shown.width - width / 2) <= 2, `the preview is ${shown.width}×${shown.height}, the clip ${width}×${height}`);
    // It starts by itself, sound and all.
    await app.browser.waitUntil(async () => (await seen()).time > 0.5, { ...WAIT, timeoutMsg: `the preview never played: ${JSON.stringify(await seen())}` });
    await app.byTestId("exact-preview").$("button=Close").click();
    await app.gone('[data-testid="exact-preview"]');
  });

  test("plays after each of twenty-odd edits in one session, and every play moves the playhead and the picture", async () => {
    const spec = () => app.value("clip_spec", { id, rank });
    const pressOnEditor = async (keys) => {
      await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
      await app.browser.keys(keys);
    };
    const tool = async (name) => {
      const button = app.browser.$(`//nav[@aria-label='Tools']//button[normalize-space()='${name}']`);
      if ((await button.getAttribute("aria-pressed")) !== "true") await clickOn(app, button);
    };
    const pieces = async () => {
      const view = await spec();
      return view.edit.segments.length + (view.sequence?.length ?? 0);
    };
    const resize = (width, height) => async () => {
      await app.browser.setWindowSize(width, height);
      await app.browser.waitUntil(() => app.browser.execute((w) => window.innerWidth <= w, width), { ...WAIT, timeoutMsg: "the window kept its size" });
      // The layout settles a few frames after the window: until then Play moves under the pointer.
      let last = "";
      await app.browser.waitUntil(async () => {
        const box = await app.browser.execute(() => JSON.stringify(document.querySelector('[data-testid="transport-play"]')?.getBoundingClientRect()));
        const same = box === last;
        last = box;
        return same;
      }, { ...WAIT, interval: 250, timeoutMsg: "Play never settled" });
      // In a small window an open tool is a sheet over the page: closed as a user closes it.
      if (await app.browser.$(".editor-sheet").isExisting()) {
        await app.browser.keys(Key.Escape);
        await app.gone(".editor-sheet");
      }
    };
    const split = async () => {
      const before = await pieces();
      await pressOnEditor("s");
      await app.browser.waitUntil(async () => (await pieces()) > before, { ...WAIT, timeoutMsg: "S did not split" });
    };
    const history = (keys) => async () => {
      const before = (await spec()).revision;
      await pressOnEditor(keys);
      await app.browser.waitUntil(async () => (await spec()).revision !== before, { ...WAIT, timeoutMsg: `${keys} changed nothing` });
    };
    const broll = join(app.dataDir, "..", "session-b-roll.mp4");
    await makeVideo(broll, 3);
    const layBroll = async () => {
      await app.value("import_media_file", { id, path: broll });
      await tool("Media");
      const use = app.browser.$('[data-testid="media-file"]').$("button=Use");
      await use.waitForClickable(WAIT);
      await clickOn(app, use);
      await app.browser.waitUntil(async () => (await spec()).overlays.some((o) => o.kind === "video"), { ...WAIT, timeoutMsg: "the b-roll never reached the clip" });
    };
    const handFrame = async () => {
      await pressOnEditor("r");
      const layer = '[aria-label="Drag to move the picture inside the frame"]';
      await app.browser.$(layer).waitForDisplayed(WAIT);
      const keyframes = async () => (await spec()).frame.manual?.keyframes?.length ?? 0;
      const before = await keyframes();
      await dragOn(app, layer, { dx: 40, dy: 0 });
      await app.browser.waitUntil(async () => (await keyframes()) > before, { ...WAIT, timeoutMsg: "the drag never saved a hand keyframe" });
      await pressOnEditor(Key.Escape);
    };
    const speed = (rate) => async () => {
      const select = app.browser.$('select[aria-label="Playback speed"]');
      await select.selectByAttribute("value", String(rate));
      await app.browser.waitUntil(async () => (await select.getValue()) === String(rate), { ...WAIT, timeoutMsg: `the speed never became ${rate}` });
    };
    const mute = async () => clickOn(app, '[data-command="playback.mute"]');
    const marker = async () => {
      const count = (await spec()).markers?.length ?? 0;
      // A frame holds one marker: a second on from where the last play stopped.
      await pressOnEditor([Key.Shift, Key.ArrowRight]);
      await pressOnEditor("m");
      await app.browser.waitUntil(async () => ((await spec()).markers?.length ?? 0) > count, { ...WAIT, timeoutMsg: "M made no marker" });
    };
    const tools = await app.browser.execute(() => [...document.querySelectorAll("nav[aria-label='Tools'] button")].map((b) => b.textContent.trim()));
    const actions = [
      // At 900×640 a tool opens as a sheet over the page: the tools are used in the larger windows.
      ["a smaller window", resize(900, 640)],
      ["the window back", resize(1240, 860)],
      ["b-roll laid on", layBroll],
      ["a split at the playhead", split],
      ["undo", history([Key.Ctrl, "z"])],
      ["redo", history([Key.Ctrl, Key.Shift, "z"])],
      ["framing by hand", handFrame],
      ["a marker", marker],
      [`the ${tools[1]} tool`, () => tool(tools[1])],
      ["speed 1.5×", speed(1.5)],
      ["muted", mute],
      ["speed 1×", speed(1)],
      ["unmuted", mute],
      ["a wide window", resize(1440, 960)],
      [`the ${tools[2]} tool`, () => tool(tools[2])],
      ["another split", split],
      ["framing by hand again", handFrame],
      ["undo again", history([Key.Ctrl, "z"])],
      ["a small window again", resize(900, 640)],
      ["another marker", marker],
      ["the window back again", resize(1240, 860)],
      [`the ${tools[0]} tool`, () => tool(tools[0])],
    ];
    const length = RECORDING.seconds * 1000;
    const starts = [];
    for (const [name, act] of actions) {
      await act().catch((failure) => {
        throw new Error(`${name}: ${failure.message}`);
      });
      // A new layout may have drawn the decks afresh.
      await app.inPage(COUNT_FRAMES);
      if ((await playheadMs(app)) > length - 4_000) await clickOn(app, 'button[aria-label="Back to the start"]');
      const from = await playheadMs(app);
      const frames = await framesPresented(app);
      await app.browser.execute(() => (window.__PLAY_PRESS__.at = null));
      await clickOn(app, '[data-testid="transport-play"]');
      const decks = async () => JSON.stringify(await app.browser.execute(() => ({
        decks: [...document.querySelectorAll('[data-testid="preview-deck"]')].map((v) => ({ src: !!v.getAttribute("src"), time: v.currentTime, paused: v.paused, ready: v.readyState })),
        pressed: window.__PLAY_PRESS__?.at !== null,
        button: document.querySelector('[data-testid="transport-play"]')?.getAttribute("aria-label"),
      })));
      await app.browser.waitUntil(async () => (await playheadMs(app)) >= from + 500 && (await framesPresented(app)) >= frames + 5, {
        ...WAIT,
        interval: 50,
        timeoutMsg: `after ${name} Play left the playhead at ${await timeText(app)} (from ${from} ms), the decks ${await decks()}`,
      });
      const { frame } = await app.browser.execute(() => window.__PLAY_PRESS__);
      starts.push(`${name} ${Math.round(frame)}`);
      await clickOn(app, 'button[aria-label="Pause"]');
    }
    console.log(`${actions.length} plays after edits; from the press on Play to the first new frame: ${starts.join(", ")} ms`);
  });
});
