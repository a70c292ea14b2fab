// axe-core on every screen of the real window, in both themes, with the menus and the search palette
// open and empty as well as full: no critical or serious violation anywhere.
import { after, before, describe, test } from "node:test";
import { Key } from "webdriverio";
import { noGraveViolations } from "./axe.mjs";
import { startEditor, WAIT } from "./editor.mjs";
import { patience, sleep, startApp, stopDesktop } from "./harness.mjs";
import { appearance, routeIs } from "./screen_steps.mjs";

after(stopDesktop);

const THEMES = ["light", "dark"];
// Support and Help open pages of the website, not screens of the window.
const SIDEBAR = ["home", "projects", "media", "templates", "brand", "exports", "settings"];

/** Waits until no placeholder says the screen is still loading. */
async function settled(app) {
  await app.browser.waitUntil(
    () => app.browser.execute(() => !document.querySelector('[role="status"][aria-label="Loading"]')),
    { ...WAIT, timeoutMsg: "the screen never finished loading" },
  );
  await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
}

async function check(app, name) {
  await settled(app);
  await app.screenshot(`axe-${name}`);
  await noGraveViolations(app, name);
}

describe("the setup screen", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  for (const theme of THEMES) {
    test(`in the ${theme} theme`, async () => {
      await app.browser.execute((v) => {
        localStorage.setItem("appearance", v);
        setTimeout(() => location.reload(), 0);
      }, theme);
      await sleep(patience(500));
      await app.browser.waitUntil(
        () => app.browser.execute((v) => document.documentElement.classList.contains("dark") === (v === "dark"), theme),
        { ...WAIT, timeoutMsg: `the page never turned ${theme}` },
      );
      await app.byTestId("setup-screen").waitForDisplayed(WAIT);
      await app.gone("#startup");
      await check(app, `setup-${theme}`);
    });
  }

  test("the shell with no project yet: its empty notices menu and palette", async () => {
    await app.byTestId("setup-browse").click();
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
    await app.byTestId("notices-button").click();
    await app.browser.$(".menu.notices [role='menuitem'][aria-disabled='true']").waitForDisplayed(WAIT);
    await check(app, "notices-menu-empty");
    await app.browser.keys(Key.Escape);
    await app.gone(".menu.notices");
    await app.browser.action("key").down(Key.Ctrl).down("k").up("k").up(Key.Ctrl).perform();
    await app.byTestId("search-input").waitForDisplayed(WAIT);
    await check(app, "palette-short");
    await app.browser.keys(Key.Escape);
  });
});

describe("the main screens, with a made project", () => {
  let app;
  let id;
  before(async () => {
    ({ app, id } = await startEditor({ open: false }));
    await app.byTestId("main-shell").waitForDisplayed(WAIT);
  });
  after(async () => {
    await app?.close();
  });

  for (const theme of THEMES) {
    test(`every screen in the ${theme} theme`, async () => {
      await appearance(app, theme);
      for (const name of SIDEBAR) {
        await app.byTestId(`nav-${name}`).click();
        await routeIs(app, name);
        await check(app, `${name}-${theme}`);
      }
      await app.byTestId("new-project-button").click();
      await app.browser.$('[role="menuitem"]*=Clip Generator').waitForDisplayed(WAIT);
      await check(app, `new-project-menu-${theme}`);
      await app.browser.$('[role="menuitem"]*=Clip Generator').click();
      await routeIs(app, "new");
      await check(app, `new-project-${theme}`);
    });

    test(`the menus and the palette, empty and full, in the ${theme} theme`, async () => {
      await appearance(app, theme);
      await app.byTestId("notices-button").click();
      await app.browser.$(".menu.notices").waitForDisplayed(WAIT);
      await check(app, `notices-menu-${theme}`);
      await app.browser.keys(Key.Escape);
      await app.gone(".menu.notices");

      await app.byTestId("account-block").click();
      await app.browser.$(".account-menu").waitForDisplayed(WAIT);
      await check(app, `account-menu-${theme}`);
      await app.browser.keys(Key.Escape);
      await app.gone(".account-menu");

      await app.browser.action("key").down(Key.Ctrl).down("k").up("k").up(Key.Ctrl).perform();
      await app.byTestId("search-input").waitForDisplayed(WAIT);
      await app.byTestId("search-input").addValue("zq");
      await app.browser.$(".palette-line*=Nothing matches").waitForDisplayed(WAIT);
      await check(app, `palette-empty-${theme}`);
      await app.byTestId("search-input").setValue("garden");
      await app.byTestId("search-result").waitForDisplayed(WAIT);
      await check(app, `palette-found-${theme}`);
      await app.browser.keys(Key.Escape);
      await app.gone('[data-testid="search-palette"]');
    });

    test(`a made project and its clip in the editor, in the ${theme} theme`, async () => {
      // A reload opens on the Dashboard, whatever screen was open before.
      await appearance(app, theme);
      await app.byTestId("nav-projects").click();
      await app.browser.$(`[data-testid="project-row"][data-id="${id}"] button`).click();
      await routeIs(app, "project");
      await app.browser.$('button[aria-label="Edit this clip"]').waitForClickable(WAIT);
      await check(app, `project-${theme}`);
      await app.browser.$('button[aria-label="Edit this clip"]').click();
      await routeIs(app, "editor");
      await app.browser.$(".editor").waitForDisplayed(WAIT);
      await check(app, `editor-${theme}`);
    });
  }
});
