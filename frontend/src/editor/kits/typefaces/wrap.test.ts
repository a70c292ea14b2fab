import { describe, expect, test } from "vitest";
import { wrapWords } from "./wrap";

// Ten pixels a character, spaces included.
const tens = (text: string) => text.length * 10;

describe("wrapping words as the render does", () => {
  test.each([
    // words, spacing, width, lines
    [["aa", "bb", "cc"], 0, 80, [["aa", "bb", "cc"]]],
    [["aa", "bb", "cc"], 0, 79, [["aa", "bb"], ["cc"]]],
    [["aa", "bb", "cc"], 0, 49, [["aa"], ["bb"], ["cc"]]],
    // Letter spacing after every character, the space between words included.
    [["aa", "bb"], 5, 74, [["aa"], ["bb"]]],
    [["aa", "bb"], 5, 75, [["aa", "bb"]]],
    // A word wider than the line has one of its own.
    [["a", "wordwiderthanit", "b"], 0, 60, [["a"], ["wordwiderthanit"], ["b"]]],
  ] as const)("%j, spacing %d, in %d px", (words, spacing, width, lines) => {
    expect(wrapWords(words, tens, spacing, width)).toEqual(lines);
  });

  test("a text that cannot be measured is left to the page", () => {
    expect(wrapWords(["a", "b"], () => null, 0, 100)).toBeNull();
  });
});
