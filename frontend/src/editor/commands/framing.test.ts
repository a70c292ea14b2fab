import { afterEach, describe, expect, it } from "vitest";
import { kit, type Kit } from "./test_kit";
import type { SequenceItem } from "../model/view";
import type { Availability } from "./types";

let k: Kit;
afterEach(() => {
  k?.store.dispose();
  localStorage.clear();
});

const refused = (reason: string): Availability => ({ state: "disabled", reason });
const frame = () => k.store.snapshot().view.frame;

// The golden clip follows the speaker; the playhead starts over its first, automatically framed cut.
const speakerClip = () =>
  kit((v) => {
    v.frame.manual = null;
    v.follow = null;
    v.frame.filler = null;
  });

describe("the tracker switch and framing by hand", () => {
  it("holds the framing still at the playhead, then hands it back", () => {
    k = speakerClip();
    expect(k.runner.availability("framing.tracker.on")).toEqual(refused("The engine is tracking already."));
    expect(k.runner.checked("framing.tracker.on")).toBe(true);
    expect(k.runner.run("framing.tracker.off")).toBe(true);
    expect(frame().manual?.keyframes).toHaveLength(1);
    expect(k.runner.availability("framing.tracker.off")).toEqual(refused("It is held still already."));
    expect(k.runner.label("framing.restore")).toBe("Let the engine frame the clip again");
    expect(k.runner.run("framing.tracker.on")).toBe(true);
    expect(frame().manual).toBeNull();
    expect(k.runner.availability("framing.restore")).toEqual(refused("The engine is framing this clip already."));
  });

  it.each<[string, string, Availability]>([
    ["letterbox", "framing.tracker.off", refused("This layout holds still, so there is nothing to track.")],
    ["letterbox", "framing.tracker.on", refused("This layout holds still, so there is nothing to track.")],
    ["grid", "framing.keepHere", refused("This layout's panes would become one window. Move its boxes instead.")],
  ])("on a %s frame, %s", (layout, id, expected) => {
    k = kit((v) => Object.assign(v, { follow: null, frame: { ...v.frame, manual: null, filler: null, layout } }));
    expect(k.runner.availability(id)).toEqual(expected);
  });

  it("refuses to hold still a pane each over a video below", () => {
    k = kit((v) => Object.assign(v, { follow: null, frame: { ...v.frame, manual: null, layout: "split_screen" } }));
    expect(k.runner.availability("framing.tracker.off")).toEqual(refused("Holding it still would drop the video below."));
    expect(k.runner.availability("framing.keepHere")).toEqual(refused("Holding it still would drop the video below."));
  });

  it.each<[string, Partial<SequenceItem>, number, Availability]>([
    ["a cut with boxes of its own opens the box stage", { framing: { kind: "layout", layout: "split_screen", frame: null } }, 640, { state: "available" }],
    ["a filled cut opens the box stage", { framing: { kind: "fill", x: 0.5, y: 0.5 } }, 640, { state: "available" }],
    ["a fitted cut has no box to place", { framing: { kind: "fit" } }, 640, refused("The cut at the playhead is fitted whole, so there is no box to place.")],
    ["borrowed footage is framed on its own", { media: "/m.mp4" }, 640, refused("Borrowed footage at the playhead is framed on its own.")],
    ["an unmeasured recording", {}, 0, refused("The recording has not been measured yet.")],
  ])("Frame by hand at the playhead: %s", (_name, cut, width, expected) => {
    k = kit((v) => {
      v.frame.manual = null;
      v.follow = null;
      v.source.width = width;
      v.sequence[0] = { ...v.sequence[0], ...cut };
    });
    expect(k.runner.availability("framing.byHand")).toEqual(expected);
  });

  it("moves the window only while framing by hand, as one coalesced step", () => {
    k = speakerClip();
    expect(k.runner.availability("framing.panLeft")).toEqual({ state: "hidden" });
    k.runner.run("framing.byHand");
    k.runner.run("framing.panLeft");
    const first = frame().manual!.keyframes[0].x;
    // The picture moves left: the window over the recording moves right.
    k.runner.run("framing.panLeft");
    expect(frame().manual!.keyframes[0].x).toBeGreaterThan(first);
    expect(k.store.snapshot().history).toEqual(["framing by hand"]);
  });

  it("hands a cut's own boxes back to the engine", () => {
    k = speakerClip();
    const boxed = k.store.snapshot().view.sequence[2];
    k.player.playheadMs = boxed.timelineStartMs + 10;
    expect(k.runner.label("framing.restore")).toBe("Let the engine frame this cut again");
    k.runner.run("framing.restore");
    const framing = k.store.snapshot().view.sequence[2].framing;
    expect(framing.kind === "layout" && [framing.layout, framing.boxes ?? []]).toEqual(["split", []]);
  });
});
