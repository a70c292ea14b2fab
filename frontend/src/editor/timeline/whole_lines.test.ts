import { describe, expect, it } from "vitest";
import { wholeLinesHeight } from "./whole_lines";

const line = (top: number, bottom: number) => ({ top, bottom });
// Two rows of controls, a row with a taller control beside a line of text, and a tall last row.
const LINES = [line(104, 131), line(137, 164), line(166, 190), line(168, 185), line(196, 284)];

describe("a scrolling box of whole lines", () => {
  it.each([
    ["ends above a line it cuts through", 50, 37],
    ["ends above the highest of the lines it cuts", 80, 66],
    ["keeps a height that ends between lines", 66, null],
    ["keeps a height that ends on a line's last pixel", 64, null],
    ["keeps a height that shows everything", 200, null],
    ["is never made lower than its least", 30, null],
  ])("%s", (_name, height, wanted) => {
    expect(wholeLinesHeight(100, height, LINES, 34)).toBe(wanted);
  });
});
