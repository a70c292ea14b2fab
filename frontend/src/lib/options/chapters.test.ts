import { describe, expect, it } from "vitest";
import { applyFill, fillNote, offerChapters, withdrawFill, type Chapter } from "./chapters";
import { newProjectOptions, type ProjectOptions } from "./options";

const chapters: Chapter[] = [
  { title: "Intro", start_ms: 0, end_ms: 60_000 },
  { title: "Main", start_ms: 60_000, end_ms: 300_000 },
  { title: "Outro", start_ms: 300_000, end_ms: 330_000 },
];
const typed = [{ start_ms: 5000, end_ms: 20_000 }];
const base = (extra: Partial<ProjectOptions> = {}) => ({ ...newProjectOptions(), clip_count: 7, ...extra });

describe("the chapters fill", () => {
  it.each<[string, Chapter[], number | null, number]>([
    ["all chapters without a limit", chapters, null, 3],
    ["at most the limit", chapters, 2, 2],
    ["nothing under two chapters", chapters.slice(0, 1), null, 0],
  ])("offers %s", (_, listed, limit, count) => {
    expect(offerChapters(null, listed, limit).ranges).toHaveLength(count);
  });

  it.each<[string, Partial<ProjectOptions>, boolean, boolean]>([
    ["empty times are filled", {}, true, true],
    ["typed times are never replaced", { clip_ranges: typed }, true, false],
    ["nothing is filled while the user does not name times", {}, false, false],
  ])("%s", (_, extra, manual, filled) => {
    const fill = offerChapters(null, chapters, null);
    const result = applyFill(base(extra), fill, manual);
    expect(result.options.clip_ranges).toEqual(filled ? fill.ranges : (extra.clip_ranges ?? []));
    expect(result.fill.revision).toBe(filled ? 1 : 0);
  });

  it("a second listing replaces times that are still the first fill, and the count comes back when it goes", () => {
    const first = applyFill(base(), offerChapters(null, chapters, null), true);
    expect(first.options.clip_count).toBe(3);
    const again = applyFill(first.options, offerChapters(first.fill, chapters.slice(1), null), true);
    expect(again.options.clip_ranges).toEqual([
      { start_ms: 60_000, end_ms: 300_000 },
      { start_ms: 300_000, end_ms: 330_000 },
    ]);
    expect(again.options.clip_count).toBe(2);
    const gone = withdrawFill(again.options, again.fill);
    expect(gone.options).toMatchObject({ clip_ranges: [], clip_count: 7 });
    expect(gone.fill?.revision).toBe(3);
  });

  it("withdrawing leaves times the user changed", () => {
    const first = applyFill(base(), offerChapters(null, chapters, null), true);
    const changed = { ...first.options, clip_ranges: typed, clip_count: 1 };
    expect(withdrawFill(changed, first.fill).options).toEqual(changed);
  });

  it("a combined fill asks for one clip", () => {
    const result = applyFill(base({ combine_clip_ranges: true }), offerChapters(null, chapters, null), true);
    expect(result.options.clip_count).toBe(1);
  });

  it.each<[string, number | null, Partial<ProjectOptions>, string | null]>([
    ["cut by the limit", 2, {},
      "This video has 3 chapters. The first 2 are filled in, the most one run makes."],
    ["combined", null, { combine_clip_ranges: true },
      "Filled in from the video's 3 chapters, one segment each, joined into one clip."],
    ["one clip each", null, {}, "Filled in from the video's 3 chapters, one clip each."],
  ])("the note when %s", (_, limit, extra, note) => {
    const { options, fill } = applyFill(base(extra), offerChapters(null, chapters, limit), true);
    expect(fillNote(fill, options, limit)).toBe(note);
    expect(fillNote(fill, { ...options, clip_ranges: typed }, limit)).toBeNull();
  });
});
