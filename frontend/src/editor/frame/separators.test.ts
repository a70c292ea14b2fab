import { describe, expect, it } from "vitest";
import { draggedSize, keyedSize } from "./separators";

describe("separator keys", () => {
  it.each([
    ["transcript", 288, "ArrowRight", false, 304],
    ["transcript", 288, "ArrowLeft", true, 224],
    ["transcript", 230, "ArrowLeft", false, 220],
    ["inspector", 288, "ArrowLeft", false, 304],
    ["inspector", 288, "ArrowRight", true, 240],
    ["inspector", 550, "ArrowLeft", true, 560],
    ["tracks", 320, "ArrowUp", false, 336],
    ["tracks", 320, "ArrowDown", true, 256],
    ["tracks", 320, "ArrowLeft", false, null],
    ["transcript", 400, "Home", false, 220],
    ["inspector", 300, "End", false, 560],
    ["tracks", 500, "Enter", false, 320],
    ["transcript", 300, "a", false, null],
  ] as const)("%s at %i, %s (shift %s) → %s", (panel, size, key, shift, next) => {
    expect(keyedSize(panel, size, key, shift)).toBe(next);
  });

  it.each([
    ["transcript", 288, 40.4, 328],
    ["inspector", 288, 40, 248],
    ["tracks", 320, -100, 420],
    ["tracks", 320, 500, 120],
    ["transcript", 288, 1000, 520],
  ] as const)("dragging %s from %i by %f gives %i", (panel, start, travel, size) => {
    expect(draggedSize(panel, start, travel)).toBe(size);
  });
});
