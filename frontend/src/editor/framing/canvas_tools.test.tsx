import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { goldenView } from "../model/test_views";
import { piecesOf } from "../model/timeline/pieces";
import type { EditorView, ManualFraming, PieceFraming } from "../model/view";
import { BoxStageRoom } from "./box_stage";
import { FramingCanvasLayer } from "./canvas_layer";
import { arrowStep, choiceAt, draggedCentre, droppedFraming, movedPieces, startPictureDrag } from "../model/framing/canvas_tools";
import { renderEditor, type Kit } from "./test_kit";

// "no-audio": a 16:9 recording in a 9:16 frame; a whole-height window is 0.31640625 wide, and
// the two panes of "A pane each" sit one above the other.
const W = 9 / 16 / (16 / 9);
const PREVIEW = { width: 180, height: 320 };

function byHand(manual: ManualFraming | null): EditorView {
  const view = goldenView("no-audio");
  view.frame.manual = manual;
  return view;
}

/** The plain clip laid out as pieces, the first framed its own way. */
function withCut(framing: PieceFraming): EditorView {
  const view = goldenView("no-audio");
  const pieces = piecesOf(view);
  pieces[0] = { ...pieces[0], framing };
  view.sequence = pieces;
  return view;
}

const hand = (zoom: number, punch: number): ManualFraming => ({ zoom, automatic: "active_speaker", keyframes: [{ sourceMs: 400, x: 0.5, y: 0.5, punch }] });

describe("dragging the picture by hand", () => {
  it.each<[string, ManualFraming | null, { x: number; y: number }, { x: number; y: number }]>([
    ["a quarter of the preview moves a quarter of the window, against the pointer", hand(1, 1), { x: 135, y: 160 }, { x: 0.5 - W / 4, y: 0.5 }],
    ["punched in, the window is smaller", hand(1, 2), { x: 135, y: 160 }, { x: 0.5 - W / 8, y: 0.5 }],
    ["zoomed in, it moves up and down too", hand(2, 1), { x: 90, y: 240 }, { x: 0.5, y: 0.375 }],
    ["kept inside the recording", hand(1, 1), { x: 2_000, y: 160 }, { x: W / 2, y: 0.5 }],
    ["from the middle without keyframes", null, { x: 45, y: 160 }, { x: 0.5 + W / 4, y: 0.5 }],
  ])("%s", (_name, manual, to, expected) => {
    const view = byHand(manual);
    const drag = startPictureDrag(view, 400, { x: 90, y: 160 });
    const centre = draggedCentre(view, drag, to, PREVIEW);
    expect(centre.x).toBeCloseTo(expected.x, 9);
    expect(centre.y).toBeCloseTo(expected.y, 9);
  });

  it("keeps a keyframe at the playhead's moment, rounded, replacing the one there with its punch-in", () => {
    const view = byHand({ zoom: 1, automatic: "active_speaker", keyframes: [{ sourceMs: 400, x: 0.5, y: 0.5, punch: 1.5 }, { sourceMs: 900, x: 0.6, y: 0.5, punch: 1 }] });
    const framing = droppedFraming(view, 410, { x: 0.345678, y: 0.5 });
    expect(framing.keyframes).toEqual([
      { sourceMs: 410, x: 0.3457, y: 0.5, punch: 1.5 },
      { sourceMs: 900, x: 0.6, y: 0.5, punch: 1 },
    ]);
  });
});

describe("moving a cut's boxes", () => {
  it("becomes the cut's sequence change: a moved box, a resized box, a moved fill", () => {
    const view = withCut({ kind: "layout", layout: "split_screen", boxes: [{ x: 0.3, y: 0.5, zoom: 1 }, { x: 0.5, y: 0.5, zoom: 1 }], frame: null });
    const choice = choiceAt(view, 100, "boxes");
    if (choice.kind !== "boxes") throw new Error(choice.kind);
    const moved = movedPieces(view, choice, "clip-0", { kind: "move", index: 1, by: { x: -0.1, y: 0 } });
    expect(moved.describing).toBe("moving a box");
    const framing = moved.clips[0].framing as Extract<PieceFraming, { kind: "layout" }>;
    expect(framing.boxes?.map((b) => b.x)).toEqual([0.3, 0.4]);
    expect(moved.clips[1]).toEqual(view.sequence[1]);

    const resized = movedPieces(view, choice, "clip-0", { kind: "resize", index: 0, corner: "bottom_right", to: { x: 0.5, y: 0.75 } });
    expect(resized.describing).toBe("resizing a box");
    expect((resized.clips[0].framing as Extract<PieceFraming, { kind: "layout" }>).boxes?.[0].zoom).toBeGreaterThan(1);

    const filled = withCut({ kind: "fill", x: 0.5, y: 0.5 });
    const fillChoice = choiceAt(filled, 100, "boxes");
    if (fillChoice.kind !== "fill") throw new Error(fillChoice.kind);
    const fill = movedPieces(filled, fillChoice, "clip-0", { kind: "move", index: 0, by: { x: 0.1, y: 0.3 } });
    expect(fill.describing).toBe("moving what Fill keeps in view");
    const x = (fill.clips[0].framing as { x: number }).x;
    expect(x).toBeCloseTo(0.5 + 0.1 / (1 - W), 3);
    expect((fill.clips[0].framing as { y: number }).y).toBe(0.5);
  });

  it.each([
    ["ArrowRight", false, { x: 0.01, y: 0 }],
    ["ArrowRight", true, { x: 0.05, y: 0 }],
    ["ArrowUp", true, { x: 0, y: -0.05 }],
    ["Enter", false, null],
  ])("%s with Shift %s nudges by %j", (key, shift, by) => {
    expect(arrowStep(key as string, shift as boolean)).toEqual(by);
  });
});

