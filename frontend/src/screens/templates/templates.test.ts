import { describe, expect, it } from "vitest";
import { blankFields, fieldsToSend, includedLines, keptCounts, templateFields } from "./templates";

describe("the fields sent", () => {
  it("leave shapes, allowed layouts and subtitles to the form when none is chosen, and platforms as an empty list", () => {
    const sent = fieldsToSend({ ...blankFields(), name: "  Mine ", description: "   ", aspect_ratios: [], allowed_layouts: [], translate: [] });
    expect(sent).toMatchObject({ name: "Mine", description: null, aspect_ratios: null, allowed_layouts: null, translate: null, platforms: [] });
    expect(sent.category).toBe("social");
  });

  it("are read back from a template's options, a missing option as null", () => {
    const fields = templateFields({
      id: "t1",
      name: "Pod",
      category: "podcast",
      platforms: ["YouTube"],
      options: { preset: "podcast", aspect_ratios: ["9:16", "1:1"], captions: false, clip_count: 5 },
      brand_kit_id: 4,
    });
    expect(fields).toMatchObject({ preset: "podcast", aspect_ratios: ["9:16", "1:1"], captions: false, clip_count: 5, brand_kit_id: 4 });
    expect(fields).toMatchObject({ pace: null, layout: null, transcribe: null, translate: null, description: null, platforms: ["YouTube"] });
  });
});

describe("the counts", () => {
  it.each([
    ["a page's counts replace the kept ones", { all: 1 }, { counts: { all: 9, social: 2 } }, { all: 9, social: 2 }],
    ["a page without counts keeps them", { all: 9 }, { counts: undefined }, { all: 9 }],
    ["no page yet keeps them", { all: 9 }, null, { all: 9 }],
  ])("%s", (_name, kept, page, expected) => {
    expect(keptCounts(kept, page)).toEqual(expected);
  });
});

it("what a template decides is read from its options when it lists nothing itself", () => {
  expect(includedLines({ id: "a", name: "A", included: ["Given"] })).toEqual(["Given"]);
  expect(includedLines({ id: "b", name: "B", options: { preset: "gaming", captions: true, aspect_ratios: ["9:16"] } })).toEqual([
    "Content type: Gaming",
    "Shapes: Vertical",
    "Captions burned in on",
  ]);
  expect(includedLines({ id: "c", name: "C", options: {} })).toEqual([]);
});
