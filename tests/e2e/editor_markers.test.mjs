// Markers, chapters, the clip's wording and the history in the real window: M marks the playhead,
// the Markers panel lists the marker with its chapter line and adds the chapters to the
// description, a note on the marker reaches the engine, and the History panel steps back.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { stopDesktop } from "./harness.mjs";
import { startEditor, WAIT } from "./editor.mjs";

describe("markers, details and history", () => {
  let app, id, rank;

  const spec = () => app.value("clip_spec", { id, rank });
  const tool = async (label) => {
    const button = app.browser.$(`//nav[@aria-label='Tools']//button[normalize-space()='${label}']`);
    await button.waitForClickable(WAIT);
    await button.click();
  };
  const until = (check, timeoutMsg) => app.browser.waitUntil(async () => check(await spec()), { ...WAIT, timeoutMsg });

  before(async () => {
    ({ app, id, rank } = await startEditor());
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("M adds a marker, listed with its chapter line, and the chapters fill the description", async () => {
    await app.browser.execute(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await app.browser.keys("m");
    await until((view) => view.markers.length === 1, "the marker never reached the clip");

    await tool("Markers");
    const panel = app.browser.$(".markers-panel");
    await panel.waitForDisplayed(WAIT);
    const row = panel.$("ul[aria-label='Markers'] button");
    await row.waitForDisplayed(WAIT);
    assert.match(await row.getText(), /^00:00:00:00\s*General$/);
    assert.equal(await panel.$("pre[aria-label='Chapter lines']").getText(), "0:00 Chapter");
    await app.screenshot("editor-markers");

    await panel.$("button=Add to description").click();
    await tool("Details");
    const description = app.browser.$(".details-panel textarea");
    await description.waitForDisplayed(WAIT);
    await app.browser.waitUntil(async () => (await description.getValue()) === "0:00 Chapter", {
      ...WAIT,
      timeoutMsg: "the Details panel never showed the chapters",
    });
    await until((view) => view.clip.description === "0:00 Chapter", "the description never reached the clip");
  });

  test("a note on the selected marker is kept by the engine", async () => {
    await tool("Markers");
    await app.browser.$(".markers-panel ul[aria-label='Markers'] button").click();
    await tool("Properties");
    const notes = app.browser.$(".inspector-panel textarea");
    await notes.waitForDisplayed(WAIT);
    await notes.setValue("Louder here");
    await app.browser.$(".inspector-panel").$("button=Add note").click();
    await until((view) => view.markers[0]?.notes?.[0]?.text === "Louder here", "the note never reached the clip");
    const [note] = (await spec()).markers[0].notes;
    assert.equal(note.author, "You");
    await app.browser.$(".inspector-panel").$("p=Louder here").waitForDisplayed(WAIT);
    await app.screenshot("editor-inspector");
  });

  test("the History panel steps back two edits", async () => {
    await tool("History");
    const entries = app.browser.$$(".history-panel li button");
    await app.browser.waitUntil(async () => (await entries.length) === 4, { ...WAIT, timeoutMsg: "the history never showed four entries" });
    const said = await entries.map((e) => e.$("span:last-child").getText());
    assert.deepEqual(said, ["As it opened", "adding a marker", "renaming", "adding a note"]);
    await entries[1].click();
    await until(
      (view) => view.markers.length === 1 && view.markers[0].notes.length === 0 && !view.clip.description,
      "stepping back never reached the clip",
    );
    assert.equal(await entries[1].getAttribute("aria-current"), "step");
    assert.deepEqual(await entries.map(async (e) => (await e.getAttribute("class")) || ""), ["", "", "undone", "undone"]);
  });
});
