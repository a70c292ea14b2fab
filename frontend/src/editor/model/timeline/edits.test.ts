// @vitest-environment node
import {
  bounded,
  applyPieceDrag,
  dragTransition,
  duplicatePiece,
  linkAudio,
  splitAt,
  togglePieceMute,
  unlinkAudio,
  type Drag,
  type DragMode,
  type PieceFacts,
} from "./edits";
import { layOut, type SequenceClip } from "./pieces";
import { piece } from "./test_pieces";

const sources = (clips: SequenceClip[]) => clips.map((c) => [c.id, c.sourceStartMs, c.sourceEndMs]);
const facts: PieceFacts = { fileLength: (media) => (media === null ? 10_000 : undefined) };

describe("combining bounds", () => {
  it.each<[number, number[], number[], number]>([
    [5, [0], [10], 5],
    [-5, [0, -2], [10], 0],
    [50, [0], [10, 20], 10],
    [5, [3], [1], 0],
  ])("%i within %j..%j is %i", (value, lower, upper, expected) => {
    expect(bounded(value, lower, upper)).toBe(expected);
  });
});

describe("dragging pieces", () => {
  const three = () => layOut([piece("a", 1000, 3000), piece("b", 5000, 6000), piece("c", 2000, 4000, { speed: 2 })]);

  it.each<[string, DragMode, Drag, (string | number)[][]]>([
    ["trim start", "trim", { id: "b", grip: "start", byMs: 200 }, [["a", 1000, 3000], ["b", 5200, 6000], ["c", 2000, 4000]]],
    ["trim start never below 0", "trim", { id: "a", grip: "start", byMs: -5000 }, [["a", 0, 3000], ["b", 5000, 6000], ["c", 2000, 4000]]],
    ["trim start keeps 40 ms", "trim", { id: "b", grip: "start", byMs: 5000 }, [["a", 1000, 3000], ["b", 5960, 6000], ["c", 2000, 4000]]],
    ["trim start at speed 2", "trim", { id: "c", grip: "start", byMs: 100 }, [["a", 1000, 3000], ["b", 5000, 6000], ["c", 2200, 4000]]],
    ["trim end keeps 40 ms", "trim", { id: "a", grip: "end", byMs: -5000 }, [["a", 1000, 1040], ["b", 5000, 6000], ["c", 2000, 4000]]],
    ["trim end stops at the file's end", "trim", { id: "b", grip: "end", byMs: 9000 }, [["a", 1000, 3000], ["b", 5000, 10_000], ["c", 2000, 4000]]],
    ["roll the cut after a", "roll", { id: "a", grip: "end", byMs: 300 }, [["a", 1000, 3300], ["b", 5300, 6000], ["c", 2000, 4000]]],
    ["roll the cut before c at speed 2", "roll", { id: "c", grip: "start", byMs: -100 }, [["a", 1000, 3000], ["b", 5000, 5900], ["c", 1800, 4000]]],
    ["a roll leaves b 40 ms", "roll", { id: "b", grip: "start", byMs: 5000 }, [["a", 1000, 3960], ["b", 5960, 6000], ["c", 2000, 4000]]],
    ["a roll leaves a 40 ms", "roll", { id: "a", grip: "end", byMs: -5000 }, [["a", 1000, 1040], ["b", 3040, 6000], ["c", 2000, 4000]]],
    ["a roll at two speeds stops where b keeps 40 ms", "roll", { id: "b", grip: "end", byMs: -3000 }, [["a", 1000, 3000], ["b", 5000, 5040], ["c", 80, 4000]]],
    ["no roll before the first piece", "roll", { id: "a", grip: "start", byMs: 100 }, [["a", 1000, 3000], ["b", 5000, 6000], ["c", 2000, 4000]]],
    ["slip", "slip", { id: "b", grip: "whole", byMs: 400 }, [["a", 1000, 3000], ["b", 4600, 5600], ["c", 2000, 4000]]],
    ["slip stays inside the file", "slip", { id: "b", grip: "whole", byMs: -9000 }, [["a", 1000, 3000], ["b", 9000, 10_000], ["c", 2000, 4000]]],
    ["slide", "slide", { id: "b", grip: "whole", byMs: 500 }, [["a", 1000, 3500], ["b", 5000, 6000], ["c", 3000, 4000]]],
    ["slide without a neighbour", "slide", { id: "a", grip: "whole", byMs: 500 }, [["a", 1000, 3000], ["b", 5000, 6000], ["c", 2000, 4000]]],
  ])("%s", (_name, mode, drag, expected) => {
    expect(sources(applyPieceDrag(three(), drag, mode, facts))).toEqual(expected);
  });

  it("trims to frames at the source's rate", () => {
    const [a] = applyPieceDrag(three(), { id: "a", grip: "start", byMs: 27 }, "trim", { frameRate: 25 });
    expect(a.sourceStartMs).toBe(1040);
  });

  it("moves a piece before the first piece whose middle lies after its new start", () => {
    const moved = (id: string, byMs: number) => applyPieceDrag(three(), { id, grip: "whole", byMs }, "trim").map((c) => c.id);
    expect(moved("c", -3000)).toEqual(["c", "a", "b"]);
    expect(moved("a", 2400)).toEqual(["a", "b", "c"]);
    expect(moved("a", 2600)).toEqual(["b", "a", "c"]);
    expect(moved("a", 9000)).toEqual(["b", "c", "a"]);
  });

  it.each<[number, number]>([
    [-3000, 0],
    [6000, -1],
  ])("a roll of %i ms keeps both pieces at least 40 ms long", (byMs) => {
    const clips = layOut([piece("a", 0, 100, { speed: 3 }), piece("b", 0, 90, { speed: 0.5 })]);
    for (const grip of ["start", "end"] as const) {
      const rolled = applyPieceDrag(clips, { id: grip === "end" ? "a" : "b", grip, byMs }, "roll");
      for (const clip of rolled) expect(clip.sourceEndMs - clip.sourceStartMs).toBeGreaterThanOrEqual(40);
    }
  });
});

