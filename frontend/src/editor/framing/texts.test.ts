import { describe, expect, it } from "vitest";
import { goldenView } from "../model/test_views";
import { banner, FRAMED_AGAIN, layoutMenuCurrent, layoutMenuLabel, reframedSentence, startFromRange, zoomRefusal, type BannerInput } from "./texts";

describe("why a layout was not the one asked for", () => {
  it.each([
    ["split_screen", "active_speaker", "A pane each found no second person to give a pane, so the clip follows the speaker."],
    ["split_screen", "grid", "A pane each could not give everyone a pane here, so the clip is framed as A grid."],
    ["split_screen", "mystery", "A pane each could not give everyone a pane here, so the clip is framed as another layout."],
    ["gameplay", "action_crop", "Gameplay found nobody on screen long enough to give a row of their own, so the clip crops into the action."],
    ["screenshare", "action_crop", "Screen share found nobody on screen long enough to give a row of their own, so the clip crops into the action."],
    ["gameplay", "grid", "Gameplay could not be planned here, so the clip is framed as A grid."],
    ["grid", "active_speaker", "A grid could not be planned here, so the clip is framed as Follow the speaker."],
    ["mystery", "active_speaker", "That layout could not be planned here, so the clip is framed as Follow the speaker."],
    ["mystery", "other", "That layout could not be planned here, so the clip is framed as another layout."],
  ])("%s giving %s", (asked, got, text) => {
    expect(reframedSentence(asked, got)).toBe(text);
  });
});

describe("the banner after choosing a layout", () => {
  const base: BannerInput = { asked: "grid", undoing: "reframing", canUndo: true, deriving: false, handFraming: false, layout: "grid" };
  it.each<[string, Partial<BannerInput>, ReturnType<typeof banner>]>([
    ["nothing asked", { asked: null }, null],
    ["another step since", { undoing: "trimming" }, null],
    ["nothing to undo", { canUndo: false }, null],
    ["while deriving", { deriving: true, layout: "active_speaker" }, { deriving: true }],
    ["the layout asked for", {}, { deriving: false, text: FRAMED_AGAIN, splitFellBack: false }],
    [
      "fell back",
      { layout: "active_speaker" },
      {
        deriving: false,
        text: "A grid could not be planned here, so the clip is framed as Follow the speaker. Watch it, then decide.",
        splitFellBack: false,
      },
    ],
    ["fell back under framing by hand", { layout: "active_speaker", handFraming: true }, { deriving: false, text: FRAMED_AGAIN, splitFellBack: false }],
    ["a pane each fell back", { asked: "split_screen", layout: "active_speaker" }, { deriving: false, text: FRAMED_AGAIN, splitFellBack: true }],
    ["a pane each as asked", { asked: "split_screen", layout: "split_screen" }, { deriving: false, text: FRAMED_AGAIN, splitFellBack: false }],
  ])("%s", (_name, change, expected) => {
    expect(banner({ ...base, ...change })).toEqual(expected);
  });
});

describe("framing limits", () => {
  it.each([
    [3_000, { min: 0, max: 2_900, step: 100 }],
    [100, { min: 0, max: 0, step: 100 }],
    [0, null],
    [null, null],
  ])("a video below of %s ms starts from %j", (length, expected) => {
    expect(startFromRange(length)).toEqual(expected);
  });

  it("refuses the zoom for layouts with panes unless framed by hand or following", () => {
    const view = goldenView("every-section");
    const panes = { ...view, follow: null, frame: { ...view.frame, manual: null, layout: "split_screen" } };
    expect(zoomRefusal(panes)).toBe("Holding it still would drop the video below.");
    expect(zoomRefusal({ ...panes, frame: { ...panes.frame, filler: null } })).toBe(
      "This layout's panes would become one window. Move its boxes instead.",
    );
    expect(zoomRefusal({ ...panes, frame: { ...panes.frame, layout: "grid" } })).toBe(
      "This layout's panes would become one window. Move its boxes instead.",
    );
    expect(zoomRefusal({ ...panes, frame: { ...panes.frame, layout: "active_speaker" } })).toBeNull();
    expect(zoomRefusal(view)).toBeNull();
  });

  it("names the current layout for the selection", () => {
    const view = goldenView("every-section");
    const [first, borrowed, own] = view.sequence.map((p) => p.id);
    expect(layoutMenuCurrent(view, { kind: "none" })).toBe("Following");
    expect(layoutMenuCurrent({ ...view, follow: null }, { kind: "none" })).toBe("By hand");
    expect(layoutMenuCurrent({ ...view, follow: null, frame: { ...view.frame, manual: null } }, { kind: "none" })).toBe("Speaker");
    expect(layoutMenuCurrent(view, { kind: "overlay", id: first })).toBe("Automatic");
    expect(layoutMenuCurrent(view, { kind: "overlay", id: borrowed })).toBe("Fill");
    expect(layoutMenuCurrent(view, { kind: "items", ids: [first, own] })).toBe("Mixed");
  });

  it("names the clip's layout over a selected text line, and a picture's or b-roll's framing as theirs", () => {
    const view = goldenView("every-section");
    const clip = { ...view, follow: null, frame: { ...view.frame, manual: null } };
    const base = view.overlays[0];
    const layers = [
      { ...base, id: "line", kind: "text", framing: null },
      { ...base, id: "picture", kind: "image", framing: null },
      { ...base, id: "footage", kind: "video", framing: { kind: "picture_in_picture", speaker: { x: 0, y: 0, width: 0.3, height: 0.3 } } },
    ] as typeof view.overlays;
    const label = (id: string) => layoutMenuLabel({ ...clip, overlays: layers }, { kind: "overlay", id });
    expect([label("line"), label("picture"), label("footage")]).toEqual(["Layout: Speaker", "Image layout: Fill", "B-roll layout: Picture in picture"]);
    expect(layoutMenuLabel(clip, { kind: "none" })).toBe("Layout: Speaker");
    expect(layoutMenuLabel({ ...clip, frame: { ...clip.frame, layout: "auto" } }, { kind: "none" })).toBe("Layout: Automatic");
  });
});
