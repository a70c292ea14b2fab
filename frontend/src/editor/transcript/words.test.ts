import { describe, expect, it } from "vitest";
import { stepOf } from "../model/actions";
import type { PlayPiece } from "../model/timeline/pieces";
import type { Range } from "../model/view";
import { wordsView } from "./test_words";
import {
  allWords,
  correctionOffer,
  corrected,
  cuttingOf,
  cutIndexOf,
  cutWordsOf,
  fillerEntries,
  isCutIn,
  fillerSet,
  leavesNothing,
  offerText,
  pauseEntries,
  putBack,
  replacements,
  takeOut,
  timingSteps,
} from "./words";

describe("fillers", () => {
  it("reads a typed list in any case and with punctuation around the words", () => {
    expect([...fillerSet("Um, , LIKE!")]).toEqual(["um", "like"]);
    const view = wordsView([[["“Um,", 0, 100], ["I", 100, 200], ["like", 200, 300], ["LIKE.", 300, 400], ["umbrella", 400, 500]]]);
    const found = fillerEntries(allWords(view.captions.phrases), "Um, , LIKE!", cuttingOf(view));
    expect(found.map((e) => [e.id, e.said, e.playsAt])).toEqual([
      ["word-0", "“Um,", 0],
      ["word-200", "like", 200],
      ["word-300", "LIKE.", 300],
    ]);
  });
});

describe("pauses", () => {
  const gap = (ms: number) => wordsView([[["one", 0, 1000]], [["two", 1000 + ms, 1500 + ms]]]);

  it.each([
    { gap: 1000, breath: 250, entries: [{ id: "pause-1000", said: "1.0s", source: { start: 1250, end: 2000 }, playsAt: 1250 }] },
    { gap: 700, breath: 250, entries: [{ id: "pause-1000", said: "0.7s", source: { start: 1250, end: 1700 }, playsAt: 1250 }] },
    { gap: 699, breath: 250, entries: [] },
    { gap: 800, breath: 800, entries: [] },
    { gap: 800, breath: -50, entries: [{ id: "pause-1000", said: "0.8s", source: { start: 1000, end: 1800 }, playsAt: 1000 }] },
  ])("a gap of $gap ms with a breath of $breath ms", ({ gap: ms, breath, entries }) => {
    const view = gap(ms);
    expect(pauseEntries(allWords(view.captions.phrases), 700, breath, cuttingOf(view))).toEqual(entries);
  });

  it("counts entries inside a removal, or outside the clip, as cut", () => {
    const said: [string, number, number][][] = [[["so", 0, 1500], ["um", 3000, 3200], ["yes", 5000, 7900], ["um", 9500, 9600]]];
    const view = wordsView(said, { span: { start: 0, end: 8000 }, removals: [{ start: 2000, end: 4000 }] });
    const at = cuttingOf(view);
    const words = allWords(view.captions.phrases);
    expect(fillerEntries(words, "um", at).map((e) => e.playsAt)).toEqual([null, null]);
    // After its first 250 ms the pause 1500..3000 has its middle inside the removal; 7900..9500 is past the span.
    expect(pauseEntries(words, 700, 250, at).map((e) => [e.id, e.playsAt])).toEqual([
      ["pause-1500", null],
      ["pause-3200", 2000],
      ["pause-7900", null],
    ]);
  });
});