// jsdom takes a while over the first drawing of these views on a busy machine.
vi.setConfig({ testTimeout: 20_000 });

let kit: Kit | null = null;
beforeEach(() => {
  vi.useFakeTimers({ now: 1_800_000_000_000 });
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
});
afterEach(() => {
  cleanup();
  kit?.store.dispose();
  kit = null;
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const layer = (view: EditorView) => {
  kit = renderEditor(view, (k) => <FramingCanvasLayer commands={k.commands} width={PREVIEW.width} height={PREVIEW.height} />);
  return kit;
};

describe("the framing tools over the preview", () => {
  const panes = () => withCut({ kind: "layout", layout: "split_screen", boxes: [{ x: 0.3, y: 0.5, zoom: 1 }, { x: 0.5, y: 0.5, zoom: 1 }], frame: null });

  it("chooses the pane under a press, and lets it go when playback starts", () => {
    const { store, player } = layer(panes());
    fireEvent.pointerDown(screen.getByTestId("framing-canvas-layer"), { button: 0, clientX: 90, clientY: 240 });
    expect(store.snapshot().pane).toEqual({ clipId: "clip-0", index: 1, doing: "chosen" });
    expect(screen.getByRole("button", { name: "Crop" })).toBeTruthy();
    act(() => player.play());
    expect(store.snapshot().pane).toBeNull();
  });

  it("drags the picture into a keyframe, and refuses on a cut fitted whole", () => {
    const { store, player } = layer(byHand(hand(1, 1)));
    act(() => store.setReframing(true));
    const drag = screen.getByRole("application", { name: "Drag to move the picture inside the frame" });
    fireEvent.pointerDown(drag, { button: 0, clientX: 90, clientY: 160 });
    expect(player.paused).toBe(1);
    fireEvent.pointerMove(drag, { clientX: 135, clientY: 160 });
    fireEvent.pointerUp(drag, { clientX: 135, clientY: 160 });
    expect(store.snapshot().undoing).toBe("framing by hand");
    // The playhead at 0 plays the recording at 200.
    expect(store.snapshot().view.frame.manual?.keyframes.find((k) => k.sourceMs === 200)?.x).toBeCloseTo(0.5 - W / 4, 4);

    cleanup();
    store.dispose();
    const fitted = layer(withCut({ kind: "fit" }));
    act(() => fitted.store.setReframing(true));
    expect(screen.getByText("The cut at the playhead is fitted whole, so there is no box to place.")).toBeTruthy();
    expect(screen.queryByRole("application")).toBeNull();
  });

  /** The framing layer over the preview with the box stage drawn beside it, as the canvas area places them. */
  const withStage = (view: EditorView) => {
    kit = renderEditor(view, (k) => (
      <BoxStageRoom commands={k.commands}>
        {(stage) => (
          <>
            <div data-testid="beside">{stage}</div>
            <FramingCanvasLayer commands={k.commands} width={PREVIEW.width} height={PREVIEW.height} />
          </>
        )}
      </BoxStageRoom>
    ));
    return kit;
  };
  const numbers = (prefix: string) =>
    screen.queryAllByTestId(new RegExp(`^${prefix}-\\d$`)).map((e) => [e.querySelector(".stage-box-number")?.textContent, e.querySelector<HTMLElement>(".stage-box-number")?.style.background]);
  const COLOURS = ["rgb(59, 130, 246)", "rgb(245, 158, 11)"];

  it("draws the stage beside the preview, numbered boxes and outlines in the same colours, and Remove box only with more than one box", () => {
    const one = withStage(withCut({ kind: "layout", layout: "active_speaker", boxes: [{ x: 0.5, y: 0.5, zoom: 1 }], frame: null }));
    one.commands.labels["framing.box.add"] = "Add box";
    expect(screen.queryByTestId("box-stage")).toBeNull();
    act(() => one.store.setReframing(true));
    const stage = screen.getByTestId("box-stage");
    expect(screen.getByTestId("beside").contains(stage)).toBe(true);
    expect(screen.getByTestId("framing-canvas-layer").contains(stage)).toBe(false);
    expect(screen.queryByRole("button", { name: /Remove box/ })).toBeNull();
    expect(screen.getByRole("button", { name: "Add box" })).toBeTruthy();
    expect(stage.textContent).toContain("Drag a box to move it, or a corner to resize it. Esc when done.");
    expect(numbers("stage-outline")).toEqual([["1", COLOURS[0]]]);
    cleanup();
    one.store.dispose();

    const two = withStage(panes());
    act(() => two.store.setReframing(true));
    expect(screen.getAllByRole("button", { name: /Remove box \d/ }).map((b) => b.textContent)).toEqual(["Remove box 1", "Remove box 2"]);
    expect(numbers("stage-box")).toEqual([["1", COLOURS[0]], ["2", COLOURS[1]]]);
    expect(numbers("stage-outline")).toEqual(numbers("stage-box"));
    // "A pane each" in 9:16: pane 1 over pane 2.
    expect(["top", "height"].map((k) => screen.getByTestId("stage-outline-2").style[k as "top"])).toEqual(["50%", "50%"]);

    act(() => two.store.setReframing(false));
    expect(screen.queryByTestId("box-stage")).toBeNull();
    expect(screen.queryByTestId("stage-outline-1")).toBeNull();
  });

  it("a fill's box is one numbered box with the fill's hint, and no box buttons", () => {
    const filled = withStage(withCut({ kind: "fill", x: 0.5, y: 0.5 }));
    act(() => filled.store.setReframing(true));
    expect(numbers("stage-box")).toEqual([["1", COLOURS[0]]]);
    expect(screen.getByTestId("stage-outline-1").style.width).toBe("100%");
    expect(screen.queryAllByTestId(/^stage-handle-/)).toEqual([]);
    expect(screen.queryByRole("button")).toBeNull();
    expect(screen.getByTestId("box-stage").textContent).toContain("Drag the box to choose what Fill keeps in view. Esc when done.");
  });

  it("a box drag plays live in the preview and becomes the cut's sequence change; Escape drops it", () => {
    const two = withStage(panes());
    act(() => two.store.setReframing(true));
    // jsdom has no layout: the stage measures 1 × 1 px, so pointer positions are fractions already.
    const box = screen.getByTestId("stage-box-2");
    const recording = screen.getByTestId("box-stage-recording");
    const leftOf = () => Number.parseFloat(screen.getByTestId("stage-box-2").style.left);
    const before = leftOf();
    fireEvent.pointerDown(box, { button: 0, clientX: 0.5, clientY: 0.5 });
    expect(two.player.paused).toBe(1);
    fireEvent.pointerMove(recording, { clientX: 0.4, clientY: 0.5 });
    expect(leftOf()).toBeCloseTo(before - 10, 6);
    const live = two.player.replaced.at(-1)!.sequence[0].framing as Extract<PieceFraming, { kind: "layout" }>;
    expect(live.boxes?.[1].x).toBeCloseTo(0.4, 4);
    expect(two.back.applied).toEqual([]);

    act(() => void fireEvent.keyDown(document, { key: "Escape" }));
    expect(leftOf()).toBeCloseTo(before, 6);
    expect(two.player.replaced.at(-1)).toBe(two.store.snapshot().view);
    fireEvent.pointerUp(recording, { clientX: 0.4, clientY: 0.5 });
    expect(two.store.snapshot().undoing).toBeNull();

    fireEvent.pointerDown(box, { button: 0, clientX: 0.5, clientY: 0.5 });
    fireEvent.pointerMove(recording, { clientX: 0.45, clientY: 0.5 });
    fireEvent.pointerUp(recording, { clientX: 0.4, clientY: 0.5 });
    expect(two.store.snapshot().undoing).toBe("moving a box");
    const framing = two.store.snapshot().view.sequence[0].framing as Extract<PieceFraming, { kind: "layout" }>;
    expect(framing.boxes?.[1].x).toBeCloseTo(0.4, 4);

    fireEvent.pointerDown(screen.getByTestId("stage-handle-1-bottom_right"), { button: 0, clientX: 0.3, clientY: 1 });
    fireEvent.pointerUp(recording, { clientX: 0.35, clientY: 0.9 });
    expect(two.store.snapshot().undoing).toBe("resizing a box");
  });

  it("moves the pane's box by 0.05 of the frame with Shift and an arrow in the crop dialog, and applies it", () => {
    const { store } = layer(panes());
    act(() => store.setPane({ clipId: "clip-0", index: 0, doing: "cropping" }));
    expect(screen.getByRole("dialog", { name: "Crop pane 1" })).toBeTruthy();
    const box = () => screen.getByTestId("pane-crop-box").dataset.crop!.split(",").map(Number);
    const before = box();
    fireEvent.keyDown(screen.getByRole("group", { name: "The recording, with the pane's box. The arrow keys move it." }), { key: "ArrowRight", shiftKey: true });
    expect(box()[0]).toBeCloseTo(before[0] + 0.05, 4);
    expect((screen.getByRole("button", { name: "Reset" }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: "Apply" }));
    expect(store.snapshot().undoing).toBe("cropping a pane");
    expect(store.snapshot().pane).toMatchObject({ doing: "chosen" });
  });
});
