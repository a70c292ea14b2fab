import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import type { EditorView, FollowPlan } from "../model/view";
import { renderEditor, type Kit } from "../framing/test_kit";
import { FollowDialog } from "./dialog";
import { FollowPanel } from "./panel";
import { FollowedLane } from "./boxes";

const tick = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

// jsdom takes a while over the first drawing of these views on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let kit: Kit | null = null;

beforeEach(() => {
  vi.useFakeTimers({ now: 1_800_000_000_000 });
  // jsdom draws nothing; the boxes over the picture are what is tested.
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});

afterEach(() => {
  cleanup();
  kit?.store.dispose();
  kit = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

/** A plain cut of a 640×360 recording at 25 fps, span 200..1100; the stage shows it edge to edge. */
async function openDialog(change: (view: EditorView) => void = () => undefined) {
  const view = goldenView("no-audio");
  change(view);
  kit = renderEditor(view, (k) => <FollowDialog commands={k.commands} />);
  kit.commands.effects["follow.track"] = () => void kit!.store.trackSubject();
  kit.commands.effects["follow.cancel"] = () => kit!.store.cancelTracking();
  act(() => kit!.store.pinSubject(400));
  await tick();
  return kit;
}

const stage = () => screen.getByTestId("follow-stage");
const press = (x: number, y: number) => fireEvent.pointerDown(stage(), { button: 0, clientX: x, clientY: y, pointerId: 1 });
const moveTo = (x: number, y: number) => fireEvent.pointerMove(stage(), { clientX: x, clientY: y, pointerId: 1 });
const lift = (x: number, y: number) => fireEvent.pointerUp(stage(), { clientX: x, clientY: y, pointerId: 1 });
const boxes = () => kit!.store.snapshot().subjectFollow.draft.flatMap((t) => t.anchors.map((a) => a.area));

describe("drawing in the dialog", () => {
  it("takes a press moved under 4 px as a click and a longer one as a drawn box", async () => {
    await openDialog();
    expect(screen.getByRole("dialog", { name: "Follow a subject" })).toBeTruthy();
    press(280, 157.5);
    moveTo(282, 159);
    lift(282, 159.5);
    const [clicked] = boxes();
    expect(clicked.height).toBeCloseTo(0.08, 9);
    expect(clicked.width).toBeCloseTo(0.08 / (16 / 9), 9);
    expect(clicked.x + clicked.width / 2).toBeCloseTo(0.5, 9);
    expect(clicked.y + clicked.height / 2).toBeCloseTo(0.5, 9);

    // The next box at the same moment replaces it.
    press(56, 31.5);
    moveTo(100, 60);
    lift(168, 94.5);
    expect(boxes()).toHaveLength(1);
    const [drawn] = boxes();
    expect([drawn.x, drawn.y, drawn.width, drawn.height].map((n) => Number(n.toFixed(6)))).toEqual([0.1, 0.1, 0.2, 0.2]);
    expect(screen.getByText("1 box")).toBeTruthy();
  });

  it("adds the seen subject under a click, or by its numbered button", async () => {
    await openDialog((view) => view);
    kit!.back.subjects = [
      { x: 0.6, y: 0.2, width: 0.2, height: 0.5, confidence: 0.9 },
      { x: 0.1, y: 0.1, width: 0.1, height: 0.1, confidence: 0.8 },
    ];
    act(() => kit!.store.movePin(440));
    await tick();
    expect(kit!.back.subjectsAsked.at(-1)).toBe(440);
    expect(screen.getByText("The run saw 2 people here:")).toBeTruthy();
    press(0.7 * 560, 0.4 * 315);
    lift(0.7 * 560 + 1, 0.4 * 315);
    expect(boxes()).toEqual([{ x: 0.6, y: 0.2, width: 0.2, height: 0.5 }]);
    fireEvent.click(screen.getByRole("button", { name: "Follow the person the run saw, number 2" }));
    expect(boxes()).toEqual([{ x: 0.1, y: 0.1, width: 0.1, height: 0.1 }]);
  });

  it("looks around with the wheel only when zoomed in", async () => {
    await openDialog();
    const chosen = () => screen.queryByTestId("follow-chosen-box");
    act(() => kit!.store.chooseSubjects([{ id: "t1", label: "", kind: "ball", anchors: [{ sourceMs: 400, area: { x: 0.45, y: 0.45, width: 0.1, height: 0.1 }, corrected: false }] }], null));
    const left = () => chosen()!.style.left;
    const whole = left();
    fireEvent.wheel(stage(), { deltaX: 200, deltaY: 0 });
    expect(left()).toBe(whole);
    expect(screen.queryByText("Scroll over the picture to look around it.")).toBeNull();

    fireEvent.click(screen.getByRole("tab", { name: "2×" }));
    expect(screen.getByText("Scroll over the picture to look around it.")).toBeTruthy();
    const centred = left();
    fireEvent.wheel(stage(), { deltaX: 200, deltaY: 0 });
    expect(parseFloat(left())).toBeLessThan(parseFloat(centred));
  });
});

describe("running from the dialog", () => {
  it("hides while tracking on Keep editing, and comes back with the failure", async () => {
    await openDialog();
    let fail: (error: Error) => void = () => undefined;
    kit!.back.following.track = () => new Promise((_resolve, reject) => (fail = reject));
    press(280, 157.5);
    lift(280, 157.5);
    fireEvent.click(screen.getByRole("button", { name: "Follow" }));
    await tick();
    expect(screen.getByText("Following…")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Keep editing" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fail(new Error("The tracker stopped: the recording could not be read."));
    await tick();
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(screen.getByRole("alert").textContent).toBe("The tracker stopped: the recording could not be read.");
  });

  it("explains a refused Follow, warns about targets outside the stretch and closes to idle on Cancel", async () => {
    await openDialog();
    kit!.commands.states["follow.track"] = { state: "disabled", reason: "" };
    act(() => kit!.store.reachAround(0, 500, false));
    act(() =>
      kit!.store.chooseSubjects(
        [{ id: "t1", label: "Ball", kind: "ball", anchors: [{ sourceMs: 1_000, area: { x: 0, y: 0, width: 0.1, height: 0.1 }, corrected: false }] }],
        null,
      ),
    );
    expect(screen.getByText("Draw a box around what to follow first.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Follow" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText("Ball has no box inside this stretch, so following it will stop.")).toBeTruthy();
    expect(screen.getByText("Follows 0.5 s of the recording, inside the clip.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(kit!.store.snapshot().subjectFollow.mode).toBe("idle");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

const twoTargets = (group: string): FollowPlan => ({
  targets: [
    { id: "t1", label: "Ada", kind: "person", anchors: [{ sourceMs: 300, area: { x: 0.1, y: 0.1, width: 0.1, height: 0.1 }, corrected: false }], track: "k1" },
    { id: "t2", label: null, kind: "ball", anchors: [], track: "k2" },
  ],
  range: { start: 200, end: 1100 },
  style: "tight",
  padding: 0,
  group,
  priority: null,
  showMarker: false,
  automatic: "active_speaker",
  review: [{ target: "t2", range: { start: 250, end: 900 }, reason: "lost" }],
  apart: [],
});

describe("the Follow panel", () => {
  const openPanel = (plan: FollowPlan) => {
    const view = goldenView("no-audio");
    view.follow = plan;
    kit = renderEditor(
      view,
      (k) => (
        <>
          <FollowPanel commands={k.commands} />
          <FollowedLane pixelsPerSecond={100} scrollPx={0} widthPx={800} />
        </>
      ),
      (back) => (back.tracks = { k1: { rate: 25, samples: [{ at_ms: 200, rect: { x: 0.2, y: 0.3, width: 0.1, height: 0.2 }, state: "tracked" }] } }),
    );
    return kit;
  };

  it("offers no order with As much as fits, and the order otherwise", async () => {
    openPanel(twoTargets("widest"));
    await tick();
    expect(screen.queryByRole("tablist", { name: "Which one comes first" })).toBeNull();
    expect(screen.getByText("As much of all of them as the widest window shows, even if one is cut off.")).toBeTruthy();
    fireEvent.click(screen.getByRole("tab", { name: "Ada first" }));
    expect(kit!.store.snapshot().view.follow?.group).toBe("priority");
    expect(kit!.store.snapshot().undoing).toBe("framing what is followed together");
    expect(screen.getByRole("tablist", { name: "Which one comes first" })).toBeTruthy();
    expect(screen.getByText("Ada, with the others where they fit beside it.")).toBeTruthy();
  });

  it("lists where the tracking needs correction, for most of the stretch, and goes there", async () => {
    const { player, commands } = openPanel(twoTargets("together"));
    await tick();
    expect(screen.getByText("Tracking needs correction · 2")).toBeTruthy();
    expect(screen.getByTestId("monitor-box-t1").style.left).toBe("20%");
    expect(screen.getByText(/The tracker could not follow Ball for most of this\. A ball that is dribbled/)).toBeTruthy();
    const lane = screen.getByRole("button", { name: "Tracking needs correction at 00:00:00:01: Lost sight of it" });
    fireEvent.click(lane);
    expect(player.seeks).toEqual([50]);
    fireEvent.click(screen.getAllByRole("button", { name: "Correct" })[1]);
    expect(player.seeks.at(-1)).toBe(400);
    expect(commands.ran).toEqual(["follow.correct"]);
  });

  it("locks the plan's controls with the reason when it cannot be changed", async () => {
    const { commands } = openPanel(twoTargets("together"));
    await tick();
    commands.states["follow.clear"] = { state: "disabled", reason: "Waiting for the export." };
    act(() => kit!.store.showFollowIndicator(false));
    expect((screen.getByRole("slider", { name: "Room around it" }) as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByRole("tab", { name: "Keep context" }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getAllByText("Waiting for the export.").length).toBeGreaterThan(0);
  });
});
