// The clip editor in the real window on a real project: opening, saving a rename through the
// engine, leaving at once, an edit made elsewhere meanwhile, work kept across a crash, panel sizes
// kept across a restart, and the narrow layout.
import assert from "node:assert/strict";
import { rename as move } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { sleep, stopDesktop } from "./harness.mjs";
import { openClip, startEditor, WAIT } from "./editor.mjs";

// Records each edit_clip the page sends, and every text the save indicator shows. The handler is
// held from the window: the engine may otherwise drop it and hand out a fresh one, unwrapped.
const WATCH = `
  const handler = window.webkit.messageHandlers.bridge;
  window.__BRIDGE_HELD__ = handler;
  if (!window.__SENT__) {
    window.__SENT__ = [];
    const post = handler.postMessage.bind(handler);
    handler.postMessage = (message) => {
      const call = JSON.parse(message);
      if (call.cmd === "edit_clip") window.__SENT__.push(call.args);
      return post(message);
    };
  }
  window.__SAVES__ = [];
  const seen = () => {
    const text = document.querySelector(".editor-save")?.textContent ?? null;
    if (text && window.__SAVES__[window.__SAVES__.length - 1] !== text) window.__SAVES__.push(text);
  };
  window.__SAVE_WATCH__?.disconnect();
  window.__SAVE_WATCH__ = new MutationObserver(seen);
  window.__SAVE_WATCH__.observe(document.body, { subtree: true, childList: true, characterData: true });
  seen();`;

