// @vitest-environment node
import { dragPhraseEdge, HELD_GAP_MS, movePhraseTo, movePhrases, phraseSaidAt, phraseShownAt, wordRoom, wordSaidAt, type TimedPhrase, type TimedWord } from "./captions";
import { nudge } from "./nudge";

const word = (start: number, end: number, shift?: { startMs: number; endMs: number }): TimedWord => ({ range: { start, end }, shift });
const phrase = (...words: TimedWord[]): TimedPhrase => ({ range: { start: words[0].range.start, end: words[words.length - 1].range.end }, words });

// Phrases at 1,000..2,000, 3,000..4,000 and 6,000..7,000 in a clip of 8,000 ms.
const phrases = (): TimedPhrase[] => [
  phrase(word(1000, 1500), word(1500, 2000)),
  phrase(word(3000, 3400, { startMs: 200, endMs: 200 }), word(3500, 4000)),
  phrase(word(6000, 7000)),
];
const shifts = (moves: { startShiftMs: number; endShiftMs: number }[]) => moves.map((m) => [m.startShiftMs, m.endShiftMs]);

describe("moving whole phrases", () => {
  it.each<[string, number[], number, number | null, number[][]]>([
    ["later", [0], 300, null, [[300, 300], [300, 300]]],
    ["up to the next caption", [0], 5000, null, [[1000, 1000], [1000, 1000]]],
    ["down to the clip's start", [0], -5000, null, [[-1000, -1000], [-1000, -1000]]],
    ["two neighbours together", [0, 1], 2500, null, [[2000, 2000], [2000, 2000], [2200, 2200], [2000, 2000]]],
    ["the last one up to the clip's end", [2], 5000, null, [[1000, 1000]]],
    ["snapped to frames", [0], 30, 25, [[40, 40], [40, 40]]],
    ["nowhere", [0], 0, null, []],
  ])("%s", (_name, chosen, d, rate, expected) => {
    expect(shifts(movePhrases(phrases(), chosen, d, 8000, rate))).toEqual(expected);
  });

  it("keeps every word's shift within ten seconds", () => {
    const far = [phrase(word(30_000, 31_000, { startMs: 9_900, endMs: 9_950 }))];
    expect(shifts(movePhrases(far, [0], 500, 60_000))).toEqual([[9950, 10_000]]);
  });

  it("moves no phrase already against its limit the wrong way", () => {
    const stuck = [phrase(word(1000, 2000)), phrase(word(1990, 2500))];
    expect(movePhrases(stuck, [1], -100, 8000)).toEqual([]);
  });
});

describe("moving a phrase to a time", () => {
  it.each<[string, number, number, unknown]>([
    ["within room", 1, 2500, [[-300, -300], [-500, -500]]],
    ["before the caption before", 1, 1500, { side: "earlier", blocker: { kind: "caption", atMs: 2000 } }],
    ["past the next caption", 1, 5100, { side: "later", blocker: { kind: "caption", atMs: 6000 } }],
    ["before the clip's start", 0, -10, { side: "earlier", blocker: { kind: "clip", atMs: 0 } }],
    ["past the clip's end", 2, 7500, { side: "later", blocker: { kind: "clip", atMs: 8000 } }],
  ])("%s", (_name, index, at, expected) => {
    const moved = movePhraseTo(phrases(), index, at, 8000);
    expect(Array.isArray(moved) ? shifts(moved) : moved).toEqual(expected);
  });

  it("names a word's shift limit as the blocker", () => {
    const far = [phrase(word(30_000, 31_000, { startMs: 9_000, endMs: 9_000 }))];
    expect(movePhraseTo(far, 0, 32_000, 60_000)).toEqual({ side: "later", blocker: { kind: "shift", atMs: 31_000 } });
  });
});

describe("dragging a phrase's edges", () => {
  it.each<[string, number, "start" | "end", number, number[] | null]>([
    ["start earlier", 1, "start", -400, [-200, 200]],
    ["start no earlier than the caption before", 1, "start", -5000, [-800, 200]],
    ["start keeps the word 20 ms long", 1, "start", 5000, [580, 200]],
    ["the first start stops at 0", 0, "start", -5000, [-1000, 0]],
    ["end later up to the next caption", 1, "end", 5000, [0, 2000]],
    ["the last end stops at the clip's end", 2, "end", 5000, [0, 1000]],
    ["end keeps the word 20 ms long", 2, "end", -5000, [0, -980]],
    ["an unchanged shift does nothing", 0, "start", 0, null],
  ])("%s", (_name, index, edge, d, expected) => {
    const moved = dragPhraseEdge(phrases(), index, edge, d, 8000);
    expect(moved ? [moved.startShiftMs, moved.endShiftMs] : null).toEqual(expected);
  });

  it.each<[number, number, { start: number; end: number }]>([
    [0, 0, { start: 0, end: 1500 }],
    [0, 1, { start: 1500, end: 3000 }],
    [1, 0, { start: 2000, end: 3500 }],
    [2, 0, { start: 4000, end: 8000 }],
  ])("word %i:%i may move within %j", (p, w, room) => {
    expect(wordRoom(phrases(), p, w, 8000)).toEqual(room);
  });
});

