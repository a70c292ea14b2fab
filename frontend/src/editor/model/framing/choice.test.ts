// @vitest-environment node
import { goldenViews } from "../../../testing/editor_views";
import type { EditorView, SequenceItem } from "../view";
import { boxChoice, choiceCrops, paneAt, type BoxChoice, type ChoiceInput } from "./choice";
import { cropAt } from "./window";

const golden = () => JSON.parse(goldenViews.find((v) => v.name === "every-section")!.text) as EditorView;

function input(change: { layout?: string; manual?: boolean; followed?: boolean; cut?: Partial<SequenceItem> | null; panes?: unknown }): ChoiceInput {
  const view = golden();
  const frame = {
    ...view.frame,
    layout: change.layout ?? view.frame.layout,
    manual: change.manual ? view.frame.manual : null,
    panes: change.panes ?? [],
  };
  const cut = change.cut === null || change.cut === undefined ? null : { ...view.sequence[0], ...change.cut };
  return { frame, source: view.source, followed: change.followed ?? false, cut, cutAtMs: 0, clipAtMs: 500 };
}

const summary = (choice: BoxChoice) =>
  choice.kind === "boxes" ? { kind: choice.kind, layout: choice.layout, own: choice.own, count: choice.boxes.length, regions: choice.regions.length } : choice;

