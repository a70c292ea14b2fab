import { describe, expect, it } from "vitest";
import { levelHeight, paintEvery, peaksPath, thumbCount } from "./pictures";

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
});
