import { describe, expect, it } from "vitest";
import { stepOf, type EditAction } from "../model/actions";
import { goldenView } from "../model/test_views";
import type { EditorView } from "../model/view";
import { EditorStore } from "../store/store";
import { FramePlatform } from "../context/test_platform";
import { kitActions, kitBatch, kitCorner, templateBatch, type AdoptedKit, type KitRecord } from "./kit_steps";

const LOGO = { path: "{dir}/media/logo.png", url: "asset://localhost/{dir}/media/logo.png" };
const BED = { path: "{dir}/media/bed.mp3", url: null };

/** A kit that asks for exactly what the every-section clip already has. */
const matching: KitRecord = {
  name: "Studio",
  caption_style: "spotlight",
  text: "#FFFFFFcc",
  highlight: "#ffd60a",
  outline: null,
  uppercase: true,
  scale: 1.1,
  logo_corner: "top_right",
  logo_scale: 0.2,
  logo_opacity: 0.8,
  music_gain: -20,
  ducking: true,
};

const adopt = (kit: Partial<KitRecord>, files: Partial<AdoptedKit> = {}): AdoptedKit => ({
  kit: { ...matching, ...kit },
  logo: LOGO,
  music: BED,
  ...files,
});

const kinds = (actions: EditAction[]) => actions.map((a) => a.kind);

describe("a brand kit's steps", () => {
  it("does nothing on a clip that already looks the way the kit asks", () => {
    expect(kitActions(goldenView("every-section"), adopt({}))).toEqual([]);
    expect(kitBatch(goldenView("every-section"), adopt({}))).toBeNull();
  });

  it.each([
    ["middle", "top_right"],
    [null, "top_right"],
    ["bottom_left", "bottom_left"],
  ])("puts a watermark for corner %s at %s", (corner, expected) => {
    expect(kitCorner(corner)).toBe(expected);
  });

  it("replaces the full-length corner picture in the kit's corner, keeping its id and motion", () => {
    const view = goldenView("every-section");
    view.overlays[1].motion = { enter: "fade", exit: "none", ms: 300 };
    const actions = kitActions(view, adopt({ logo_corner: "middle", logo_scale: 0.3 }, { logo: { path: "/b/new.png", url: "asset://x" } }));
    expect(kinds(actions)).toEqual(["overlays"]);
    const overlays = (actions[0] as Extract<EditAction, { kind: "overlays" }>).overlays;
    expect(overlays).toHaveLength(2);
    expect(overlays[0]).toBe(view.overlays[0]);
    expect(overlays[1]).toMatchObject({
      id: "overlay-1",
      path: "/b/new.png",
      placement: "corner",
      corner: "top_right",
      scale: 0.3,
      opacity: 0.8,
      range: { start: 0, end: 2700 },
      motion: { enter: "fade", exit: "none", ms: 300 },
      framing: null,
    });
  });

  it("adds the watermark and music to a bare clip, and only the look fields the kit sets", () => {
    const view = goldenView("every-section");
    view.overlays = view.overlays.slice(0, 1);
    view.audio.music = null;
    const actions = kitActions(view, adopt({ text: "#00FF00", highlight: null, uppercase: null, scale: null, music_gain: -14 }));
    expect(kinds(actions)).toEqual(["captionLook", "overlays", "music"]);
    const look = (actions[0] as Extract<EditAction, { kind: "captionLook" }>).look;
    expect(look).toEqual({ ...view.captions.look, textColor: "#00ff00" });
    expect((actions[1] as Extract<EditAction, { kind: "overlays" }>).overlays[1]).toMatchObject({ id: "overlay-1", path: LOGO.path });
    expect(actions[2]).toEqual({ kind: "music", path: BED.path, gainDb: -14, duck: true, fadeInMs: 500, fadeOutMs: 800 });
  });

  it("keeps the clip's music fades when the kit changes its music", () => {
    const actions = kitActions(goldenView("every-section"), adopt({}, { music: { path: "/b/theme.m4a", url: null } }));
    expect(actions).toEqual([{ kind: "music", path: "/b/theme.m4a", gainDb: -20, duck: true, fadeInMs: 500, fadeOutMs: 1_000 }]);
  });
});

describe("a template's steps", () => {
  const plain = { id: "t", name: "Plain", layout: null, brandKitId: null };

  it("changes only the caption style when it has neither kit nor layout", () => {
    const view = goldenView("every-section");
    const batch = templateBatch(view, { ...plain, captionStyle: "karaoke" }, null)!;
    expect(batch).toMatchObject({ describing: "applying the template “Plain”" });
    expect(stepOf(view, batch)!.forward).toEqual({ caption_style: "karaoke" });
    expect(templateBatch(view, { ...plain, captionStyle: "spotlight" }, null)).toBeNull();
  });

  it("puts the template's style in place of its kit's", () => {
    const view = goldenView("every-section");
    const batch = templateBatch(view, { ...plain, captionStyle: "neon", brandKitId: 3 }, adopt({ caption_style: "clean" }))!;
    expect(stepOf(view, batch)!.forward).toEqual({ caption_style: "neon" });
  });

  it("is taken back whole by one undo", () => {
    const before: EditorView = { ...goldenView("every-section"), follow: null };
    const store = new EditorStore(before, new FramePlatform(before), null);
    const template = { id: "t", name: "Cinematic", layout: "letterbox", captionStyle: "centred", brandKitId: 2 };
    const kit = adopt({ text: "#112233", logo_corner: "bottom_left" }, { music: { path: "/b/theme.m4a", url: null } });
    store.run(templateBatch(store.snapshot().view, template, kit)!);
    const applied = store.snapshot();
    expect(applied.history.at(-1)).toBe("applying the template “Cinematic”");
    expect([applied.view.frame.layout, applied.view.captions.style, applied.view.captions.look.textColor]).toEqual(["letterbox", "centred", "#112233"]);
    expect([applied.view.overlays[1].corner, applied.view.audio.music?.path]).toEqual(["bottom_left", "/b/theme.m4a"]);

    store.undo();
    const undone = store.snapshot().view;
    expect(store.snapshot().history).toEqual([]);
    const kept = (v: EditorView) => [v.frame.layout, v.frame.manual, v.captions.style, v.captions.look, v.overlays, v.audio.music];
    expect(kept(undone)).toEqual(kept(before));
    store.dispose();
  });
});
