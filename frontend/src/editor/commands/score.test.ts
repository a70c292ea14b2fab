import { describe, expect, it } from "vitest";
import { rank, score } from "./score";
import type { MenuEntry } from "./runner";
import type { Category } from "./types";

describe("scoring a query against a text", () => {
  it.each<[string, string, number | null]>([
    // whole query at a word start: 40 + 8, then r(1+8) e(1+5) n(1+5) d(1+5)
    ["rend", "Render", 48 + 9 + 6 + 6 + 6 - 0.06],
    // whole query inside a word: 40, then n(1) d(1+5) e(1+5)
    ["nde", "Render", 40 + 1 + 6 + 6 - 0.06],
    // not a whole occurrence; in order: u(1+8) d(1) o(1+5)
    ["udo", "Undo done", 9 + 1 + 6 - 0.09],
    // the walk goes on after the last found character: d of "done" starts a word
    ["ud d", "Undo done", 9 + 1 + 9 - 0.09],
    // after "." "-" "_" "/" a letter starts a word
    ["z", "view.zoom", 40 + 8 + 9 - 0.09],
    ["b", "a-b", 48 + 9 - 0.03],
    ["b", "a_b", 48 + 9 - 0.03],
    ["b", "a/b", 48 + 9 - 0.03],
    // spaces in the query are skipped in the walk
    ["go end", "Go to end", 9 + 6 + 9 + 6 + 6 - 0.09],
    ["zz", "Undo", null],
    ["dnu", "Undo", null],
    ["  ", "Undo", 0],
    ["UNDO", "undo", 48 + 9 + 6 + 6 + 6 - 0.04],
  ])("%j against %j", (query, text, expected) => {
    const got = score(query, text);
    if (expected === null) expect(got).toBeNull();
    else expect(got).toBeCloseTo(expected, 6);
  });

  it("takes a point off per hundred characters of text", () => {
    expect(score("a", "a".padEnd(100, " "))! - score("a", "a")!).toBeCloseTo(-0.99, 6);
  });
});

const entry = (id: string, label: string, category: Category): MenuEntry => ({
  command: { id, label, category, run: () => undefined },
  label,
  availability: { state: "available" },
  destructive: false,
});

describe("ordering the palette", () => {
  const entries = [
    entry("a", "Go to start", "Playback"),
    entry("b", "Hide captions", "Captions"),
    entry("c", "Show the grid", "View"),
    entry("d", "Render", "General"),
    entry("e", "Start playing", "Playback"),
  ];

  it("keeps catalogue order for an empty query", () => {
    expect(rank(entries, "   ").map((e) => e.command.id)).toEqual(["a", "b", "c", "d", "e"]);
  });

  it("ranks by score, the shorter label first when the rest is equal, and drops what does not match", () => {
    expect(rank(entries, "start").map((e) => e.command.id)).toEqual(["a", "e"]);
    expect(rank([entries[4], entries[4], entries[0]], "xyz")).toEqual([]);
  });

  it("keeps catalogue order between equal scores", () => {
    const twins = [entry("x", "Render", "General"), entry("y", "Render", "View")];
    expect(rank(twins, "ren").map((e) => e.command.id)).toEqual(["x", "y"]);
  });

  it("puts a match through the category alone below every label match", () => {
    // "view" matches "Show the grid View" through its category only; "Preview…" style labels win.
    const list = [entry("v", "Show the grid", "View"), entry("p", "Review the cover", "General")];
    expect(rank(list, "view").map((e) => e.command.id)).toEqual(["p", "v"]);
    expect(score("view", "Show the grid View")! - 100).toBeLessThan(score("view", "Review the cover")!);
  });
});
