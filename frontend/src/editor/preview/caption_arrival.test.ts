import { describe, expect, test } from "vitest";
import { arrivalAt, SETTLED, wordByWord } from "./caption_arrival";

describe("how a caption arrives", () => {
  test.each([
    // kind, ms after the first word, opacity, scale, drop
    ["fade_in", 0, 0, 1, 0],
    ["fade_in", 100, 0.5, 1, 0],
    ["pop_in", 100, 1, 0.8, 0],
    ["slide_up", 125, 0.5, 1, 0.02],
    ["bounce", 180, 1, 1.1, 0],
    ["bounce", 240, 1, 1.05, 0],
    ["bounce", 300, 1, 1, 0],
    ["fade_in", 5000, 1, 1, 0],
  ] as const)("%s at %d ms", (kind, ms, opacity, scale, drop) => {
    const state = arrivalAt(kind, ms);
    expect(state.opacity).toBeCloseTo(opacity, 5);
    expect(state.scale).toBeCloseTo(scale, 5);
    expect(state.drop).toBeCloseTo(drop, 5);
  });

  test.each([null, "", "none", "as_the_template", "word_by_word"])("%s stands still from the start", (kind) => {
    expect(arrivalAt(kind, 0)).toEqual(SETTLED);
  });

  test("only word by word keeps the words to come unseen", () => {
    expect(wordByWord("word_by_word")).toBe(true);
    expect(wordByWord("fade_in")).toBe(false);
    expect(wordByWord(null)).toBe(false);
  });
});
