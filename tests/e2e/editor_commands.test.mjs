// The editor's commands in the real window: the right-click menu on the canvas (and from the
// keyboard) and on the clips, markers, overlays and words the editor draws, and the command
// palette running a command.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { stopDesktop } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
import { addLineAndMarker, startEditor, WAIT } from "./editor.mjs";

describe("editor commands", () => {
  let app, id, rank;

  const menuText = () => app.browser.execute(() => document.querySelector('[data-testid="command-menu"]')?.textContent ?? null);
  const menuOpen = () =>
    app.browser.waitUntil(async () => (await menuText()) !== null, { ...WAIT, timeoutMsg: "the editor's menu never opened" });

  before(async () => {
    ({ app, id, rank } = await startEditor({ beforeOpen: addLineAndMarker }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("a right click on the canvas opens the editor's menu, reasons beside greyed entries; Shift+F10 too; Escape closes", async () => {
    await app.browser.$(".editor-canvas").click({ button: "right" });
    await menuOpen();
    const redo = await app.browser.execute(() => {
      const item = document.querySelector('[data-testid="command-menu"] [data-command="project.redo"]');
      return item && { disabled: item.getAttribute("aria-disabled"), text: item.textContent };
    });
    assert.deepEqual(redo, { disabled: "true", text: "RedoNothing to redo.Ctrl+Shift+Z" });
    await app.screenshot("editor-menu");
    await app.browser.keys(Key.Escape);
    await app.gone('[data-testid="command-menu"]');

    await app.browser.execute(() => document.querySelector(".editor-canvas-bar button")?.focus());
    await app.browser.keys([Key.Shift, Key.F10]);
    await app.browser.keys(Key.Shift);
    await menuOpen();
    await app.browser.keys(Key.Escape);
    await app.gone('[data-testid="command-menu"]');
  });

  test("a right click on a clip, a marker, an overlay or a word opens that thing's menu; pressing a marker selects it", async () => {
    const cases = [
      ['[data-timeline-item="clip"]', "edit.rippleDelete"],
      [".edtl-marker", "marker.edit"],
      ['[data-testid="overlay-box"]', "edit.delete"],
      [".transcript-word", "transcript.word.edit"],
    ];
    for (const [selector, command] of cases) {
      await app.browser.$(selector).click({ button: "right" });
      await menuOpen();
      const commands = await app.browser.execute(() =>
        [...document.querySelectorAll('[data-testid="command-menu"] [data-command]')].map((e) => e.getAttribute("data-command")),
      );
      assert.ok(commands.includes(command), `${selector} opened a menu without ${command}: ${commands.join(", ")}`);
      await app.browser.keys(Key.Escape);
      await app.gone('[data-testid="command-menu"]');
    }
    await app.browser.$(".edtl-marker").click();
    await app.browser.waitUntil(async () => (await app.browser.$(".edtl-marker").getAttribute("aria-pressed")) === "true", {
      ...WAIT,
      timeoutMsg: "the pressed marker was not selected",
    });
  });

  test("the palette finds and runs a command: hiding the captions reaches the clip", async () => {
    assert.equal((await app.value("clip_spec", { id, rank })).captions.enabled, true);
    await app.browser.$("button=Commands").click();
    const field = app.browser.$('input[aria-label="Search commands"]');
    await field.waitForDisplayed(WAIT);
    await app.browser.keys("hide capt");
    await app.browser.waitUntil(
      () => app.browser.execute(() => document.querySelector('[role="option"][aria-selected="true"]')?.getAttribute("data-command")),
      { ...WAIT, timeoutMsg: "nothing was highlighted" },
    );
    await app.screenshot("editor-palette");
    await app.browser.keys(Key.Enter);
    await app.gone('[data-testid="command-palette"]');
    await app.browser.waitUntil(async () => (await app.value("clip_spec", { id, rank })).captions.enabled === false, {
      ...WAIT,
      timeoutMsg: "the captions were never hidden",
    });
  });
});
