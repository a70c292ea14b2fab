import { describe, expect, it } from "vitest";
import { keptFrames, levelHeight, paintEvery, peaksPath, thumbCount } from "./pictures";

const PAINTED = { 0: "a", 1_000: "b", 2_000: "c", 3_000: "d" };

describe("timeline pictures", () => {
  it.each([
    { width: 10, count: 1 },
    { width: 72, count: 1 },
    { width: 73, count: 2 },
    { width: 720, count: 10 },
  ])("a piece $width px wide needs $count thumbnails", ({ width, count }) => {
    expect(thumbCount(width)).toBe(count);
  });

  it.each([
    { span: 3_000, count: 10, every: 1_000 },
    { span: 60_000, count: 10, every: 6_000 },
    { span: 64_000, count: 10, every: 6_000 },
    { span: 66_000, count: 10, every: 7_000 },
  ])("paints a frame every $every ms over $span ms in $count thumbnails", ({ span, count, every }) => {
    expect(paintEvery(span, count)).toBe(every);
  });

  it.each([
    { db: -80, h: 0 },
    { db: -60, h: 0 },
    { db: -30, h: 0.5 },
    { db: 0, h: 1 },
    { db: 6, h: 1 },
  ])("a speech level of $db dB is $h of the row", ({ db, h }) => {
    expect(levelHeight(db)).toBe(h);
  });

  it("draws the piece's part of the peaks around the middle, 48% each way at full level", () => {
    expect(peaksPath([0.1, 1, 0.5, 0, 1], 0.2, 0.6, 10)).toBe("M0.0,0.3L10.0,3.6L10.0,10.4L0.0,13.7Z");
    expect(peaksPath([], 0, 1, 10)).toBe("");
  });

  it.each([
    { from: 0, to: 3_000, kept: [0, 1_000, 2_000, 3_000] },
    { from: 1_000, to: 2_500, kept: [1_000, 2_000] },
    { from: 5_000, to: 6_000, kept: [] },
  ])("keeps the painted frames from $from to $to ms", ({ from, to, kept }) => {
    expect(Object.keys(keptFrames(PAINTED, from, to)).map(Number)).toEqual(kept);
  });

  it("answers the same frames when none fall outside, so the strip does not draw again", () => {
    expect(keptFrames(PAINTED, 0, 3_000)).toBe(PAINTED);
  });
});