describe("taking out and putting back", () => {
  it.each([
    { removals: [], ranges: [{ start: 5, end: 9 }, { start: 1, end: 3 }], out: [{ start: 1, end: 3 }, { start: 5, end: 9 }] },
    { removals: [{ start: 0, end: 4 }], ranges: [{ start: 4, end: 6 }, { start: 5, end: 8 }], out: [{ start: 0, end: 8 }] },
    { removals: [{ start: 10, end: 20 }], ranges: [{ start: 2, end: 3 }], out: [{ start: 2, end: 3 }, { start: 10, end: 20 }] },
  ])("takes out $ranges.length ranges", ({ removals, ranges, out }) => {
    expect(takeOut(removals, ranges)).toEqual(out);
  });

  it.each([
    { removals: [{ start: 0, end: 10 }], ranges: [{ start: 4, end: 6 }], back: [{ start: 0, end: 4 }, { start: 6, end: 10 }] },
    { removals: [{ start: 0, end: 10 }], ranges: [{ start: 0, end: 10 }], back: [] },
    { removals: [{ start: 0, end: 10 }, { start: 20, end: 30 }], ranges: [{ start: 5, end: 25 }], back: [{ start: 0, end: 5 }, { start: 25, end: 30 }] },
    { removals: [{ start: 0, end: 10 }], ranges: [{ start: 0, end: 4 }, { start: 8, end: 10 }], back: [{ start: 4, end: 8 }] },
  ])("puts back $ranges.length ranges", ({ removals, ranges, back }) => {
    expect(putBack(removals, ranges)).toEqual(back);
  });

  // The plain check, piece by piece, that the index must answer as.
  function isCut(range: Range, removals: readonly Range[], pieces: readonly PlayPiece[]): boolean {
    const middle = (range.start + range.end) / 2;
    const plays = pieces.some((p) => p.media === null && middle >= p.fromMs && middle < p.fromMs + (p.clip.end - p.clip.start) * p.speed);
    return removals.some((r) => middle >= r.start && middle < r.end) || !plays;
  }
  // The index answers as the plain check does, for every moment, however the pieces lie.
  const piece = (fromMs: number, start: number, end: number, speed = 1, media: string | null = null) =>
    ({ fromMs, clip: { start, end }, speed, media }) as unknown as PlayPiece;
  it.each([
    { name: "removals apart and overlapping", removals: [{ start: 100, end: 200 }, { start: 150, end: 300 }, { start: 500, end: 520 }], pieces: [piece(0, 0, 1000)] },
    { name: "pieces out of order, one sped up", removals: [], pieces: [piece(600, 0, 200), piece(0, 200, 300, 2), piece(250, 300, 400)] },
    { name: "borrowed footage plays nothing of the recording", removals: [{ start: 0, end: 50 }], pieces: [piece(0, 0, 300), piece(300, 300, 600, 1, "b.mp4")] },
    { name: "pieces touching and a removal at the edge", removals: [{ start: 400, end: 400 }, { start: 390, end: 400 }], pieces: [piece(0, 0, 400), piece(400, 400, 800)] },
    { name: "nothing plays", removals: [], pieces: [] },
  ])("the cut index agrees with the plain check: $name", ({ removals, pieces }) => {
    const index = cutIndexOf({ removals, pieces });
    for (let at = -20; at <= 1020; at += 5) {
      const range = { start: at - 4, end: at + 4 };
      expect(isCutIn(range, index), `at ${at}`).toBe(isCut(range, removals, pieces));
    }
  });

  it("names the cut words of a phrase", () => {
    const view = wordsView([[["we", 0, 400], ["all", 400, 900], ["know", 900, 1300]]], { removals: [{ start: 350, end: 950 }] });
    expect(cutWordsOf(view.captions.phrases[0], cutIndexOf(cuttingOf(view)))).toBe("1");
  });

  it("refuses a cut that leaves nothing of the clip", () => {
    const view = wordsView([[["all", 0, 500], ["of", 500, 700], ["it", 700, 1000]]], { span: { start: 0, end: 1000 } });
    const every = allWords(view.captions.phrases).map((w) => w.sourceRange);
    expect(leavesNothing(view, every)).toBe(true);
    expect(stepOf(view, { kind: "cut", ranges: every })).toBeNull();
    expect(leavesNothing(view, every.slice(1))).toBe(false);
  });
});

describe("corrections", () => {
  it.each([
    ["Hello,", "hi", "hi,"],
    ["“Hello!”", "Hi", "“Hi!”"],
    ["hello", "  hey  ", "hey"],
    ["Hello,", "...", "..."],
    ["(ok)", "fine.", "(fine)"],
  ])("%s corrected to %s reads %s", (word, typed, text) => {
    expect(corrected(word, typed)).toBe(text);
  });

  it("replaces every word that is the find text, leaving out words it would not change", () => {
    const view = wordsView([[["Hello,", 0, 1], ["hello", 1, 2], ["hi", 2, 3], ["Hellos", 3, 4]]]);
    const words = allWords(view.captions.phrases);
    expect(replacements(words, " HELLO ", "hi ").map((c) => c.text)).toEqual(["hi,", "hi"]);
    expect(replacements(words, "hi", "hi")).toEqual([]);
    expect(replacements(words, "hello", "  ")).toEqual([]);
  });

  it.each([
    { more: 3, text: "“um” is said 3 more times. Correct them to “Um” too?" },
    { more: 1, text: "“um” is said 1 more time. Correct it to “Um” too?" },
    { more: 0, text: "Correct “um” to “Um” in every transcript from now on?" },
  ])("offers the $more other times the word is said", ({ more, text }) => {
    const said: [string, number, number][] = Array.from({ length: more + 1 }, (_, n) => [n ? "Um." : "um", n * 100, n * 100 + 50]);
    const view = wordsView([said, [["umm", 900, 950]]]);
    const words = allWords(view.captions.phrases);
    const offer = correctionOffer(words, words[0], "Um");
    expect(offer.others.length).toBe(more);
    expect(offerText(offer)).toBe(text);
  });
});

describe("word timing", () => {
  // 25 fps: a step of 40 ms.
  const view = wordsView([[["a", 0, 100], ["b", 140, 180]], [["c", 300, 400]]], { span: { start: 0, end: 420 } });
  const [a, b, c] = allWords(view.captions.phrases);
  it.each([
    { word: a, earlier: { start: false, end: true }, later: { start: true, end: true } },
    { word: b, earlier: { start: true, end: false }, later: { start: false, end: true } },
    { word: c, earlier: { start: true, end: true }, later: { start: true, end: false } },
  ])("word $word.text", ({ word, earlier, later }) => {
    expect(timingSteps(view.captions.phrases, word, 420, 25)).toEqual({ step: 40, earlier, later });
  });
  it("steps 10 ms without a frame rate", () => {
    expect(timingSteps(view.captions.phrases, a, 420, null).step).toBe(10);
  });
});
