import { describe, expect, it } from "vitest";
import { emptyList, greeting, moved, pageCount, pager, shownPage } from "./project_list";

it.each<[string | null, boolean, string]>([
  ["Ada Lovelace", true, "Welcome back, Ada"],
  ["  Grace  ", true, "Welcome back, Grace"],
  ["", true, "Welcome back"],
  [null, true, "Welcome back"],
  // the very first start: nobody is coming back
  [null, false, "Welcome to TolvoClip"],
  ["Ada", false, "Welcome to TolvoClip, Ada"],
])("greeting %j (returning: %j)", (name, returning, text) => {
  expect(greeting(name, returning)).toBe(text);
});

describe("paging by 12", () => {
  it.each<[number, number, string | null, boolean, boolean]>([
    [0, 12, "Showing 1 to 12 of 25 projects", false, true],
    [1, 12, "Showing 13 to 24 of 25 projects", true, true],
    [2, 1, "Showing 25 to 25 of 25 projects", true, false],
  ])("25 projects, page %i", (page, rows, text, newer, older) => {
    expect(pageCount(25)).toBe(3);
    expect(pager(page, rows, 25)).toEqual({ text, newer, older });
  });

  it("one page has no pager", () => {
    expect([pager(0, 12, 12), pager(0, 0, 0), pageCount(0)]).toEqual([null, null, 1]);
  });

  it.each([
    [5, 25, 2],
    [2, 13, 1],
    [3, 0, 0],
    [-1, 30, 0],
    [1, 30, 1],
  ])("asking page %i of %i projects shows page %i", (asked, total, shown) => {
    expect(shownPage(asked, total)).toBe(shown);
  });
});

describe("queue moves send the whole order", () => {
  it.each<[string, -1 | 1, string[] | null]>([
    ["b", -1, ["b", "a", "c"]],
    ["b", 1, ["a", "c", "b"]],
    ["a", -1, null],
    ["c", 1, null],
    ["x", 1, null],
  ])("%s by %i", (id, by, order) => {
    expect(moved(["a", "b", "c"], id, by)).toEqual(order);
  });

  it("a single waiting project moves nowhere", () => {
    expect([moved(["a"], "a", -1), moved(["a"], "a", 1)]).toEqual([null, null]);
  });
});

it.each<[Parameters<typeof emptyList>[0], string, string, boolean]>([
  ["all", "", "Nothing here yet", false],
  ["all", "  ", "Nothing here yet", false],
  ["failed", "", "Nothing matches", true],
  ["all", "talk", "Nothing matches", true],
])("an empty list on %s with %j", (tab, query, title, clear) => {
  expect(emptyList(tab, query)).toMatchObject({ title, clear });
});
