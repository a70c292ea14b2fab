import { describe, expect, it } from "vitest";
import { BlockHeights, blocksInView, DEFAULT_PX_PER_WORD, wordOffsets } from "./blocks";
import type { CaptionPhrase } from "../model/view";

// Ten blocks of 100 px laid one under the other.
const tenBlocks = Array.from({ length: 10 }, (_, n) => ({ top: n * 100, height: 100 }));

describe("transcript blocks", () => {
  it.each([
    { scrollTop: 0, viewHeight: 0, screens: 2, drawn: null },
    { scrollTop: 0, viewHeight: 100, screens: 0, drawn: { from: 0, to: 0 } },
    { scrollTop: 450, viewHeight: 100, screens: 0, drawn: { from: 4, to: 5 } },
    { scrollTop: 450, viewHeight: 100, screens: 2, drawn: { from: 2, to: 7 } },
    { scrollTop: 900, viewHeight: 100, screens: 2, drawn: { from: 7, to: 9 } },
    { scrollTop: 0, viewHeight: 2000, screens: 2, drawn: { from: 0, to: 9 } },
  ])("scrolled to $scrollTop in $viewHeight px with $screens screens around draws $drawn", ({ scrollTop, viewHeight, screens, drawn }) => {
    expect(blocksInView(tenBlocks, scrollTop, viewHeight, screens)).toEqual(drawn);
  });

  it("keeps a drawn block's height and estimates the others from the words measured", () => {
    const heights = new BlockHeights();
    expect(heights.of(3, 10)).toBe(10 * DEFAULT_PX_PER_WORD);
    heights.note(0, 200, 50);
    heights.note(1, 120, 30);
    heights.note(2, 0, 40); // not laid out: ignored
    expect([heights.of(0, 50), heights.of(1, 30), heights.of(2, 40), heights.of(3, 10)]).toEqual([200, 120, 160, 40]);
    // A block whose words changed is estimated again.
    expect(heights.of(0, 25)).toBe(100);
    heights.clear();
    expect(heights.of(0, 50)).toBe(50 * DEFAULT_PX_PER_WORD);
  });

  it("numbers the words across phrases, empty phrases included", () => {
    const phrase = (n: number) => ({ words: new Array(n).fill(null) }) as unknown as CaptionPhrase;
    expect(wordOffsets([phrase(2), phrase(0), phrase(3)])).toEqual([0, 2, 2, 5]);
  });
});
