import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { ClipViewKeeper } from "./clip_view";
import { readClipView } from "./settings";

beforeEach(() => vi.useFakeTimers({ now: 100_000 }));
afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

// Each step: advance the clock (ms), then act; then what is stored.
type Step = [advance: number, act: "zoom" | "close" | null, stored: number | null];

it.each<[name: string, steps: Step[]]>([
  ["a first zoom change is kept at once", [[0, "zoom", 1]]],
  [
    "a zoom change soon after a write is kept 200 ms later, with the zoom of that moment",
    [
      [0, "zoom", 1],
      [50, "zoom", 1],
      [100, "zoom", 1],
      [99, null, 1],
      [1, null, 5],
    ],
  ],
  [
    "a zoom change more than 200 ms after the last write is kept at once",
    [
      [0, "zoom", 1],
      [201, "zoom", 2],
    ],
  ],
  [
    "the place is kept every two seconds while open",
    [
      [1_999, null, null],
      [1, null, 2],
      [2_000, null, 3],
    ],
  ],
  [
    "closing keeps the place and stops the regular writes",
    [
      [500, "close", 1],
      [5_000, "zoom", 1],
    ],
  ],
])("%s", (_name, steps) => {
  // The zoom is the step's number from one, so what is stored shows when it was read.
  let zoom = 1;
  const keeper = new ClipViewKeeper("c1", () => ({ atMs: 1_500, zoom }));
  keeper.open();
  steps.forEach(([advance, act, stored], at) => {
    zoom = at + 1;
    vi.advanceTimersByTime(advance);
    if (act === "zoom") keeper.zoomed();
    if (act === "close") keeper.close();
    expect(readClipView("c1")?.zoom ?? null, `step ${at}`).toBe(stored);
  });
  keeper.close();
});
