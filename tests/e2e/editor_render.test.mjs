// The editor header's commands in the real window: undo and redo from the keyboard, a real render
// started from the palette, and exporting the clip, which asks the file manager to show the file.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile, stat } from "node:fs/promises";
import { after, before, describe, test } from "node:test";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import dbus from "dbus-next";
import { Key } from "webdriverio";
import { desktopEnv, stopDesktop, patience } from "./harness.mjs";
import { startEditor, RECORDING, WAIT } from "./editor.mjs";

const LONG = { timeout: patience(300_000), interval: 200 };
const run = promisify(execFile);

/** Duration in seconds and the stream kinds of a media file, from ffprobe. */
async function probe(path) {
  const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "format=duration:stream=codec_type", "-of", "json", path]);
  const { format, streams } = JSON.parse(stdout);
  return { duration: Number(format.duration), kinds: streams.map((s) => s.codec_type).sort() };
}

/** The constant rate factor x264 wrote into the file's own settings note, or null. */
async function crfOf(path) {
  const found = /crf=(\d+(?:\.\d+)?)/.exec((await readFile(path)).toString("latin1"));
  return found ? Number(found[1]) : null;
}

/** A file manager on the test's session bus that records what it is asked to show. */
async function ownFileManager() {
  const { Interface } = dbus.interface;
  const shown = [];
  class FileManager extends Interface {
    ShowItems(uris) {
      shown.push(...uris);
    }
    ShowFolders(uris) {
      shown.push(...uris);
    }
  }
  FileManager.configureMembers({
    methods: {
      ShowItems: { inSignature: "ass", outSignature: "" },
      ShowFolders: { inSignature: "ass", outSignature: "" },
    },
  });
  const bus = dbus.sessionBus({ busAddress: (await desktopEnv()).DBUS_SESSION_BUS_ADDRESS });
  bus.export("/org/freedesktop/FileManager1", new FileManager("org.freedesktop.FileManager1"));
  const reply = await bus.requestName("org.freedesktop.FileManager1", dbus.NameFlag.DO_NOT_QUEUE);
  assert.equal(reply, dbus.RequestNameReply.PRIMARY_OWNER, "the test could not own the file manager's name");
  return { shown, close: () => bus.disconnect() };
}