describe("nudging captions", () => {
  const items = () => ({ overlays: [], layers: [], markers: [{ id: "marker-0", atMs: 1500, durationMs: 0 }], phrases: phrases(), lengthMs: 8000 });

  it.each<[string, Parameters<typeof nudge>[1], number, string | null, number | null]>([
    ["a caption", { phrases: [0] }, 10, "nudging a caption", 1000],
    ["two captions", { phrases: [0, 2] }, 5, "nudging 2 captions", 500],
    ["a caption and a marker move by the caption's move", { phrases: [0], markers: ["marker-0"] }, 30, "nudging 2 items", 1000],
    ["everything stops where the caption stops", { phrases: [2], markers: ["marker-0"] }, 20, "nudging 2 items", 1000],
  ])("%s", (_name, choice, frames, describing, by) => {
    const result = nudge(items(), choice, frames);
    expect(result?.describing ?? null).toBe(describing);
    expect(result?.byMs ?? null).toBe(by);
  });

  it("leaves the captions alone on a locked lane", () => {
    const result = nudge(items(), { phrases: [0], markers: ["marker-0"] }, 1, { locked: new Set(["captions"]) });
    expect(result?.timings).toEqual([]);
    expect(result?.describing).toBe("nudging a marker");
  });
});

describe("what is said at a time", () => {
  const said = phrases();
  it.each([
    { t: 0, phrase: -1, word: null },
    { t: 1000, phrase: 0, word: [0, 0] },
    { t: 1499, phrase: 0, word: [0, 0] },
    { t: 1500, phrase: 0, word: [0, 1] },
    { t: 2000, phrase: -1, word: null },
    { t: 3450, phrase: 1, word: null },
    { t: 3999, phrase: 1, word: [1, 1] },
    { t: 6500, phrase: 2, word: [2, 0] },
    { t: 9000, phrase: -1, word: null },
  ])("at $t ms", ({ t, phrase, word }) => {
    expect(phraseSaidAt(said, t)).toBe(phrase < 0 ? null : said[phrase]);
    expect(wordSaidAt(said, t)).toBe(word ? said[word[0]].words[word[1]] : null);
  });

  it("finds a short phrase lying inside the one before, and the long one around it", () => {
    const inner = [phrase(word(0, 1000)), phrase(word(400, 500))];
    expect(phraseSaidAt(inner, 450)).toBe(inner[0]);
    expect(phraseSaidAt(inner, 800)).toBe(inner[0]);
    const gap = [phrase(word(0, 300), word(600, 1000)), phrase(word(400, 500))];
    expect(wordSaidAt(gap, 450)).toBe(gap[1].words[0]);
    expect(wordSaidAt(gap, 350)).toBe(null);
  });

  it("halves a long transcript to the same answer as reading it through", () => {
    const many = Array.from({ length: 2000 }, (_, n) => phrase(word(n * 1000, n * 1000 + 300), word(n * 1000 + 400, n * 1000 + 900)));
    for (const t of [0, 299, 300, 350, 1_234_567, 1_999_899, 1_999_900, 5_000_000]) {
      const read = many.flatMap((p) => p.words).find((w) => w.range.start <= t && t < w.range.end) ?? null;
      expect(wordSaidAt(many, t)).toBe(read);
    }
  });

  it("finds the phrase on screen by halving as reading through the held gaps finds it", () => {
    // Gaps of 0 to 600 ms, every seventh phrase hidden and every eleventh cut to nothing.
    let at = 0;
    const many = Array.from({ length: 2000 }, (_, n) => {
      at += (n * 7919) % 601;
      const start = at;
      at += 500;
      const p = phrase(word(start, n % 11 === 0 ? start : at));
      if (n % 7 === 0) (p.words[0] as { hidden?: boolean }).hidden = true;
      return p;
    });
    const shown = many.filter((_, n) => n % 7 !== 0 && n % 11 !== 0);
    const held = shown.map((p, i) => {
      const next = shown[i + 1]?.range.start;
      const gap = next === undefined ? Infinity : next - p.range.end;
      return { p, end: gap > 0 && gap < HELD_GAP_MS ? next : p.range.end };
    });
    for (let t = 0; t < at + 1000; t += 97) {
      const read = held.find(({ p, end }) => p.range.start <= t && t < end)?.p ?? null;
      expect(phraseShownAt(many, t), `at ${t} ms`).toBe(read);
    }
  });
});
