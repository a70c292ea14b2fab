/// <reference types="vite/client" />
// Each screen's stylesheet styles its own screen only: every rule is scoped by the screen's
// data-screen attribute, which the screen's root elements carry. A rule without it (".colour-well")
// would reach every other screen, since the bundle loads every stylesheet at once.
import { describe, expect, it } from "vitest";

const sheets = import.meta.glob<string>("./*/*.css", { query: "?raw", import: "default", eager: true });
const sources = import.meta.glob<string>(["./*/*.tsx", "!./*/*.test.tsx"], { query: "?raw", import: "default", eager: true });
const of = (files: Record<string, string>, screen: string) => Object.entries(files).filter(([path]) => path.startsWith(`./${screen}/`));

/** The selectors of a stylesheet's rules, those inside @media and @supports included. */
export function selectorsOf(css: string): string[] {
  const text = css.replace(/\/\*[\s\S]*?\*\//g, "");
  const found: string[] = [];
  const walk = (body: string) => {
    let i = 0;
    while (i < body.length) {
      const open = body.indexOf("{", i);
      if (open < 0) return;
      const head = body.slice(i, open).trim();
      let depth = 0;
      let close = open;
      for (; close < body.length; close++) {
        if (body[close] === "{") depth++;
        else if (body[close] === "}" && --depth === 0) break;
      }
      const inner = body.slice(open + 1, close);
      if (/^@(media|supports|container)\b/.test(head)) walk(inner);
      else if (!head.startsWith("@")) found.push(...head.split(/,(?![^(]*\))/).map((s) => s.trim()));
      i = close + 1;
    }
  };
  walk(text);
  return found;
}

const SCOPED = ["brand", "exports", "media", "new_project", "project", "projects", "templates"];

describe("screen stylesheets", () => {
  it("finds the selectors of plain, grouped and nested rules", () => {
    expect(selectorsOf(".a, .b:is(.c, .d) { x: 1 } /* .z {} */ @media (width < 5px) { .e > f { y: 2 } } @keyframes k { to { z: 0 } }")).toEqual([
      ".a",
      ".b:is(.c, .d)",
      ".e > f",
    ]);
  });

  it.each(SCOPED)("screens/%s: every rule starts at the screen's own root", (screen) => {
    const scope = `[data-screen="${screen}"]`;
    const own = of(sheets, screen);
    expect(own.length).toBeGreaterThan(0);
    for (const [path, css] of own) {
      // The sheet's own text: the test run hands a stylesheet's text only to the imports it includes.
      expect(selectorsOf(css).length, path).toBeGreaterThan(0);
      const loose = selectorsOf(css).filter((s) => !s.startsWith(scope));
      expect(loose, path).toEqual([]);
    }
    const roots = of(sources, screen).some(([, text]) => text.includes(`data-screen="${screen}"`));
    expect(roots, `no element of screens/${screen} carries ${scope}`).toBe(true);
  });
});
