// Tab rows across the editor's tools: the arrow keys move the choice and the focus together.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { stopDesktop } from "./harness.mjs";
import { clickOn } from "./pointer.mjs";
import { addLineAndMarker, startEditor, WAIT } from "./editor.mjs";

describe("tab rows in the editor", () => {
  let app;

  before(async () => {
    ({ app } = await startEditor({ beforeOpen: addLineAndMarker }));
  });

  after(async () => {
    await app?.close();
    await stopDesktop();
  });

  test("in every tab row, found by its role, the arrow keys move the choice and the focus together", async () => {
    const walked = [];
    /** Every tab row shown and not walked yet: from its chosen tab, Right then Left. */
    const walkRows = async (where) => {
      const rows = await app.browser.$$('[role="tablist"]');
      for (const row of rows) {
        if (!(await row.isDisplayed())) continue;
        const label = await app.browser.execute(
          (r) => r.getAttribute("aria-label") ?? document.getElementById(r.getAttribute("aria-labelledby") ?? "")?.textContent ?? r.textContent,
          row,
        );
        if (walked.includes(label)) continue;
        const tabs = [];
        for (const tab of await row.$$('[role="tab"]')) if ((await tab.isEnabled()) && (await tab.getAttribute("aria-disabled")) !== "true") tabs.push(tab);
        if (tabs.length < 2) continue;
        walked.push(label);
        let chosen = null;
        for (const tab of tabs) if ((await tab.getAttribute("aria-selected")) === "true") chosen = tab;
        await clickOn(app, chosen ?? tabs[0]).catch(async (failure) => {
          await app.screenshot("editor-tab-rows-failure");
          throw failure;
        });
        for (const key of [Key.ArrowRight, Key.ArrowLeft]) {
          const before = await app.browser.execute(() => document.activeElement?.textContent ?? null);
          await app.browser.keys(key);
          // The focused tab, once focus has moved, is the one chosen, and the only one.
          let seen;
          await app.browser
            .waitUntil(async () => {
              seen = await app.browser.execute((r) => {
                const focused = document.activeElement;
                const chosen = [...r.querySelectorAll('[role="tab"][aria-selected="true"]')].map((t) => t.textContent);
                return { focused: focused?.textContent ?? null, inRow: r.contains(focused), focusedChosen: focused?.getAttribute("aria-selected") === "true", chosen };
              }, row);
              return seen.inRow && seen.focused !== before && seen.focusedChosen && seen.chosen.length === 1;
            }, WAIT)
            .catch((e) => assert.fail(`${where}, tab row "${label}": ${key === Key.ArrowRight ? "Right" : "Left"} from "${before}" left ${JSON.stringify(seen)} (${e.message})`));
        }
      }
    };
    const openTool = async (name) => {
      const button = app.browser.$(`//nav[@aria-label='Tools']//button[normalize-space()='${name}']`);
      if ((await button.getAttribute("aria-pressed")) !== "true") await clickOn(app, button);
    };
    // The tools, once the bar lists them.
    const tools = await app.browser.waitUntil(
      async () => {
        const names = await app.browser.execute(() => [...document.querySelectorAll("nav[aria-label='Tools'] button")].map((b) => b.textContent.trim()));
        return names.length > 0 && names;
      },
      { ...WAIT, timeoutMsg: "the Tools bar listed no tool" },
    );
    await walkRows("the editor");
    // With a cut selected, then with the line of text, every tool.
    for (const [what, select] of [
      ["a cut", '[data-timeline-item="clip"] .edtl-label'],
      ["a line of text", '[data-testid="overlay-box"]'],
    ]) {
      for (const name of tools) {
        await clickOn(app, select);
        await openTool(name);
        await walkRows(`${what} selected, ${name}`);
      }
    }
    for (const row of ["Trim mode", "Alignment", "How this clip is framed"]) assert.ok(walked.includes(row), `no "${row}" row was walked: ${walked.join(", ")}`);
  });
});
