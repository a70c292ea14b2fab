import { describe, expect, it } from "vitest";
import { goldenView } from "../test_views";
import { dialogOpen, intoWindow, markerAt, recordingAt, shownWindow } from "./views";

describe("the tracking marker's preview", () => {
  const path = [
    { timeMs: 0, x: 0.1, y: 0.5, size: 0.05 },
    { timeMs: 100, x: 0.3, y: 0.5, size: 0.05 },
    { timeMs: 200, x: 0.5, y: 0.5, size: 0 },
    { timeMs: 300, x: 0.9, y: 0.5, size: 0.05 },
  ];
  it.each<[number, number | null]>([
    [-1, null],
    [0, 0.1],
    [50, 0.2],
    [150, 0.3],
    [200, 0.5],
    [250, null],
    [300, 0.9],
    [350, null],
  ])("at %s ms", (t, x) => {
    const at = markerAt(path, t);
    if (x === null) expect(at).toBeNull();
    else expect(at?.x).toBeCloseTo(x, 9);
  });
});

describe("the window the preview shows", () => {
  it("is the hand framing's window, the engine's still crop, or none for panes and borrowed footage", () => {
    const view = goldenView("every-section");
    // The first piece plays recording 800..1100 at clip 0..300; the second is borrowed footage.
    expect(recordingAt(view, 100)).toBe(900);
    expect(recordingAt(view, 500)).toBeNull();
    const hand = shownWindow(view, 100)!;
    expect(hand.height).toBeCloseTo(1 / 1.2, 6);
    expect(shownWindow(view, 500)).toBeNull();
    const engine = { ...view, frame: { ...view.frame, manual: null, keyframes: [{ timeMs: 0, x: 0.2, y: 0, punch: 1 }] } };
    expect(shownWindow(engine, 100)).toEqual({ x: 0.2, y: 0, width: 0.316, height: 1 });
    expect(shownWindow({ ...engine, frame: { ...engine.frame, layout: "split_screen" } }, 100)).toBeNull();
    // A crop moving with what is followed: its window at that moment of the recording.
    const at = 900 - view.source.spanStartMs;
    const moving = { ...engine, frame: { ...engine.frame, keyframes: [{ timeMs: 0, x: 0, y: 0, punch: 1 }, { timeMs: 2 * at, x: 0.4, y: 0, punch: 1 }] } };
    expect(shownWindow(moving, 100)?.x).toBeCloseTo(0.2, 9);
    const inside = intoWindow({ x: 0.3, y: 0.5, width: 0.1, height: 0.25 }, { x: 0.2, y: 0, width: 0.5, height: 1 });
    expect([inside.x, inside.y, inside.width, inside.height].map((n) => Number(n.toFixed(9)))).toEqual([0.2, 0.5, 0.2, 0.25]);
  });

  it.each([
    ["idle", false, false],
    ["choosing", true, true],
    ["tracking", false, true],
    ["tracking", true, false],
  ])("the dialog in %s, hidden %s, shows: %s", (mode, hidden, shown) => {
    expect(dialogOpen(mode as string, hidden as boolean)).toBe(shown);
  });
});