describe("the clip editor", () => {
  let app, id, rank;

  const saveText = () => app.browser.execute(() => document.querySelector(".editor-save")?.textContent ?? null);
  const waitSaved = () =>
    app.browser.waitUntil(async () => (await saveText()) === "Saved", { ...WAIT, timeoutMsg: "never Saved" });
  const titleOf = async () => (await app.value("clip_spec", { id, rank })).clip.title;
  const editorShown = () => app.browser.$(".editor").waitForDisplayed(WAIT);
  // Read from the DOM: the driver's text skips what a clipped box hides.
  const shownTitle = () => app.browser.execute(() => document.querySelector(".editor-title")?.textContent ?? null);

  async function open() {
    await app.browser.execute(() => {
      window.__SAW_OPENING__ = false;
      new MutationObserver(() => {
        if (document.querySelector('[data-testid="editor-opening"]')) window.__SAW_OPENING__ = true;
      }).observe(document.body, { subtree: true, childList: true });
    });
    await openClip(app, id);
    await editorShown();
    await app.browser.execute(WATCH);
  }

  async function rename(text) {
    await app.browser.$(".editor-title").click();
    const field = app.browser.$('input[aria-label="Clip title"]');
    await field.waitForDisplayed(WAIT);
    await app.browser.execute(() => document.activeElement?.select?.());
    await app.browser.keys(text);
    await app.browser.keys("Enter");
  }

  before(async () => {
    ({ app, id, rank } = await startEditor({ open: false }));
    await open();
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("opens through the opening note and clears the trouble-opening marker", async () => {
    assert.equal(await app.browser.execute(() => window.__SAW_OPENING__), true, "the opening note never showed");
    assert.equal(await app.value("trouble_opening"), null);
    await app.screenshot("editor-open");
  });

  test("a rename goes through Unsaved changes and Saving… to Saved, and survives a restart", async () => {
    const before = Date.now();
    await rename("Garden walk");
    await waitSaved();
    const saves = await app.browser.execute(() => window.__SAVES__);
    const from = saves.indexOf("Unsaved changes");
    assert.ok(from >= 0 && saves.indexOf("Saving…", from) > from && saves.lastIndexOf("Saved") > from, saves.join(" → "));
    const sent = await app.browser.execute(() => window.__SENT__.at(-1));
    assert.equal(sent.change.title, "Garden walk");
    const view = await app.value("clip_spec", { id, rank });
    assert.equal(view.clip.title, "Garden walk");
    assert.equal(view.editedAtMs, sent.change.edited_at_ms);
    assert.ok(sent.change.edited_at_ms >= before - 1000, `${sent.change.edited_at_ms} is before the rename`);

    app = await app.restart();
    await open();
    assert.equal(await shownTitle(), "Garden walk");
  });

  test("a double-clicked word is opened for fixing, and the project screen shows the fix, also after a restart", async () => {
    const word = app.browser.$('.transcript-word[data-word="0:1"]');
    await word.waitForClickable(WAIT);
    assert.equal(await word.getText(), "planted");
    // Real pointer presses: the first one selects the word, which must not move it from under the second.
    await word.doubleClick();
    const field = app.browser.$('input[aria-label="What the word should say"]');
    await field.waitForDisplayed({ ...WAIT, timeoutMsg: "the double-clicked word was never opened for fixing" });
    assert.equal(await app.browser.execute(() => document.activeElement?.getAttribute("aria-label")), "What the word should say");
    await app.screenshot("editor-word-fixing");
    await app.browser.keys("sowed");
    await app.browser.keys("Enter");
    const said = async () => (await app.value("clip_spec", { id, rank })).captions.phrases.flatMap((p) => p.words.map((w) => w.text));
    await app.browser.waitUntil(async () => (await said())[1] === "sowed", { ...WAIT, timeoutMsg: "the fixed word was never saved" });
    const { captions } = await app.value("clip_spec", { id, rank });
    assert.ok(!captions.phrases.flatMap((p) => p.words).some((w) => w.color), "the double-click lit a word up");
    await waitSaved();

    // With a word selected and its actions shown, the panel's parts sit apart at the usual window size.
    await app.browser.$('.transcript-word[data-word="0:2"]').click();
    await app.browser.$('[aria-label="What to do with the selected words"]').waitForDisplayed(WAIT);
    const overlaps = await app.browser.execute(() => {
      const panel = document.querySelector(".transcript").getBoundingClientRect();
      const parts = [...document.querySelectorAll(".transcript > *")].map((e) => [e.className, e.getBoundingClientRect()]);
      const found = parts.filter(([, r]) => r.bottom > panel.bottom + 0.5).map(([name]) => `${name} cut off`);
      for (let i = 0; i < parts.length; i++)
        for (let j = i + 1; j < parts.length; j++) {
          const [a, r] = parts[i], [b, q] = parts[j];
          if (r.height > 0 && q.height > 0 && r.bottom > q.top + 0.5 && q.bottom > r.top + 0.5) found.push(`${a} / ${b}`);
        }
      return { found, window: [window.innerWidth, window.innerHeight] };
    });
    assert.deepEqual(overlaps.found, [], `at ${overlaps.window}`);
    await app.screenshot("editor-transcript-selection");
    await app.browser.keys("Escape");

    const excerpt = () => app.browser.execute(() => document.querySelector(".excerpt")?.textContent ?? null);
    const shows = async (timeoutMsg) => {
      await app.browser.waitUntil(async () => /^We sowed flowers/.test((await excerpt()) ?? ""), { ...WAIT, timeoutMsg });
      assert.doesNotMatch(await excerpt(), /planted/);
    };
    await app.browser.$("button=Back").click();
    await shows("the project screen never showed the fixed word");
    await app.browser.execute(() => document.querySelector(".excerpt")?.scrollIntoView({ block: "center" }));
    await app.screenshot("project-fixed-word");
    app = await app.restart();
    const projects = app.byTestId("nav-projects");
    await projects.waitForClickable(WAIT);
    await projects.click();
    const row = app.browser.$(`[data-testid="project-row"][data-id="${id}"] button`);
    await row.waitForClickable(WAIT);
    await row.click();
    await shows("after a restart the project screen showed the old word");
    await open();
  });

  test("Back right after a rename still lands it", async () => {
    await rename("Left at once");
    await app.browser.$("button=Back").click();
    await app.byTestId("main-shell").waitUntil(async function () {
      return (await this.getAttribute("data-route")) === "project";
    }, WAIT);
    await app.browser.waitUntil(async () => (await titleOf()) === "Left at once", { ...WAIT, timeoutMsg: "the rename never landed" });
    await open();
  });

  // The page's rename goes out after the test's own edit, on the revision before it.
  async function conflict(mine, theirs) {
    const { revision } = await app.value("clip_spec", { id, rank });
    await rename(mine);
    await app.value("edit_clip", { id, rank, change: { title: theirs, edited_at_ms: Date.now(), base_revision: revision } });
    const banner = app.browser.$(".editor-banner-conflict");
    await banner.waitForDisplayed(WAIT);
    assert.equal(await saveText(), "Changed elsewhere");
    return banner;
  }

  test("an edit made elsewhere meanwhile: Reload latest takes theirs, Keep my changes sends mine", async () => {
    const banner = await conflict("Mine first", "Theirs");
    assert.match(await banner.getText(), /edit conflict:|changed somewhere else/);
    assert.match(await banner.getText(), /Your change has not been saved\./);
    await app.screenshot("editor-conflict");
    await banner.$("button=Reload latest").click();
    await waitSaved();
    await app.gone(".editor-banner-conflict");
    assert.equal(await shownTitle(), "Theirs");
    assert.equal(await titleOf(), "Theirs");

    const again = await conflict("Mine in the end", "Theirs again");
    await again.$("button=Keep my changes").click();
    await waitSaved();
    await app.gone(".editor-banner-conflict");
    assert.equal(await titleOf(), "Mine in the end");
    assert.equal(await shownTitle(), "Mine in the end");
  });

  test("a rename the engine never took survives a crash and is saved by Take them back", async () => {
    await app.quit();
    app = await app.startAgain({ TOLVO_ENGINE_SCENARIO: "hang@edit" });
    await open();
    await rename("Kept through a crash");
    await app.browser.waitUntil(async () => (await saveText()) === "Saving…", { ...WAIT, timeoutMsg: "never sent" });
    await sleep(500);
    await app.crash();

    app = await app.startAgain({});
    await open();
    const banner = app.browser.$(".editor-banner-recovered");
    await banner.waitForDisplayed(WAIT);
    assert.match(await banner.getText(), /^Changes to .+ made .+ never reached the engine\. They were kept on this machine\./);
    await app.screenshot("editor-recovered");
    await banner.$("button=Take them back").click();
    await waitSaved();
    assert.equal(await titleOf(), "Kept through a crash");
  });

  test("a resized transcript keeps its width across a restart", async () => {
    const separator = app.browser.$('[role="separator"][aria-label="Transcript width"]');
    await separator.click();
    await app.browser.keys("ArrowRight");
    await app.browser.keys("ArrowRight");
    const width = () => app.browser.execute(() => Math.round(document.querySelector(".editor-transcript").getBoundingClientRect().width));
    assert.equal(await width(), 288 + 32);
    app = await app.restart();
    await open();
    assert.equal(await width(), 320);
  });

  test("at 960 px the transcript and the tools open as sheets", async () => {
    await app.browser.setWindowSize(960, 700);
    await app.browser.$(".editor-narrow").waitForDisplayed(WAIT);
    await app.browser.$("button=Transcript").click();
    const sheet = app.browser.$('[role="dialog"].editor-sheet-left');
    await sheet.waitForDisplayed(WAIT);
    await app.screenshot("editor-narrow");
    await app.browser.keys("Escape");
    await app.gone(".editor-sheet-left");
    const tool = app.browser.$(".editor-rail .editor-rail-tool");
    const label = await tool.getText();
    await tool.click();
    const tools = app.browser.$('[role="dialog"].editor-sheet-right');
    await tools.waitForDisplayed(WAIT);
    const title = await app.browser.execute(() => {
      const sheet = document.querySelector('[role="dialog"].editor-sheet-right');
      return document.getElementById(sheet?.getAttribute("aria-labelledby") ?? "")?.textContent ?? null;
    });
    assert.equal(title, label);
    await app.browser.keys("Escape");
  });

  // Last: it takes the recording away.
  test("a clip whose recording is gone says so over the preview", async () => {
    const { source_path: source } = await app.value("get_project", { id });
    await move(source, `${source}.away`);
    await app.browser.$("button=Back").click();
    await open();
    await app.browser.$(".preview-missing").waitForDisplayed(WAIT);
    assert.equal(await app.browser.$(".preview-missing").getText(), "The recording this clip was cut from is not here to play.");
  });
});
