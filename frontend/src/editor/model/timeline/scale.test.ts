// @vitest-environment node
import {
  followPlayhead,
  isDrawn,
  pixelsPerSecondAt,
  pxToMs,
  rangePx,
  rulerStep,
  snapTarget,
  zoomIn,
  zoomOf,
  zoomOut,
  zoomToFit,
  zoomToSelection,
} from "./scale";

describe("zoom levels", () => {
  it.each<[number, number]>([
    [0, 2.4],
    [1, 6],
    [2, 12],
    [2.5, 12 * Math.SQRT2],
    [3, 24],
    [9, 1536],
    [-1, 2.4],
    [12, 1536],
  ])("level %f gives %f px a second", (zoom, pps) => {
    expect(pixelsPerSecondAt(zoom)).toBeCloseTo(pps, 9);
  });

  it.each([0, 0.3, 2.5, 4.75, 8.99, 9])("reads level %f back from its pixels", (zoom) => {
    expect(zoomOf(pixelsPerSecondAt(zoom))).toBeCloseTo(zoom, 9);
  });

  it.each<[number, number]>([
    [1, 0],
    [2.4, 0],
    [5000, 9],
  ])("%f px a second is level %i at the ends", (pps, zoom) => {
    expect(zoomOf(pps)).toBe(zoom);
  });

  it.each<[number, number, number]>([
    [60_000, 1440, 3],
    [10_000, 1440, 5 + Math.log2(144 / 96) / 1],
    [0, 1440, 2],
    [60_000, 0, 2],
  ])("fits %i ms into %i px at level %f", (length, width, zoom) => {
    expect(zoomToFit(length, width)).toBeCloseTo(zoom, 9);
  });

  it("steps whole levels within 0..9 and zooms to a selection", () => {
    expect([zoomIn(8.5), zoomIn(3.2), zoomOut(0.4), zoomOut(3.2)]).toEqual([9, 4.2, 0, 2.2]);
    const short = zoomToSelection({ start: 2000, end: 2100 }, 632);
    expect(pixelsPerSecondAt(short.zoom)).toBeCloseTo(1200, 6); // 500 ms across 600 px
    expect(short.scrollPx).toBeCloseTo(2400, 6);
  });
});

describe("pixels and the ruler", () => {
  it.each<[number, number]>([
    [1536, 100],
    [600, 250],
    [24, 5000],
    [2.4, 60_000],
    [0.05, 1_800_000],
    [0.001, 3_600_000],
  ])("at %f px a second the ruler steps %i ms", (pps, step) => {
    expect(rulerStep(pps)).toBe(step);
  });

  it("converts times and ranges", () => {
    expect(pxToMs(-30, 12)).toBe(0);
    expect(pxToMs(18, 12)).toBe(1500);
    expect(rangePx({ start: 1000, end: 1010 }, 12)).toEqual({ left: 12, width: 1 });
  });

  it.each<[number, number[], number | null]>([
    [1000, [1400, 1600], 1400],
    [1000, [1600, 600], 600],
    [1000, [1501], null],
    [1000, [1450, 1300], 1300],
  ])("snaps %i among %j to %s within 6 px", (t, candidates, target) => {
    expect(snapTarget(t, candidates, 12)).toBe(target);
  });

  it.each<[number, number, boolean]>([
    [0, 100, false],
    [400, 1400, true],
    [2600, 2700, true],
    [2601, 2700, false],
  ])("draws an item at %i..%i px only within 600 px of the view", (left, right, drawn) => {
    expect(isDrawn({ start: left * 1000, end: right * 1000 }, 1000, 1000, 1)).toBe(drawn);
  });

  it.each<[number, number, number]>([
    [1500, 1000, 1000],
    [1900, 1000, 1000],
    [1901, 1000, 1651],
    [500, 1000, 250],
  ])("with the playhead at %i px and the view at %i px it scrolls to %i", (playhead, scroll, next) => {
    expect(followPlayhead(playhead, scroll, 1000)).toBe(next);
  });
});
