// @vitest-environment node
import type { Range } from "../framing/types";
import { cutPieces, restoreAllCuts, subtract, unionOf } from "./cuts";
import { layOut, type SequenceClip } from "./pieces";
import { piece } from "./test_pieces";

const shape = (clips: SequenceClip[]) => clips.map((c) => [c.id, c.sourceStartMs, c.sourceEndMs]);
const span = { start: 0, end: 10_000 };

describe("range arithmetic", () => {
  it("joins touching ranges and takes them out of another", () => {
    expect(unionOf([{ start: 5, end: 8 }, { start: 0, end: 2 }, { start: 2, end: 3 }, { start: 7, end: 9 }, { start: 4, end: 4 }])).toEqual([
      { start: 0, end: 3 },
      { start: 5, end: 9 },
    ]);
    expect(subtract({ start: 0, end: 10 }, [{ start: 2, end: 3 }, { start: 8, end: 12 }, { start: -5, end: 1 }])).toEqual([
      { start: 1, end: 2 },
      { start: 3, end: 8 },
    ]);
  });
});

describe("cutting the pieces", () => {
  const one = () => layOut([piece("clip-0", 0, 10_000, { transition: { kind: "fade", ms: 200 } })]);

  it.each<[string, SequenceClip[], Range[], Range[], (string | number)[][]]>([
    ["a cut in the middle", one(), [{ start: 1000, end: 2000 }], [], [["clip-0", 0, 1000], ["clip-0-2", 2000, 10_000]]],
    ["two cuts", one(), [{ start: 1000, end: 2000 }, { start: 5000, end: 6000 }], [], [["clip-0", 0, 1000], ["clip-0-2", 2000, 5000], ["clip-0-3", 6000, 10_000]]],
    ["a part under 40 ms is dropped", one(), [{ start: 30, end: 2000 }], [], [["clip-0", 2000, 10_000]]],
    ["a 30 ms sliver between cuts is dropped", one(), [{ start: 1000, end: 2000 }, { start: 2030, end: 3000 }], [], [["clip-0", 0, 1000], ["clip-0-2", 3000, 10_000]]],
    [
      "borrowed footage is left alone",
      layOut([piece("a", 0, 4000), piece("b", 0, 4000, { media: "/m/b.mp4" })]),
      [{ start: 1000, end: 2000 }],
      [],
      [["a", 0, 1000], ["a-2", 2000, 4000], ["b", 0, 4000]],
    ],
    [
      "taking a cut away puts the range back into the piece that ends where it starts",
      layOut([piece("clip-0", 0, 1000), piece("clip-0-2", 2000, 10_000)]),
      [],
      [{ start: 1000, end: 2000 }],
      [["clip-0", 0, 2000], ["clip-0-2", 2000, 10_000]],
    ],
    [
      "or into the piece that starts where it ends",
      layOut([piece("clip-0", 2000, 10_000)]),
      [],
      [{ start: 0, end: 2000 }],
      [["clip-0", 0, 10_000]],
    ],
    [
      "or as a new piece after the last recording piece before it",
      layOut([piece("a", 0, 1000), piece("b", 5000, 6000), piece("c", 8000, 9000)]),
      [],
      [{ start: 6500, end: 7000 }],
      [["a", 0, 1000], ["b", 5000, 6000], ["restored-6500", 6500, 7000], ["c", 8000, 9000]],
    ],
    [
      "a range still cut stays out",
      layOut([piece("clip-0", 0, 1000), piece("clip-0-2", 3000, 10_000)]),
      [{ start: 1000, end: 2000 }],
      [{ start: 1000, end: 3000 }],
      [["clip-0", 0, 1000], ["clip-0-2", 2000, 10_000]],
    ],
  ])("%s", (_name, clips, ranges, removals, expected) => {
    expect(shape(cutPieces(clips, ranges, { span, removals }))).toEqual(expected);
  });

  it("keeps the first part's transition and gives the others none", () => {
    const cut = cutPieces(one(), [{ start: 1000, end: 2000 }], { span, removals: [] });
    expect(cut.map((c) => c.transition)).toEqual([{ kind: "fade", ms: 200 }, null]);
    expect(cut.map((c) => [c.timelineStartMs, c.timelineEndMs])).toEqual([[0, 1000], [1000, 9000]]);
  });

  it.each<[string, SequenceClip[], string[], string[]]>([
    ["after the piece before it, with its framing", [piece("a", 0, 1000, { framing: { kind: "fill", x: 0.2, y: 0.5 } }), piece("b", 3000, 4000)], ["a", "restored-1500", "b"], ["fill", "fill", "auto"]],
    ["at the front, framed automatically", [piece("b", 3000, 4000, { framing: { kind: "fit" } })], ["restored-1500", "b"], ["auto", "fit"]],
  ])("puts a range touching no piece back as a new piece %s", (_name, clips, ids, framings) => {
    const restored = cutPieces(layOut(clips), [{ start: 1000, end: 1500 }, { start: 2500, end: 3000 }], { span, removals: [{ start: 1000, end: 3000 }] });
    expect(restored.map((c) => c.id)).toEqual(ids);
    expect(restored.map((c) => c.framing.kind)).toEqual(framings);
    expect(shape(restored).find((c) => c[0] === "restored-1500")).toEqual(["restored-1500", 1500, 2500]);
  });

  it("restores every cut by growing the pieces over the gaps", () => {
    const clips = layOut([piece("a", 3000, 4000), piece("b", 6000, 7000)]);
    expect(shape(restoreAllCuts(clips, { start: 0, end: 8000 }))).toEqual([["a", 0, 6000], ["b", 6000, 8000]]);
  });
});
