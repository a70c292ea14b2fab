import { describe, expect, it } from "vitest";
import { kitActions } from "../../editor/brand/kit_steps";
import { goldenView } from "../../editor/model/test_views";
import { kitIntoOptions } from "../../lib/options/brand";
import { newProjectOptions } from "../../lib/options/options";
import type { BrandKit } from "../../lib/types";
import { brandKit } from "../../testing/brand_kits";
import {
  capitalsShown,
  deleteSentence,
  kitForm,
  kitLine,
  limitText,
  newKitForm,
  saveRequest,
  styleColour,
  watermarkBox,
  withLogo,
  withoutLogo,
} from "./brand_kits";

const file = (path: string) => ({ name: path.split("/").at(-1)!, file: null, path });

describe("what save_brand_kit is sent", () => {
  it("has every field, with an empty text for no colour and no style", () => {
    const { fields, logo, music } = saveRequest({ ...newKitForm(true), name: "  Studio ", highlight: "#ff0000" });
    expect(fields).toEqual({
      name: "Studio",
      is_default: true,
      highlight: "#ff0000",
      text: "",
      outline: "",
      scale: 1,
      caption_style: "",
      remove_logo: false,
      logo_corner: "top_right",
      logo_scale: 0.12,
      logo_opacity: 1,
      remove_music: false,
      music_gain: -18,
      ducking: true,
      hook_card: false,
      hook_seconds: 2,
    });
    expect([logo, music]).toEqual([null, null]);
  });

  it.each([
    ["removing the logo", (f: ReturnType<typeof newKitForm>) => withoutLogo(withLogo(f, file("/a/new.png"))), { remove_logo: true }, null],
    ["choosing a new logo after a removal", (f: ReturnType<typeof newKitForm>) => withLogo(withoutLogo(f), file("/a/new.png")), { remove_logo: false }, "/a/new.png"],
    ["leaving the logo alone", (f: ReturnType<typeof newKitForm>) => f, { remove_logo: false }, null],
  ])("%s", (_name, change, flags, path) => {
    const request = saveRequest(change(kitForm(brandKit({ logo_uuid: "u1", logo_name: "old.png" }))));
    expect(request.fields).toMatchObject(flags);
    expect(request.logo).toBe(path);
  });

  it("a kit read back keeps its own values; a missing size reads as 1 and missing capitals stay unset", () => {
    const form = kitForm(brandKit({ name: "Kit", scale: null, uppercase: null, highlight: "#00ff00", logo_corner: "bottom_left" }));
    expect(form).toMatchObject({ name: "Kit", scale: 1, uppercase: null, highlight: "#00ff00", logo_corner: "bottom_left", is_default: false });
    expect(kitForm(brandKit({ uppercase: false })).uppercase).toBe(false);
  });
});

describe("capitals of a new kit", () => {
  /** The kit as the store keeps the fields sent: what is not sent stays unset. */
  const stored = (fields: Record<string, unknown>): BrandKit =>
    brandKit({ name: String(fields.name), ...("uppercase" in fields ? { uppercase: fields.uppercase as boolean } : {}) });
  const clip = (uppercase: boolean) => {
    const view = goldenView("every-section");
    view.captions.look = { ...view.captions.look, uppercase };
    return view;
  };
  const capitalsAfter = (kit: BrandKit, captions: boolean) => {
    const step = kitActions(clip(captions), { kit, logo: null, music: null }).find((a) => a.kind === "captionLook");
    return step && step.kind === "captionLook" ? step.look.uppercase : captions;
  };

  it.each([
    ["left alone keeps the clip's case", null, [true, false], null],
    ["set on gives capitals", true, [true, true], true],
    ["set off gives none", false, [false, false], false],
  ] as const)("%s, in the editor and in a new project's options", (_name, set, [fromCapitals, fromLower], option) => {
    const form = { ...newKitForm(false), name: "Studio", uppercase: set };
    const kit = stored(saveRequest(form).fields);
    expect([capitalsAfter(kit, true), capitalsAfter(kit, false)]).toEqual([fromCapitals, fromLower]);
    expect(kitIntoOptions(newProjectOptions(), kit, {}).brand_uppercase).toBe(option);
  });

  it("starts with an empty name, and its switch shows the style's own case until set", () => {
    const form = newKitForm(false);
    expect([form.name, form.uppercase]).toEqual(["", null]);
    expect([capitalsShown(null, "bold_social"), capitalsShown(null, "clean"), capitalsShown(null, null)]).toEqual([true, false, false]);
    expect(capitalsShown(false, "bold_social")).toBe(false);
  });
});

it.each([
  [4096, "4.0 MB"],
  [40960, "40.0 MB"],
])("a limit of %i KB reads %s", (kb, text) => {
  expect(limitText(kb)).toBe(text);
});

it.each([
  [0, "Nothing has used it yet, so nothing changes."],
  [1, "1 project ran under it. They keep the look they were made with \u2014 only the kit goes."],
  [2, "2 projects ran under it. They keep the look they were made with \u2014 only the kit goes."],
])("deleting a kit used by %i projects says so", (count, sentence) => {
  expect(deleteSentence(count)).toBe(sentence);
});

it.each([
  [{}, "No watermark · No music bed"],
  [{ logo_uuid: "u", logo_corner: "bottom_left", has_music: true, music_gain: -12, hook_card: true, projects_count: 2 }, "Watermark bottom left · Music bed at -12 dB · Hook card · 2 projects"],
  [{ projects_count: 1 }, "No watermark · No music bed · 1 project"],
])("the card of %o reads %s", (extra, line) => {
  expect(kitLine(brandKit(extra))).toBe(line);
});

it("a colour well without a colour shows the style's own: the highlight box when the style has one", () => {
  expect(styleColour(null, "highlight")).toBe("#ffffff");
  expect(styleColour("spotlight", "highlight")).not.toBe(styleColour("spotlight", "text"));
  expect(styleColour("karaoke", "highlight")).toMatch(/^#[0-9a-f]{6}$/);
});

describe("the watermark", () => {
  const HEIGHT = 16 / 9;
  const corners = ["top_left", "top_right", "bottom_left", "bottom_right"];
  const cases = corners.flatMap((corner) => [0.4, 3].flatMap((scale) => [0.25, 4].map((aspect) => [corner, scale, aspect] as const)));

  it.each(cases)("in the %s corner at %f of the width (aspect %f) stays inside its margins", (corner, scale, aspect) => {
    const box = watermarkBox(corner, scale, aspect);
    const eps = 1e-9;
    expect(box.left).toBeGreaterThanOrEqual(0.05 + 0.04 - eps);
    expect(box.left + box.width).toBeLessThanOrEqual(1 - 0.12 - 0.04 + eps);
    expect(box.top).toBeGreaterThanOrEqual(0.08 + 0.04 / HEIGHT - eps);
    expect(box.top + box.height).toBeLessThanOrEqual(1 - 0.18 - 0.04 / HEIGHT + eps);
    expect(box.height).toBeCloseTo((box.width * aspect) / HEIGHT);
  });

  it("sits against its corner's margins at its size", () => {
    expect(watermarkBox("top_left", 0.12)).toMatchObject({ left: 0.09, width: 0.12 });
    const right = watermarkBox("bottom_right", 0.12);
    expect(right.left + right.width).toBeCloseTo(0.84);
    expect(right.top + right.height).toBeCloseTo(0.82 - 0.04 * (9 / 16));
  });
});