describe("splitting", () => {
  const clips = layOut([piece("clip-0", 1000, 3000, { transition: { kind: "fade", ms: 300 } }), piece("clip-1", 0, 1000)]);
  it.each<[string, number, (string | number)[][]]>([
    ["in the middle", 500, [["clip-0", 1000, 1500], ["clip-0-b", 1500, 3000], ["clip-1", 0, 1000]]],
    ["30 ms from the start", 30, [["clip-0", 1000, 3000], ["clip-1", 0, 1000]]],
    ["30 ms from the end", 1970, [["clip-0", 1000, 3000], ["clip-1", 0, 1000]]],
    ["40 ms from the start", 40, [["clip-0", 1000, 1040], ["clip-0-b", 1040, 3000], ["clip-1", 0, 1000]]],
  ])("%s", (_name, t, expected) => {
    expect(sources(splitAt(clips, t))).toEqual(expected);
  });

  it("gives the second half no transition and an id no other piece has", () => {
    const once = splitAt(clips, 500);
    expect(once[1].transition).toBeNull();
    expect(once[0].transition).toEqual({ kind: "fade", ms: 300 });
    const twice = splitAt(once, 200);
    expect(twice.map((c) => c.id)).toEqual(["clip-0", "clip-0-b-b", "clip-0-b", "clip-1"]);
  });

  it("cuts at the snapped source time", () => {
    expect(sources(splitAt(clips, 510, 25))[0]).toEqual(["clip-0", 1000, 1520]);
  });
});

describe("other piece operations", () => {
  const clips = layOut([piece("a", 0, 1000), piece("b", 0, 2000, { transition: { kind: "fade", ms: 500 } }), piece("c", 0, 150, { transition: { kind: "fade", ms: 120 } })]);

  it("duplicates right after the piece", () => {
    expect(duplicatePiece(clips, "a").map((c) => [c.id, c.timelineStartMs])).toEqual([["a", 0], ["a-copy", 1000], ["b", 1500], ["c", 3380]]);
  });

  it("unlinks, links and mutes the sound", () => {
    const detached = unlinkAudio(clips, "a")[0].audio;
    expect(detached).toEqual({ kind: "detached", media: null, sourceStartMs: 0, sourceEndMs: 1000, gainDb: 0, fadeInMs: 0, fadeOutMs: 0 });
    expect(linkAudio(unlinkAudio(clips, "a"), "a")[0].audio).toEqual({ kind: "linked" });
    expect(togglePieceMute(clips, "a")[0].audio).toEqual({ kind: "muted" });
    expect(togglePieceMute(togglePieceMute(clips, "a"), "a")[0].audio).toEqual({ kind: "linked" });
    expect(unlinkAudio(togglePieceMute(clips, "a"), "a")[0].audio.kind).toBe("detached");
  });

  it.each<[string, number, number | null]>([
    ["b", 300, 800],
    ["b", -1000, 100],
    ["b", 5000, 1000], // the piece before is 1,000 ms long
    ["c", 100, 150], // never longer than its own piece
    ["a", 100, null], // no transition
  ])("a transition on %s dragged by %i lasts %s ms", (id, delta, ms) => {
    expect(dragTransition(clips, id, delta).find((c) => c.id === id)!.transition?.ms ?? null).toBe(ms);
  });
});

it("a roll never starts the piece after the cut before 0", () => {
  const clips = layOut([piece("a", 0, 5000), piece("b", 300, 1000)]);
  expect(sources(applyPieceDrag(clips, { id: "a", grip: "end", byMs: -2000 }, "roll"))).toEqual([["a", 0, 4700], ["b", 0, 1000]]);
});