describe("editor render and export", () => {
  let app, id, rank, fileManager;

  const headerText = (command) =>
    app.browser.execute((c) => document.querySelector(`.editor-header [data-command="${c}"]`)?.textContent ?? null, command);
  const saved = () =>
    app.browser.waitUntil(async () => (await app.browser.$(".editor-save").getText()) === "Saved", { ...WAIT, timeoutMsg: "never saved" });
  const clipFile = async () => (await app.value("get_project", { id })).clips.find((c) => c.rank === rank).path;

  // Clears focus so a chord goes to the editor rather than a field.
  const keysOnEditor = async (keys) => {
    await app.browser.execute(() => document.activeElement?.blur?.());
    await app.browser.keys(keys);
    await app.browser.keys([Key.Ctrl, Key.Shift]);
  };

  async function palette(query) {
    await keysOnEditor([Key.Ctrl, Key.Shift, "p"]);
    await app.browser.$('input[aria-label="Search commands"]').waitForDisplayed(WAIT);
    await app.browser.keys(query);
    await app.browser.waitUntil(
      () => app.browser.execute(() => document.querySelector('[role="option"][aria-selected="true"]')?.getAttribute("data-command")),
      { ...WAIT, timeoutMsg: `nothing was highlighted for “${query}”` },
    );
    const chosen = await app.browser.execute(() =>
      document.querySelector('[role="option"][aria-selected="true"]').getAttribute("data-command"),
    );
    await app.browser.keys(Key.Enter);
    await app.gone('[data-testid="command-palette"]');
    return chosen;
  }

  before(async () => {
    fileManager = await ownFileManager();
    ({ app, id, rank } = await startEditor());
  });

  after(async () => {
    await app?.close();
    fileManager?.close();
    await stopDesktop();
  });

  test("Ctrl+Z and Ctrl+Shift+Z undo and redo a rename; the Undo button names it", async () => {
    const title = async () => (await app.value("clip_spec", { id, rank })).clip.title;
    const original = await title();
    await app.browser.$(".editor-title").click();
    await app.browser.$('input[aria-label="Clip title"]').waitForDisplayed(WAIT);
    await app.browser.execute(() => document.activeElement?.select?.());
    await app.browser.keys("Undone later");
    await app.browser.keys(Key.Enter);
    await saved();
    assert.equal(await title(), "Undone later");

    const undo = await app.browser.execute(() => {
      const button = document.querySelector('.editor-header [data-command="project.undo"]');
      return { label: button.getAttribute("aria-label"), tip: button.title };
    });
    assert.deepEqual(undo, { label: "Undo renaming", tip: "Undo renaming (Ctrl+Z)" });

    const landed = (text, what) =>
      app.browser.waitUntil(async () => (await title()) === text, { ...WAIT, timeoutMsg: `the ${what} never reached the clip` });
    await keysOnEditor([Key.Ctrl, "z"]);
    await landed(original, "undo");
    await keysOnEditor([Key.Ctrl, Key.Shift, "z"]);
    await landed("Undone later", "redo");
    await saved();
  });

  test("after hiding the captions from the palette, “rend” and Enter render the clip anew", async () => {
    const file = await clipFile();
    const was = (await stat(file)).mtimeMs;
    assert.equal(await palette("hide capt"), "captions.toggle");
    await app.browser.waitUntil(async () => (await app.value("clip_spec", { id, rank })).captions.enabled === false, {
      ...WAIT,
      timeoutMsg: "the captions were never hidden",
    });
    await saved();
    await app.browser.waitUntil(async () => (await headerText("project.render")) === "Render", { ...WAIT, timeoutMsg: "Render never asked for" });

    // Every text the Render button shows, however briefly.
    await app.browser.execute(() => {
      window.__renderTexts = [];
      const note = () => {
        const text = document.querySelector('.editor-header [data-command="project.render"]')?.textContent;
        if (text && window.__renderTexts.at(-1) !== text) window.__renderTexts.push(text);
      };
      new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    assert.equal(await palette("rend"), "project.render");
    await app.browser.waitUntil(async () => (await headerText("project.render")) === "Rendered", { ...LONG, timeoutMsg: "never Rendered" });
    const texts = await app.browser.execute(() => window.__renderTexts);
    assert.ok(texts.some((t) => /^Rendering \d{1,3}%$/.test(t)), `no progress was shown: ${JSON.stringify(texts)}`);
    assert.equal(texts.at(-1), "Rendered");

    assert.ok((await stat(file)).mtimeMs > was, "the clip file was not rewritten");
    const { duration, kinds } = await probe(file);
    assert.ok(duration > 0, `the rendered clip lasts ${duration} s`);
    assert.deepEqual(kinds, ["audio", "video"]);
    // The quality a viewer accepts at the clip's size: CRF 19.
    assert.equal(await crfOf(file), 19);
  });

  test("Export Selected Clip writes the clip at its length and asks the file manager to show it", async () => {
    // The clip's length as the editor has it: the end of the playhead's track.
    const length =
      Number(await app.browser.execute(() => document.querySelector('[aria-label="Drag the playhead"]')?.getAttribute("aria-valuemax"))) / 1000;
    assert.ok(length > 0, "the timeline shows no length");
    await app.browser.$('.editor-header [data-command="project.exportSelection"]').click();
    await app.browser.waitUntil(async () => fileManager.shown.length > 0, { ...LONG, timeoutMsg: "the file manager was never asked" });
    assert.equal(await headerText("project.exportSelection"), "Export Selected Clip");
    assert.equal(fileManager.shown.length, 1);
    const exported = fileURLToPath(fileManager.shown[0]);
    const { duration, kinds } = await probe(exported);
    assert.ok(Math.abs(duration - length) <= 1 / RECORDING.fps, `the export lasts ${duration} s, the clip ${length} s`);
    assert.ok(kinds.includes("video"), `the export holds ${kinds}`);
    assert.ok(kinds.includes("subtitle"), `the export carries no caption track: ${kinds}`);
    assert.equal(await app.browser.execute(() => document.querySelector(".command-failure")?.textContent ?? null), null);
  });

  test("the Exports screen's 1080p makes the vertical clip 1080x1920, its words in a subtitle stream", async () => {
    await app.browser.$("button=Back").click();
    await app.byTestId("nav-exports").click();
    const screen = app.byTestId("exports-screen");
    await screen.waitForDisplayed(WAIT);
    await app.byTestId("export-project-picker").waitUntil(async function () {
      return /Garden talk/.test(await this.getText());
    }, WAIT);
    await app.browser.$("label*=YouTube").click();
    await app.browser.$("button=Export as YouTube").click();
    const result = app.byTestId("export-result");
    await result.waitForDisplayed(LONG);
    await app.screenshot("exports-youtube-vertical");
    // The same settings again answer the files the screen made, drawn already.
    const settings = { container: "mp4", video_codec: "h264", height: 1080, quality: 63, captions: true, watermark: false };
    const { clips } = await app.value("export_clips", { id, settings });
    assert.equal(clips[0].encoded, false, "the screen's export was not the YouTube one");
    const exported = clips[0].path;
    const { stdout } = await run("ffprobe", ["-v", "error", "-show_entries", "stream=codec_type,codec_name,width,height", "-of", "json", exported]);
    const streams = JSON.parse(stdout).streams;
    const video = streams.find((s) => s.codec_type === "video");
    assert.deepEqual([video.width, video.height], [1080, 1920]);
    assert.equal(streams.find((s) => s.codec_type === "subtitle")?.codec_name, "mov_text");
    assert.equal(await crfOf(exported), 19, "the YouTube export is not drawn at the clips' own quality");
    const { stdout: cues } = await run("ffmpeg", ["-nostdin", "-v", "error", "-i", exported, "-map", "0:s:0", "-f", "srt", "-"]);
    assert.match(cues, /00:00:00,500 --> [\s\S]*We planted flowers/);
  });
});
