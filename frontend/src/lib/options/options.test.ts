import { describe, expect, it } from "vitest";
import { optionChoices } from "./choices";
import {
  OPTION_KEYS,
  BRAND_KEYS,
  editRecordingOptions,
  newProjectOptions,
  pinOffered,
  requestedClipCount,
  restoreOptions,
  withPreset,
  withTranscription,
} from "./options";

describe("the options object", () => {
  it("has 35 keys; a new project sends all but allowed_layouts, an edit-recording project neither it nor the pin", () => {
    expect(OPTION_KEYS).toHaveLength(35);
    expect(BRAND_KEYS).toHaveLength(14);
    const fresh = Object.keys(newProjectOptions());
    expect(OPTION_KEYS.filter((k) => !fresh.includes(k))).toEqual(["allowed_layouts"]);
    const edit = Object.keys(editRecordingOptions());
    expect(OPTION_KEYS.filter((k) => !edit.includes(k))).toEqual(["pin_first_speaker", "allowed_layouts"]);
  });

  it.each([
    [{}, "spotlight", ["9:16"], true],
    [{ caption_style: "neon", aspect_ratio: "1:1", transcribe: false }, "neon", ["1:1"], false],
  ])("edit-recording options %j", (chosen, style, shapes, transcribe) => {
    const options = editRecordingOptions(chosen);
    expect(options).toMatchObject({ caption_style: style, aspect_ratios: shapes, transcribe, captions: transcribe });
    expect([options.clip_length, options.clip_count, requestedClipCount(options)]).toEqual(["full", 1, 1]);
  });
});

describe("the layout follows the content type", () => {
  it.each<[string, string | null, string, string | null]>([
    ["podcast", null, "gaming", "action_crop"],
    ["gaming", "action_crop", "podcast", null],
    ["gaming", "action_crop", "vlog", "action_crop"],
    ["podcast", "grid", "gaming", "grid"],
    ["gaming", "grid", "podcast", "grid"],
    ["educational", "action_crop", "music", "action_crop"],
    ["music", null, "pets", null],
  ])("%s with %s, switched to %s, gives %s", (from, layout, to, expected) => {
    const options = withPreset({ ...newProjectOptions(), preset: from, layout }, to);
    expect([options.preset, options.layout]).toEqual([to, expected]);
  });

  it("a new project starts Automatic as a podcast", () => {
    expect(newProjectOptions().layout).toBeNull();
  });
});

describe("transcription", () => {
  const talking = { ...newProjectOptions(), language: "de", translate: ["en"], prompt: "jokes", describe_clips: true };

  it("off clears what reads the words", () => {
    expect(withTranscription(talking, false)).toMatchObject({
      transcribe: false,
      captions: false,
      language: null,
      translate: [],
      prompt: null,
      describe_clips: false,
    });
  });

  it("on turns captions back on and keeps the rest", () => {
    const off = { ...talking, transcribe: false, captions: false };
    expect(withTranscription(off, true)).toMatchObject({ transcribe: true, captions: true, language: "de" });
  });
});

describe("pinning the first speaker is offered", () => {
  it.each<[string | null, string[] | null | undefined, boolean]>([
    ["grid", null, true],
    ["split_screen", ["active_speaker"], true],
    ["letterbox", null, false],
    ["active_speaker", ["grid"], false],
    [null, null, true],
    [null, undefined, true],
    [null, ["active_speaker", "action_crop"], false],
    [null, ["blurred_background", "grid"], true],
  ])("layout %s, allowed %j: %s", (layout, allowed, offered) => {
    expect(pinOffered(layout, allowed)).toBe(offered);
  });
});

describe("the requested clip count", () => {
  const r = (n: number) => Array.from({ length: n }, (_, i) => ({ start_ms: i * 10_000, end_ms: i * 10_000 + 5000 }));
  it.each([
    [r(3), false, "auto", 7, 3],
    [r(3), true, "auto", 7, 1],
    [r(2), false, "full", 7, 2],
    [[], true, "full", 7, 1],
    [[], false, "medium", 7, 7],
  ])("ranges %#", (clip_ranges, combine_clip_ranges, clip_length, clip_count, expected) => {
    expect(requestedClipCount({ clip_ranges, combine_clip_ranges, clip_length, clip_count })).toBe(expected);
  });
});

describe("restoring saved options", () => {
  const kits = [{ id: 4, name: "Studio" }];
  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["an unknown shape alone gives the default shapes", { aspect_ratios: ["2:3"] }, { aspect_ratios: ["9:16"] }],
    ["unknown shapes are dropped, the rest kept in choice order",
      { aspect_ratios: ["16:9", "2:3", "1:1"] }, { aspect_ratios: ["1:1", "16:9"] }],
    ["a shape list that is not a list", { aspect_ratios: "9:16" }, { aspect_ratios: ["9:16"] }],
    ["an unknown language gives none", { language: "sv" }, { language: null }],
    ["a known language stays", { language: "uk" }, { language: "uk" }],
    ["translate keeps known languages", { translate: ["sv", "de", 3] }, { translate: ["de"] }],
    ["an unknown content type", { preset: "cooking" }, { preset: "podcast" }],
    ["an unknown caption style", { caption_style: "comic" }, { caption_style: "spotlight" }],
    ["an unknown clip length", { clip_length: "forever" }, { clip_length: "auto" }],
    ["an unknown layout", { layout: "pip" }, { layout: null }],
    ["a known layout", { layout: "grid" }, { layout: "grid" }],
    ["an unknown kit", { brand_kit_id: 9 }, { brand_kit_id: null }],
    ["a known kit", { brand_kit_id: 4 }, { brand_kit_id: 4 }],
    ["everything else is taken as saved", { clip_count: 12, pace: "fast", brand_text: "#123456" },
      { clip_count: 12, pace: "fast", brand_text: "#123456" }],
    ["a draft's nulls where the form always holds a value are the form's own",
      { preset: null, subject_tracking: null, transcribe: null, captions: null, clip_count: null, pace: null },
      { preset: "podcast", subject_tracking: true, transcribe: true, captions: true, clip_count: 5, pace: "natural" }],
    ["a null kit stays no kit", { brand_kit_id: null }, { brand_kit_id: null }],
    ["unreadable clip ranges are dropped",
      { clip_ranges: [{ start_ms: 1000, end_ms: 5000 }, { start_ms: "a" }, null] },
      { clip_ranges: [{ start_ms: 1000, end_ms: 5000 }] }],
  ])("%s", (_, saved, expected) => {
    expect(restoreOptions(saved, optionChoices(kits))).toMatchObject(expected);
  });

  it("keeps any kit id when no kit list is given", () => {
    expect(restoreOptions({ brand_kit_id: 9 }, optionChoices()).brand_kit_id).toBe(9);
  });
});
