import { afterEach, describe, expect, it } from "vitest";
import { piecesOf } from "../model/timeline/pieces";
import type { EditorView, PaneBox, PieceFraming } from "../model/view";
import { goldenView } from "../model/test_views";
import { FINISH_CHOOSING, FOUR_BOXES, ONE_BOX_BELOW, ONE_BOX_KEPT } from "./framing_tools";
import { kit, type Kit } from "./test_kit";
import type { Availability } from "./types";

let k: Kit;
afterEach(() => {
  k?.store.dispose();
  localStorage.clear();
});

const refused = (reason: string): Availability => ({ state: "disabled", reason });
const box = (x: number): PaneBox => ({ x, y: 0.5, zoom: 1 });

/** The clip laid out as pieces, the first with boxes of its own. */
function cutWith(layout: string, boxes: PaneBox[], filler = false) {
  return kit(
    (v: EditorView) => {
      v.follow = null;
      v.frame.manual = null;
      v.frame.filler = filler ? goldenView("every-section").frame.filler : null;
      const pieces = piecesOf(v);
      pieces[0] = { ...pieces[0], framing: { kind: "layout", layout, boxes, frame: null } as PieceFraming };
      v.sequence = pieces;
    },
    "no-audio",
  );
}

const firstBoxes = () => {
  const framing = k.store.snapshot().view.sequence[0].framing as Extract<PieceFraming, { kind: "layout" }>;
  return (framing.boxes ?? []).map((b) => b.x);
};

describe("a cut's boxes while framing by hand", () => {
  it.each<[string, string, PaneBox[], boolean, string, Availability]>([
    ["four boxes", "grid", [box(0.2), box(0.4), box(0.6), box(0.8)], false, "framing.box.add", refused(FOUR_BOXES)],
    ["a pane each over a video below", "split_screen", [box(0.5)], true, "framing.box.add", refused(ONE_BOX_BELOW)],
    ["one box", "active_speaker", [box(0.5)], false, "framing.box.remove.1", refused(ONE_BOX_KEPT)],
    ["a pane each's one stored box completed to two", "split_screen", [box(0.5)], false, "framing.box.remove.2", { state: "available" }],
    ["two boxes", "split_screen", [box(0.3), box(0.7)], false, "framing.box.remove.3", { state: "hidden" }],
    ["as many as a pane each draws", "split_screen", [box(0.3), box(0.7)], false, "framing.box.add", { state: "hidden" }],
    ["as few as a grid draws", "grid", [box(0.2), box(0.5), box(0.8)], false, "framing.box.remove.1", { state: "hidden" }],
  ])("with %s, %s is refused", (_, layout, boxes, filler, id, expected) => {
    k = cutWith(layout, boxes, filler);
    k.store.setReframing(true);
    expect(k.runner.availability(id)).toEqual(expected);
  });

  it("adds and removes boxes as undoable cut changes", () => {
    k = cutWith("grid", [box(0.2), box(0.5), box(0.8)]);
    expect(k.runner.availability("framing.box.add")).toEqual({ state: "hidden" });
    k.store.setReframing(true);
    expect(k.runner.run("framing.box.add")).toBe(true);
    expect(firstBoxes()).toHaveLength(4);
    expect(k.runner.run("framing.box.remove.1")).toBe(true);
    expect(firstBoxes().slice(0, 2)).toEqual([0.5, 0.8]);
    expect(k.store.snapshot().history).toEqual(["adding a box", "removing a box"]);
  });
});

describe("the chosen pane", () => {
  it("swaps two panes at once and asks which among more", () => {
    k = cutWith("split_screen", [box(0.3), box(0.7)]);
    k.store.setPane({ clipId: null, index: 0, doing: "chosen" });
    expect(k.runner.run("framing.pane.swap")).toBe(true);
    expect(firstBoxes()).toEqual([0.7, 0.3]);
    expect(k.store.snapshot().history).toEqual(["swapping two panes"]);

    k.store.dispose();
    k = cutWith("grid", [box(0.2), box(0.5), box(0.8)]);
    k.store.setPane({ clipId: null, index: 0, doing: "chosen" });
    expect(k.runner.availability("framing.pane.swapWith.3")).toEqual({ state: "hidden" });
    k.runner.run("framing.pane.swap");
    expect(k.runner.availability("framing.pane.swapWith.1")).toEqual({ state: "hidden" });
    expect(k.runner.run("framing.pane.swapWith.3")).toBe(true);
    expect(firstBoxes()).toEqual([0.8, 0.5, 0.2]);
  });

  it("crops the pane paused, but not while choosing what to follow", () => {
    k = cutWith("split_screen", [box(0.3), box(0.7)]);
    k.store.setPane({ clipId: null, index: 1, doing: "chosen" });
    k.player.playing = true;
    expect(k.runner.run("framing.pane.crop")).toBe(true);
    expect(k.player.playing).toBe(false);
    expect(k.store.snapshot().pane).toMatchObject({ index: 1, doing: "cropping" });
    k.store.setPane({ clipId: null, index: 1, doing: "chosen" });
    k.store.pinSubject(0);
    expect(k.runner.availability("framing.pane.crop")).toEqual(refused(FINISH_CHOOSING));
    expect(k.runner.run("framing.pane.clear")).toBe(true);
    expect(k.store.snapshot().pane).toBeNull();
  });
});
