// The editor's keyboard in the real window: the shortcuts dialog records, refuses and offers to move
// chords, a new chord survives a restart and plays and pauses, and a letter typed into a field stays text.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { sleep, stopDesktop } from "./harness.mjs";
import { openClip, startEditor, WAIT } from "./editor.mjs";

describe("the editor's keyboard", () => {
  let app, id, rank;

  const dialog = () => app.byTestId("shortcuts-dialog");
  const row = (action) => app.browser.$(`[data-testid="shortcut-row"][data-action="${action}"]`);
  /** How many pieces the clip is cut into. */
  const cuts = async () => {
    const view = await app.value("clip_spec", { id, rank });
    return view.edit.segments.length + view.sequence.length;
  };
  const timeText = () => app.browser.execute(() => document.querySelector('[data-testid="transport-time"]')?.textContent ?? "");
  /** The transport's time, in milliseconds. */
  const playheadMs = async () => {
    const [mm, rest] = (await timeText()).split(" / ")[0].split(":");
    return (Number(mm) * 60 + Number(rest)) * 1000;
  };
  /** What the transport and the decks show, for a failure's message. */
  const playerState = () =>
    app.browser.execute(() => {
      const button = document.querySelector('[data-testid="transport-play"]')?.getAttribute("aria-label");
      const decks = [...document.querySelectorAll('[data-testid="preview-deck"]')].map(
        (d) =>
          `{src ${d.getAttribute("src") ? "set" : "none"}, ready ${d.readyState}, network ${d.networkState}, ` +
          `paused ${d.paused}, at ${d.currentTime.toFixed(2)} s, error ${d.error?.code ?? "none"} ${d.error?.message ?? ""}}`,
      );
      return `the transport offers ${button}; decks ${decks.join(", ")}; focus on ${document.activeElement?.tagName}`;
    });
  /** Presses keys with the focus on the editor itself, not on a control. */
  const pressOnEditor = async (keys) => {
    await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await app.browser.keys(keys);
  };

  async function open() {
    await app.byTestId("nav-projects").waitForDisplayed(WAIT);
    await openClip(app, id);
    await app.browser.$('[data-editor-surface="timeline"]').waitForDisplayed(WAIT);
  }

  before(async () => {
    ({ app, id, rank } = await startEditor({ open: false }));
    await open();
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("the dialog records Ctrl+K for play/pause, refuses Ctrl+W and offers to move a taken chord", async () => {
    await pressOnEditor([Key.Shift, "/"]);
    await dialog().waitForDisplayed(WAIT);
    await app.screenshot("editor-shortcuts");

    const play = row("playback.toggle");
    const add = play.$("button[aria-label^='Add a shortcut to']");
    const recorder = play.$("input[aria-label^='Press the keys for']");
    await add.click();
    await recorder.waitForDisplayed(WAIT);
    await app.browser.keys([Key.Ctrl, "w"]);
    await play.$("p=The browser keeps Ctrl+W for itself. Try another.").waitForDisplayed(WAIT);

    await app.browser.keys("k");
    await play.$("p=K already runs Pause.").waitForDisplayed(WAIT);
    await play.$("button=Use it here instead").waitForDisplayed(WAIT);
    await play.$("button=Keep it there").click();
    await app.gone("[data-testid='shortcuts-dialog'] input[aria-label^='Press the keys for']");

    await add.click();
    await recorder.waitForDisplayed(WAIT);
    await app.browser.keys([Key.Ctrl, "k"]);
    await play.$("kbd=Ctrl+K").waitForDisplayed(WAIT);
    assert.deepEqual(
      await app.browser.execute(() => JSON.parse(localStorage.getItem("tolvo.editor.shortcuts") ?? "{}")),
      { "playback.toggle": ["Space", "Mod+K"] },
    );
    await app.browser.keys(Key.Escape);
    await app.gone("[data-testid='shortcuts-dialog']");
  });

  test("typing S in the title field splits nothing, while S on the editor splits", async () => {
    const before = await cuts();
    // Two seconds in, so that a split has somewhere to cut.
    await pressOnEditor([Key.Shift, Key.ArrowRight]);
    await pressOnEditor([Key.Shift, Key.ArrowRight]);
    await app.browser.$(".editor-title").click();
    const title = app.browser.$('input[aria-label="Clip title"]');
    await title.waitForDisplayed(WAIT);
    await app.browser.keys([Key.End, "S"]);
    assert.match(await title.getValue(), /S$/);
    await app.browser.keys(Key.Escape);
    await sleep(2_000);
    assert.equal(await cuts(), before, "typing in the title field split the clip");

    await pressOnEditor("s");
    await app.browser.waitUntil(async () => (await cuts()) !== before, { ...WAIT, timeoutMsg: "S on the editor did not split" });
  });

  test("the new chord survives a restart, and Ctrl+K plays and pauses", async () => {
    app = await app.restart();
    await open();
    await pressOnEditor([Key.Shift, "/"]);
    await dialog().waitForDisplayed(WAIT);
    await row("playback.toggle").$("kbd=Ctrl+K").waitForDisplayed(WAIT);
    await app.browser.keys(Key.Escape);
    await app.gone("[data-testid='shortcuts-dialog']");

    await app.browser.$('[data-testid="transport-play"]').waitForClickable(WAIT);
    // Playing needs the recording loaded on a deck: after the restart it may come later than the controls.
    const deck = () => app.browser.execute(() => document.querySelector('[data-testid="preview-deck"]')?.getAttribute("src") ?? "");
    await app.browser.waitUntil(async () => (await deck()) !== "", { ...WAIT, timeoutMsg: "no deck was loaded" });
    const start = await playheadMs();
    await pressOnEditor([Key.Ctrl, "k"]);
    try {
      await app.browser.waitUntil(async () => (await playheadMs()) >= start + 1_500, WAIT);
    } catch (failure) {
      if (failure?.code !== "WAIT_UNTIL_TIMEOUT") throw failure;
      throw new Error(`Ctrl+K did not play: the playhead stayed at ${await timeText()}; ${await playerState()}`);
    }
    await pressOnEditor([Key.Ctrl, "k"]);
    await app.browser.$('button[aria-label="Play"]').waitForDisplayed({ ...WAIT, timeoutMsg: "Ctrl+K did not pause" });
    const paused = await playheadMs();
    await sleep(1_000);
    assert.equal(await playheadMs(), paused, "the playhead moved after the pause");
  });
});