describe("what the picture at the playhead offers for boxes", () => {
  it.each<[string, Parameters<typeof input>[0], "boxes" | "pane", unknown]>([
    ["no cut", { cut: null }, "boxes", { kind: "window" }],
    ["borrowed footage", { cut: { media: "/m/cutaway.mp4" } }, "boxes", { kind: "refused", reason: "Borrowed footage at the playhead is framed on its own." }],
    ["a fitted cut", { cut: { framing: { kind: "fit" } } }, "boxes", { kind: "refused", reason: "The cut at the playhead is fitted whole, so there is no box to place." }],
    ["a filled cut", { cut: { framing: { kind: "fill", x: 0.2, y: 0.7 } } }, "boxes", { kind: "fill", clipId: "clip-0", fill: { x: 0.2, y: 0.7 } }],
    [
      "a cut showing the whole picture",
      { cut: { framing: { kind: "layout", layout: "blurred_background", frame: null } } },
      "boxes",
      { kind: "refused", reason: "The cut at the playhead shows the whole picture, so there is no box to place." },
    ],
    ["a cut with a grid of its own", { cut: { framing: { kind: "layout", layout: "grid", frame: null } } }, "boxes", { kind: "boxes", layout: "grid", own: true, count: 3, regions: 3 }],
    ["a tracked cut of a one-window clip", { cut: {} }, "boxes", { kind: "window" }],
    ["a tracked cut of a split clip", { cut: {}, layout: "split_screen" }, "boxes", { kind: "boxes", layout: "split_screen", own: false, count: 1, regions: 1 }],
    ["a split clip framed by hand", { cut: {}, layout: "split_screen", manual: true }, "boxes", { kind: "window" }],
    ["a split clip that follows a subject", { cut: {}, layout: "split_screen", followed: true }, "boxes", { kind: "window" }],
    ["a pane of a speaker clip", { cut: {}, layout: "active_speaker" }, "pane", { kind: "boxes", layout: "active_speaker", own: false, count: 1, regions: 1 }],
    ["a pane of a clip without a cut", { cut: null, layout: "action_crop" }, "pane", { kind: "boxes", layout: "action_crop", own: false, count: 1, regions: 1 }],
    ["a pane of a blurred clip", { cut: {}, layout: "blurred_background" }, "pane", { kind: "refused", reason: "The cut at the playhead shows the whole picture, so there is no box to place." }],
    ["a pane of a followed clip", { cut: {}, followed: true }, "pane", { kind: "refused", reason: "This clip follows what you pinned, so there is no pane to crop." }],
    ["a pane of a clip framed by hand", { cut: {}, manual: true }, "pane", { kind: "refused", reason: "This clip is framed by hand as one window, so there is no pane to crop." }],
  ])("%s (%s)", (_name, change, purpose, expected) => {
    expect(summary(boxChoice(input(change), purpose))).toEqual(expected);
  });

  it("completes a cut's boxes from its frame's panes, then from defaults", () => {
    const frame = { keyframes: [], layout: "grid", cropWidth: 1, cropHeight: 1, frameStrip: 0, panes: [{ crop: { x: 0, y: 0, width: 0.5, height: 0.5 }, fitted: true }] };
    const choice = boxChoice(input({ cut: { framing: { kind: "layout", layout: "grid", boxes: [{ x: 0.2, y: 0.3, zoom: 1.5 }], frame } } }));
    expect(choice.kind === "boxes" && choice.boxes).toEqual([{ x: 0.2, y: 0.3, zoom: 1.5 }, { x: 0.5, y: 0.5, zoom: 1 }, { x: 5 / 6, y: 0.5, zoom: 1 }]);
    const fromPanes = boxChoice(input({ cut: { framing: { kind: "layout", layout: "split_screen", frame } } }));
    expect(fromPanes.kind === "boxes" && fromPanes.boxes).toEqual([{ x: 0.25, y: 0.25, zoom: 2, shape: 1.7778 }]);
  });

  it.each([
    ["with nothing below, a box for each of its two panes", null, [2, 2]],
    ["over a video below, one box for its one pane", { path: "/m/below.mp4", fromMs: 0 }, [1, 1]],
  ])("a cut of its own as A pane each, %s", (_name, filler, counts) => {
    const asked = input({ cut: { framing: { kind: "layout", layout: "split_screen", frame: null } } });
    const choice = boxChoice({ ...asked, frame: { ...asked.frame, filler: filler as never } });
    expect(choice.kind === "boxes" && [choice.boxes.length, choice.regions.length]).toEqual(counts);
  });

  it("takes an automatic cut's boxes from the clip's panes at the playhead", () => {
    const panes = [{ crop: { x: 0, y: 0, width: 0.5, height: 1 } }, { crop: { x: 0.5, y: 0.25, width: 0.25, height: 0.5 } }];
    const choice = boxChoice(input({ cut: {}, layout: "split_screen", panes }));
    expect(choice.kind === "boxes" && choice.boxes.map((b) => [b.x, b.y, b.zoom])).toEqual([[0.25, 0.5, 1], [0.625, 0.5, 2]]);
  });

  it("gives a split clip over a video below one box: its window at the playhead cut to the upper pane's shape", () => {
    const asked = input({ cut: {}, layout: "split_screen" });
    const choice = boxChoice(asked);
    const S = 640 / 360;
    const [crop] = choice.kind === "boxes" ? choiceCrops(choice, S) : [];
    const window = cropAt(asked.frame, asked.clipAtMs);
    expect((crop.width * S) / crop.height).toBeCloseTo(9 / 8, 3);
    expect([crop.x + crop.width / 2, crop.y + crop.height / 2]).toEqual([expect.closeTo(window.x + window.width / 2, 3), expect.closeTo(0.5, 3)]);
    expect(choice.kind === "boxes" && choice.boxes[0].shape).toBeUndefined();
  });

  it("picks the pane under a point (none over the video below), and the whole output of a filled cut", () => {
    const split = boxChoice(input({ cut: { framing: { kind: "layout", layout: "split_screen", boxes: [{ x: 0.3, y: 0.5, zoom: 1 }, { x: 0.7, y: 0.5, zoom: 1 }], frame: null } } }));
    const fill = boxChoice(input({ cut: { framing: { kind: "fill", x: 0.5, y: 0.5 } } }));
    expect([paneAt(split, { x: 0.5, y: 0.3 }, 9 / 16), paneAt(split, { x: 0.5, y: 0.7 }, 9 / 16), paneAt(fill, { x: 0.9, y: 0.9 }, 9 / 16), paneAt({ kind: "window" }, { x: 0.5, y: 0.5 }, 9 / 16)]).toEqual([0, null, 0, null]);
  });
});
