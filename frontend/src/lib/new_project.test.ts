import { afterEach, describe, expect, it } from "vitest";
import {
  diskWarning,
  draftKey,
  fileTitle,
  isEmptyDraft,
  openingOptions,
  projectNames,
  readSavedDraft,
  savedWhen,
  type Draft,
} from "./new_project";
import { newProjectOptions } from "./options/options";

const GB = 1024 ** 3;

describe("project names", () => {
  it.each<[string, string[], string[]]>([
    ["", ["/v/talk.mp4"], ["talk"]],
    ["  Talk  ", ["/v/talk.mp4"], ["Talk"]],
    ["Talk", ["/v/a.mp4", "/v/b.mov"], ["Talk (1 of 2)", "Talk (2 of 2)"]],
    ["", ["/v/a.mp4", "/v/b.final.mov", "/v/noext"], ["a", "b.final", "noext"]],
    ["   ", ["/v/a.mp4", "/v/b.mp4"], ["a", "b"]],
  ])("typed %j for %j", (typed, paths, names) => {
    expect(projectNames(typed, paths)).toEqual(names);
  });

  it.each([
    ["/home/me/Videos/Keynote 2026.mp4", "Keynote 2026"],
    ["C:\\clips\\intro.webm", "intro"],
    ["/tmp/.hidden", ".hidden"],
  ])("the file title of %j is %j", (path, title) => {
    expect(fileTitle(path)).toBe(title);
  });
});

describe("disk warning", () => {
  it.each<[number | null, number | null, string | null]>([
    [
      3 * GB,
      5 * GB,
      "This may not fit. Fetching and processing it needs roughly 9.0 GB and there is 5.0 GB free — about 4.0 GB short. You can carry on, but the run may stop partway.",
    ],
    [3 * GB, 9 * GB, null],
    [null, 5 * GB, null],
    [0, 5 * GB, null],
    [3 * GB, null, null],
  ])("%s bytes with %s free", (size, free, warning) => {
    expect(diskWarning(size, free)).toBe(warning);
  });
});

describe("reading the draft", () => {
  const key = draftKey("offline");
  afterEach(() => localStorage.clear());

  it("is kept under the versioned key of its owner", () => {
    expect(key).toBe("tolvo.project-draft.v1.offline");
  });

  it.each<[string, string | null, boolean]>([
    ["no value", null, false],
    ["text that does not parse", "{saved_at:", false],
    ["a list", "[1,2]", false],
    ["no saved_at", JSON.stringify({ draft: {} }), false],
    ["saved_at as text", JSON.stringify({ saved_at: "1", draft: {} }), false],
    ["a draft that is not an object", JSON.stringify({ saved_at: 1, draft: "x" }), false],
    ["a good draft", JSON.stringify({ saved_at: 1, draft: { name: "Talk" } }), true],
  ])("%s", (_, stored, found) => {
    if (stored !== null) localStorage.setItem(key, stored);
    expect(readSavedDraft(key) !== null).toBe(found);
  });
});

describe("the options the screen opens with", () => {
  it.each<[string, Record<string, unknown> | null, Record<string, unknown>]>([
    ["no template", null, { preset: "podcast", layout: null, pin_first_speaker: false }],
    ["a gaming template without a layout", { preset: "gaming" }, { layout: "action_crop", pin_first_speaker: false }],
    ["a template with its layout", { preset: "gaming", layout: "grid", pin_first_speaker: true }, { layout: "grid", pin_first_speaker: true }],
    [
      "a template without transcription",
      { transcribe: false, captions: true, language: "de", describe_clips: true },
      { transcribe: false, captions: false, language: null, describe_clips: false },
    ],
    ["a template asking for the assistant", { prompt: "funny bits", translate: ["de"] }, { prompt: null, translate: [] }],
    [
      "a template leaving every option to the form (nulls)",
      { preset: null, caption_style: null, captions: null, pace: null, clip_length: null, clip_count: null, aspect_ratios: null,
        layout: null, pin_first_speaker: null, allowed_layouts: null, subject_tracking: null, transcribe: null, language: null,
        translate: null, brand_kit_id: null },
      { preset: "podcast", caption_style: "spotlight", captions: true, pace: "natural", clip_length: "auto", clip_count: 5,
        aspect_ratios: ["9:16"], layout: null, pin_first_speaker: false, subject_tracking: true, transcribe: true, translate: [] },
    ],
    ["a gaming template leaving its layout to the form", { preset: "gaming", layout: null }, { preset: "gaming", layout: "action_crop" }],
  ])("%s", (_, template, expected) => {
    expect(openingOptions(template, false)).toMatchObject(expected);
  });

  it("counts the opening state as an empty draft, whatever the key order", () => {
    const initial = newProjectOptions();
    const reordered = Object.fromEntries(Object.entries(initial).reverse()) as typeof initial;
    const draft: Draft = { from: "file", url: "", borrowed: null, source_paths: [], name: "", options: reordered };
    expect(isEmptyDraft(draft, initial)).toBe(true);
    expect(isEmptyDraft({ ...draft, name: "T" }, initial)).toBe(false);
    expect(isEmptyDraft({ ...draft, options: { ...initial, clip_count: 4 } }, initial)).toBe(false);
    expect(isEmptyDraft({ ...draft, from: "link" }, initial)).toBe(false);
  });
});

it.each([
  [Date.UTC(2026, 11, 14, 9, 5), Date.UTC(2026, 11, 14, 18, 0), "9:05 AM"],
  [Date.UTC(2026, 11, 2, 16, 30), Date.UTC(2026, 11, 14, 18, 0), "Dec 2, 4:30 PM"],
])("a draft saved at %s reads %j", (saved, now, text) => {
  expect(savedWhen(saved, now).replace(/\u202f/g, " ")).toBe(text);
});
