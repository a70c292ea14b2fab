import { describe, expect, it } from "vitest";
import { handleKey, keptChoice, placeHandle, speedChoices } from "./range";

describe("export range handles", () => {
  const range = { start: 1_000, end: 5_000 };
  it.each([
    { key: "ArrowRight", shift: true, which: "start", rate: 25, out: { start: 1_400, end: 5_000 } },
    { key: "ArrowRight", shift: false, which: "start", rate: 25, out: { start: 1_040, end: 5_000 } },
    { key: "ArrowLeft", shift: true, which: "end", rate: 25, out: { start: 1_000, end: 4_600 } },
    { key: "ArrowLeft", shift: false, which: "end", rate: null, out: { start: 1_000, end: 4_999 } },
    { key: "ArrowRight", shift: true, which: "start", rate: null, out: { start: 1_010, end: 5_000 } },
    { key: "Home", shift: false, which: "start", rate: 25, out: { start: 0, end: 5_000 } },
    { key: "End", shift: false, which: "end", rate: 25, out: { start: 1_000, end: 8_000 } },
    { key: "Home", shift: false, which: "end", rate: 25, out: { start: 1_000, end: 1_001 } },
    { key: "End", shift: false, which: "start", rate: null, out: { start: 4_999, end: 5_000 } },
  ] as const)("$key (Shift $shift) moves the $which handle at $rate fps", ({ key, shift, which, rate, out }) => {
    expect(handleKey(key, shift, which, range, 8_000, rate)).toEqual(out);
  });

  it("ignores keys it does not use", () => {
    expect(handleKey("a", false, "start", range, 8_000, 25)).toBeNull();
  });

  it("snaps a dragged handle to frames and keeps it inside the clip", () => {
    expect(placeHandle(range, "start", 2_013, 8_000, 25)).toEqual({ start: 2_000, end: 5_000 });
    expect(placeHandle(range, "end", 9_999, 8_000, 25)).toEqual({ start: 1_000, end: 8_000 });
    expect(placeHandle(range, "start", -30, 8_000, 25)).toEqual({ start: 0, end: 5_000 });
  });
});

describe("speeds", () => {
  it.each([
    { own: 0.8, list: [0.25, 0.5, 0.75, 0.8, 1, 1.25, 1.5, 2, 3, 4] },
    { own: 1.5, list: [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4] },
    { own: 6, list: [0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6] },
  ])("a piece at $own lists its own speed in order", ({ own, list }) => {
    expect(speedChoices(own)).toEqual(list);
  });
});

describe("the export choice", () => {
  it.each([
    { stored: "tiktok", presets: [{ id: "tiktok" }], kept: "tiktok" },
    { stored: "gone", presets: [{ id: "tiktok" }], kept: null },
    { stored: "gone", presets: null, kept: "gone" },
    { stored: null, presets: [{ id: "tiktok" }], kept: null },
  ])("$stored with presets $presets", ({ stored, presets, kept }) => {
    expect(keptChoice(stored, presets)).toBe(kept);
  });
});
