import { afterEach, describe, expect, it } from "vitest";
import { recordingAt } from "../model/follow/views";
import type { EditorView, FollowPlan } from "../model/view";
import { DRAW_FIRST, NEEDS_RECORDING, NOTHING_FOLLOWED, OUTSIDE_STRETCH } from "./follow";
import { kit, type Kit } from "./test_kit";
import type { Availability } from "./types";

let k: Kit;
afterEach(() => {
  k?.store.dispose();
  localStorage.clear();
});

const refused = (reason: string): Availability => ({ state: "disabled", reason });
const HIDDEN: Availability = { state: "hidden" };
const following = () => k.store.snapshot().subjectFollow;
const plan = () => k.store.snapshot().view.follow;

/** A plan over the recording time under the playhead at clip time 0, with one review span on its second target. */
function withPlan(v: EditorView, around: (at: number) => Partial<FollowPlan> = () => ({})) {
  v.capabilities = { ...v.capabilities, canFollow: true };
  const at = recordingAt(v, 0)!;
  v.follow = {
    targets: [
      { id: "t1", label: "", kind: "person", anchors: [] },
      { id: "t2", label: "", kind: "ball", anchors: [] },
    ] as unknown as FollowPlan["targets"],
    range: { start: at - 1_000, end: at + 10_000 },
    style: "context",
    padding: 0.2,
    group: "together",
    priority: null,
    showMarker: false,
    automatic: "",
    review: [{ target: "t2", range: { start: at - 500, end: at + 500 }, reason: "lost" }],
    apart: [],
    ...around(at),
  };
}

describe("following commands", () => {
  it.each<[string, string, (v: EditorView) => void, Availability]>([
    ["no recording to follow in", "follow.pin", (v) => void (v.capabilities = { ...v.capabilities, canFollow: false }), refused(NEEDS_RECORDING)],
    ["no plan", "follow.correct", (v) => ((v.capabilities = { ...v.capabilities, canFollow: true }), (v.follow = null)), HIDDEN],
    ["no plan", "follow.clear", (v) => void (v.follow = null), refused(NOTHING_FOLLOWED)],
    ["no plan", "follow.marker", (v) => void (v.follow = null), refused(NOTHING_FOLLOWED)],
    ["no plan", "view.follow.indicator", (v) => void (v.follow = null), HIDDEN],
    ["the playhead before the plan", "follow.correct", (v) => withPlan(v, (at) => ({ range: { start: at + 1, end: at + 5_000 } })), refused(OUTSIDE_STRETCH)],
    ["nothing pinned", "follow.track", (v) => withPlan(v), HIDDEN],
    ["nothing pinned", "follow.cancel", (v) => withPlan(v), HIDDEN],
  ])("with %s, %s is refused", (_, id, edit, expected) => {
    k = kit(edit);
    expect(k.runner.availability(id)).toEqual(expected);
  });

  it("pins the recording time at the playhead, pausing, and asks for a box before following", () => {
    k = kit((v) => ((v.capabilities = { ...v.capabilities, canFollow: true }), (v.follow = null)));
    k.player.playing = true;
    expect(k.runner.run("follow.pin")).toBe(true);
    expect(k.player.playing).toBe(false);
    expect(following().mode).toBe("choosing");
    expect(following().pinMs).toBe(recordingAt(k.store.snapshot().view, 0));
    expect(k.runner.availability("follow.track")).toEqual(refused(DRAW_FIRST));
  });

  it("corrects the target under review at the playhead", () => {
    k = kit((v) => withPlan(v));
    expect(k.runner.run("follow.correct")).toBe(true);
    expect(following()).toMatchObject({ mode: "choosing", selected: "t2" });
  });

  it("changes the plan as undoable steps, and clears it", () => {
    k = kit((v) => withPlan(v));
    expect(k.runner.checked("follow.style.context")).toBe(true);
    k.runner.run("follow.style.tight");
    k.runner.run("follow.marker");
    expect(plan()).toMatchObject({ style: "tight", showMarker: true, padding: 0.2 });
    k.runner.run("follow.marker");
    expect(plan()?.showMarker).toBe(false);
    k.runner.run("follow.clear");
    expect(plan()).toBeNull();
    expect(k.store.snapshot().history).toEqual([
      "framing what is followed",
      "showing the tracking marker",
      "hiding the tracking marker",
      "clearing what is followed",
    ]);
    k.store.undo();
    expect(plan()?.style).toBe("tight");
  });

  it("shows and hides what is followed on the preview", () => {
    k = kit((v) => withPlan(v));
    expect(k.runner.checked("view.follow.indicator")).toBe(true);
    k.runner.run("view.follow.indicator");
    expect(following().indicator).toBe(false);
  });
});
